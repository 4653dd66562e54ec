#pragma once

// What the parts of HostFileSystem share: the host's descriptor and attribute calls, what an
// entry of the sandbox is, and the open files. Only the host_*.cpp files of the file system
// include it.

#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/host/host_file_system.h"

namespace platform::host {

namespace fs = std::filesystem;

// --- The few descriptor and attribute calls, under their names on each host. The sandbox
// also runs in the Windows build of the tests, through the C run time there.

#ifdef _WIN32
using Offset = int64_t;
#else
using Offset = off_t;
#endif
int openDescriptor(const std::filesystem::path& p);
int closeDescriptor(int d);
long long writeDescriptor(int d, const void* data, uint32_t n);
long long readDescriptor(int d, void* data, uint32_t n);
Offset seekDescriptor(int d, Offset offset, int origin);
int syncDescriptor(int d);
int truncateDescriptor(int d, Offset size);
int openForReadingDescriptor(const std::filesystem::path& p);
Offset sizeOfDescriptor(int d);
// Whether the open file is a plain file with no other name (no device, no hard link).
bool isPlainFileWithOneName(int d);
// The reads go from start to end: the host may read far ahead.
void adviseSequential(int d);

// What the sandbox needs to know of a path, without following a link.
struct Entry {
  bool exists = false;
  bool directory = false;  // a folder, or a link to one
  bool link = false;
  bool readOnly = false;  // the owner may not write
};

Entry lookUp(const fs::path& p);
bool setReadOnlyBits(const fs::path& p, bool readOnly);
// The Windows error code closest to an errno value.
uint32_t windowsCode(int error);
// A missing file whose folder is missing too is a missing path, as Windows tells them apart.
uint32_t missingCode(const fs::path& host);
// Reads on from a descriptor's position until `length` bytes are there or the file ends.
FileResult readOn(int descriptor, const DualString& path, uint8_t* bytes, uint32_t length,
                  uint32_t* read);
bool isSeparator(char c);
std::string upperAscii(std::string text);
// The rights of an entry as the security checks read them.
Security securityOf(const HostRights& rights);

// An open file of the sandbox: a descriptor opened for write-through where the host has it;
// flush is a real sync to the disk.
class HostOpenFile : public OpenFile {
 public:
  HostOpenFile(HostFileSystem& owner, int descriptor, DualString path, fs::path host,
               bool writing)
      : owner_(owner),
        descriptor_(descriptor),
        path_(std::move(path)),
        host_(std::move(host)),
        writing_(writing) {
    owner_.ownOpened(host_, writing_);
  }
  ~HostOpenFile() override {
    if (descriptor_ >= 0) {
      closeDescriptor(descriptor_);
      owner_.ownClosed(host_, writing_);
    }
  }

  FileResult write(const void* data, uint32_t length, uint32_t* written) override {
    *written = 0;
    if (auto injected = owner_.countCall("write", path_); !injected) return injected;
    if (descriptor_ < 0) return FileResult::failure("write", path_, os_error::kInvalidParameter);
    owner_.beforeChange(host_);
    const uint32_t allowed = owner_.spaceFor(length);
    const Offset start = seekDescriptor(descriptor_, 0, SEEK_CUR);
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (*written < allowed) {
      const long long n = writeDescriptor(descriptor_, bytes + *written, allowed - *written);
      if (n < 0) {
        if (errno == EINTR) continue;
        return FileResult::failure("write", path_, windowsCode(errno));
      }
      *written += static_cast<uint32_t>(n);
    }
    owner_.wrote(path_, start, allowed);
    if (allowed < length) return FileResult::failure("write", path_, os_error::kDiskFull);
    return {};
  }

  FileResult flush() override {
    if (auto injected = owner_.countCall("flush", path_); !injected) return injected;
    if (syncDescriptor(descriptor_) != 0) {
      return FileResult::failure("flush", path_, windowsCode(errno));
    }
    owner_.flushed(host_);
    return {};
  }

  FileResult moveBack(uint32_t length) override {
    if (auto injected = owner_.countCall("move back", path_); !injected) return injected;
    const Offset position = seekDescriptor(descriptor_, 0, SEEK_CUR);
    if (position < 0) return FileResult::failure("move back", path_, windowsCode(errno));
    if (position < static_cast<Offset>(length)) {
      return FileResult::failure("move back", path_, os_error::kNegativeSeek);
    }
    if (seekDescriptor(descriptor_, position - static_cast<Offset>(length), SEEK_SET) < 0) {
      return FileResult::failure("move back", path_, windowsCode(errno));
    }
    return {};
  }

  FileResult read(void* data, uint32_t length, uint32_t* read) override {
    *read = 0;
    if (auto injected = owner_.countCall("read", path_); !injected) return injected;
    auto* bytes = static_cast<uint8_t*>(data);
    if (FileResult result = readOn(descriptor_, path_, bytes, length, read); !result) return result;
    owner_.changeRead(bytes, read);
    return {};
  }

  FileResult setEndOfFile() override {
    if (auto injected = owner_.countCall("set end of file", path_); !injected) return injected;
    owner_.beforeChange(host_);
    const Offset position = seekDescriptor(descriptor_, 0, SEEK_CUR);
    if (position < 0 || truncateDescriptor(descriptor_, position) != 0) {
      return FileResult::failure("set end of file", path_, windowsCode(errno));
    }
    return {};
  }

  FileResult close() override {
    if (descriptor_ < 0) return FileResult::failure("close", path_, os_error::kInvalidParameter);
    const int descriptor = descriptor_;
    descriptor_ = -1;
    owner_.ownClosed(host_, writing_);
    if (closeDescriptor(descriptor) != 0) {
      return FileResult::failure("close", path_, windowsCode(errno));
    }
    // The handle is gone either way, as CloseHandle leaves it; an injected failure is reported.
    return owner_.countCall("close", path_);
  }


  FileResult openDiskReader(std::unique_ptr<DiskReader>* reader) override;
 private:
  HostFileSystem& owner_;
  int descriptor_;
  DualString path_;
  fs::path host_;  // where the file was when it was opened
  bool writing_;   // opened for writing
};

// A file of the sandbox opened for reading only.
class HostReadOnlyFile : public ReadOnlyFile {
 public:
  HostReadOnlyFile(HostFileSystem& owner, int descriptor, uint64_t size, DualString path)
      : owner_(owner), descriptor_(descriptor), size_(size), path_(std::move(path)) {}
  ~HostReadOnlyFile() override { closeDescriptor(descriptor_); }

  uint64_t size() const override { return size_; }

  FileResult read(void* data, uint32_t length, uint32_t* read) override {
    *read = 0;
    if (auto injected = owner_.countCall("read", path_); !injected) return injected;
    auto* bytes = static_cast<uint8_t*>(data);
    if (FileResult result = readOn(descriptor_, path_, bytes, length, read); !result) return result;
    return {};
  }

 private:
  HostFileSystem& owner_;
  int descriptor_;
  uint64_t size_;
  DualString path_;
};

}  // namespace platform::host
