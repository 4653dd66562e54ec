// An open file read back from the disk, past the system's cache (HostDiskReader).
#include "platform/host/host_file_system_parts.h"

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform::host {

namespace fs = std::filesystem;

namespace {

// --- The second descriptor of a DiskReader and its buffer.

// Sectors a read past the cache is made of: 4,096 bytes hold whole sectors of 512 too.
constexpr uint32_t kSector = 4096;

#ifdef _WIN32
// The C run time has no way past the cache: the file opened again by its path, read as it is.
int openSecondDescriptor(int, const fs::path& p, bool* direct) {
  *direct = false;
  return _wopen(p.c_str(), _O_RDONLY | _O_BINARY);
}
long long readDescriptorAt(int d, void* data, size_t n, Offset offset) {
  if (_lseeki64(d, offset, SEEK_SET) < 0) return -1;
  return _read(d, data, static_cast<unsigned>(n));
}
void dropCachedPages(int, Offset, size_t) {}
bool stopReadingDirectly(int) { return false; }
uint8_t* allocateSectors(size_t n) { return static_cast<uint8_t*>(std::malloc(n)); }
#else
// The same open file again, through its entry in /proc/self/fd (not by its path, which may
// lead elsewhere by now), with O_DIRECT where the file system takes it; the path itself only
// where /proc is missing.
int openSecondDescriptor(int descriptor, const fs::path& p, bool* direct) {
  const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
  for (const char* way : {self.c_str(), p.c_str()}) {
    int second = ::open(way, O_RDONLY | O_DIRECT | O_CLOEXEC);
    *direct = second >= 0;
    if (second < 0 && errno == EINVAL) second = ::open(way, O_RDONLY | O_CLOEXEC);
    if (second >= 0) return second;
  }
  return -1;
}
long long readDescriptorAt(int d, void* data, size_t n, Offset offset) {
  return ::pread(d, data, n, offset);
}
// Without O_DIRECT: the durable, hence clean, pages of the range leave the cache, so that the
// read that follows comes from the device.
void dropCachedPages(int d, Offset offset, size_t n) {
  ::posix_fadvise(d, offset, static_cast<Offset>(n), POSIX_FADV_DONTNEED);
}
// For a device whose sectors are larger than kSector: read through the cache, dropped first.
bool stopReadingDirectly(int d) {
  const int flags = ::fcntl(d, F_GETFL);
  return flags >= 0 && ::fcntl(d, F_SETFL, flags & ~O_DIRECT) == 0;
}
uint8_t* allocateSectors(size_t n) { return static_cast<uint8_t*>(std::aligned_alloc(kSector, n)); }
#endif

}  // namespace

// Reads past the cache: a second descriptor on the open file that reads the device in whole
// sectors (see openSecondDescriptor and dropCachedPages). Bytes the disk lost on the way
// (HostFileSystem::loseOnTheWayToTheDisk) come back as the device holds them; the faults of
// reads (corruptRead, shortenRead) apply as to any read. In the Windows build of the tests it
// reads through the cache: the logic's model there, not the disk's.
class HostDiskReader : public DiskReader {
 public:
  HostDiskReader(HostFileSystem& owner, int descriptor, bool direct, DualString path)
      : owner_(owner), descriptor_(descriptor), direct_(direct), path_(std::move(path)) {}
  ~HostDiskReader() override {
    closeDescriptor(descriptor_);
    std::free(buffer_);
  }

  FileResult read(uint64_t offset, uint32_t length, const uint8_t** bytes,
                  uint32_t* read) override {
    *bytes = nullptr;
    *read = 0;
    if (auto injected = owner_.countCall("read", path_); !injected) return injected;
    const uint64_t start = offset / kSector * kSector;
    const auto skip = static_cast<size_t>(offset - start);
    const size_t span = (skip + length + kSector - 1) / kSector * kSector;
    if (span > capacity_) {
      std::free(buffer_);
      capacity_ = 0;
      buffer_ = allocateSectors(span);
      if (buffer_ == nullptr) return FileResult::failure("read", path_, kNotEnoughMemory);
      capacity_ = span;
    }
    if (!direct_) dropCachedPages(descriptor_, static_cast<Offset>(start), span);
    size_t got = 0;
    while (got < span) {
      const long long n =
          readDescriptorAt(descriptor_, buffer_ + got, span - got, static_cast<Offset>(start + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EINVAL && direct_ && stopReadingDirectly(descriptor_)) {
        direct_ = false;
        dropCachedPages(descriptor_, static_cast<Offset>(start), span);
        continue;
      }
      if (n < 0) return FileResult::failure("read", path_, windowsCode(errno));
      if (n == 0) break;  // the end of the file
      got += static_cast<size_t>(n);
      if (direct_ && got % kSector != 0) break;  // a part of a sector: the end of the file
    }
    if (got > skip) *read = static_cast<uint32_t>(std::min<size_t>(length, got - skip));
    *bytes = buffer_ + skip;
    owner_.changeOnTheDisk(path_, offset, buffer_ + skip, *read);
    owner_.changeRead(buffer_ + skip, read);
    return {};
  }

 private:
  static constexpr uint32_t kNotEnoughMemory = 8;  // ERROR_NOT_ENOUGH_MEMORY

  HostFileSystem& owner_;
  int descriptor_;
  bool direct_;              // O_DIRECT: the device is read without the cache
  DualString path_;
  uint8_t* buffer_ = nullptr;  // sector-aligned, capacity_ bytes
  size_t capacity_ = 0;
};

FileResult HostOpenFile::openDiskReader(std::unique_ptr<DiskReader>* reader) {
  const char* step = "open to read back";
  reader->reset();
  if (auto injected = owner_.countCall(step, path_); !injected) return injected;
  if (descriptor_ < 0) return FileResult::failure(step, path_, os_error::kInvalidParameter);
  bool direct = false;
  const int second = openSecondDescriptor(descriptor_, owner_.hostPath(path_), &direct);
  if (second < 0) return FileResult::failure(step, path_, windowsCode(errno));
  *reader = std::make_unique<HostDiskReader>(owner_, second, direct, path_);
  return {};
}

}  // namespace platform::host
