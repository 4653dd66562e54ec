#include "platform/host/host_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <io.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace platform::host {

namespace fs = std::filesystem;

namespace {

// --- The few descriptor and attribute calls, under their names on each host. The sandbox
// also runs in the Windows build of the tests, through the C run time there.

#ifdef _WIN32
using Offset = int64_t;
int openDescriptor(const fs::path& p) {
  return _wopen(p.c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int closeDescriptor(int d) { return _close(d); }
long long writeDescriptor(int d, const void* data, uint32_t n) { return _write(d, data, n); }
long long readDescriptor(int d, void* data, uint32_t n) { return _read(d, data, n); }
Offset seekDescriptor(int d, Offset offset, int origin) { return _lseeki64(d, offset, origin); }
int syncDescriptor(int d) { return _commit(d); }
int truncateDescriptor(int d, Offset size) { return _chsize_s(d, size) == 0 ? 0 : -1; }
int openForReadingDescriptor(const fs::path& p) { return _wopen(p.c_str(), _O_RDONLY | _O_BINARY); }
Offset sizeOfDescriptor(int d) { return _filelengthi64(d); }
void adviseSequential(int) {}
#else
using Offset = off_t;
int openDescriptor(const fs::path& p) {
  // O_DSYNC is the nearest the host has to write-through.
  return ::open(p.c_str(), O_RDWR | O_CREAT | O_DSYNC | O_CLOEXEC, 0666);
}
int closeDescriptor(int d) { return ::close(d); }
long long writeDescriptor(int d, const void* data, uint32_t n) { return ::write(d, data, n); }
long long readDescriptor(int d, void* data, uint32_t n) { return ::read(d, data, n); }
Offset seekDescriptor(int d, Offset offset, int origin) { return ::lseek(d, offset, origin); }
int syncDescriptor(int d) { return ::fsync(d); }
int truncateDescriptor(int d, Offset size) { return ::ftruncate(d, size); }
int openForReadingDescriptor(const fs::path& p) { return ::open(p.c_str(), O_RDONLY | O_CLOEXEC); }
Offset sizeOfDescriptor(int d) {
  struct stat status;
  return ::fstat(d, &status) == 0 ? status.st_size : -1;
}
// The reads go from start to end: the host may read far ahead.
void adviseSequential(int d) { ::posix_fadvise(d, 0, 0, POSIX_FADV_SEQUENTIAL); }
#endif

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

// What the sandbox needs to know of a path, without following a link.
struct Entry {
  bool exists = false;
  bool directory = false;  // a folder, or a link to one
  bool link = false;
  bool readOnly = false;  // the owner may not write
};

Entry lookUp(const fs::path& p) {
  Entry entry;
  std::error_code error;
  const fs::file_status own = fs::symlink_status(p, error);
  if (error || !fs::exists(own)) return entry;
  entry.exists = true;
  entry.link = fs::is_symlink(own);
  entry.directory = entry.link ? fs::is_directory(p, error) : fs::is_directory(own);
  entry.readOnly = !entry.link && (own.permissions() & fs::perms::owner_write) == fs::perms::none;
  return entry;
}

bool setReadOnlyBits(const fs::path& p, bool readOnly) {
  std::error_code error;
  if (readOnly) {
    fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, error);
  } else {
    fs::permissions(p, fs::perms::owner_write, fs::perm_options::add, error);
  }
  return !error;
}

// The Windows error code closest to an errno value.
uint32_t windowsCode(int error) {
  switch (error) {
    case ENOENT:
      return os_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return os_error::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY:
      return os_error::kAccessDenied;
    case EROFS:
      return os_error::kWriteProtect;
    case EEXIST:
      return os_error::kAlreadyExists;
    case ENOTEMPTY:
      return os_error::kDirNotEmpty;
    case ENOSPC:
      return os_error::kDiskFull;
    case EINVAL:
      return os_error::kInvalidParameter;
    case EIO:
      return os_error::kIoDevice;
    default:
      return os_error::kGeneralFailure;
  }
}

// A missing file whose folder is missing too is a missing path, as Windows tells them apart.
uint32_t missingCode(const fs::path& host) {
  std::error_code ignored;
  return fs::is_directory(host.parent_path(), ignored) ? os_error::kFileNotFound
                                                       : os_error::kPathNotFound;
}

// Reads on from a descriptor's position until `length` bytes are there or the file ends.
FileResult readOn(int descriptor, const DualString& path, uint8_t* bytes, uint32_t length,
                  uint32_t* read) {
  while (*read < length) {
    const long long n = readDescriptor(descriptor, bytes + *read, length - *read);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileResult::failure("read", path, windowsCode(errno));
    }
    if (n == 0) break;  // the end of the file
    *read += static_cast<uint32_t>(n);
  }
  return {};
}

}  // namespace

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


namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::string upperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace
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

std::string HostFileSystem::sandboxRelative(const DualString& path) const {
  std::string text = path.toUtf8();
  // "\\?\", "\\.\" and network paths, and the NT form "\??\": none of them is a drive here.
  if (text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1])) return {};
  if (text.compare(0, 4, "\\??\\") == 0) return {};
  if (!text.empty() && isSeparator(text[0])) text = "c:" + text;  // the current drive's root
  if (text.size() < 2 || text[1] != ':' || !std::isalpha(static_cast<unsigned char>(text[0]))) {
    return {};
  }
  if (text.find(':', 2) != std::string::npos) return {};  // a stream of a file
  // The names as Windows cleans them: "." goes, ".." takes the name before it away (never
  // more than the drive); a name inside the path loses one trailing dot, the last name every
  // trailing dot and blank.
  std::vector<std::string> names;
  std::string name;
  for (size_t i = 2; i <= text.size(); ++i) {
    if (i < text.size() && !isSeparator(text[i])) {
      name += text[i];
      continue;
    }
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (name != ".") {
      if (i == text.size()) {
        while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
      } else if (!name.empty() && name.back() == '.') {
        name.pop_back();
      }
      if (!name.empty()) names.push_back(name);
    }
    name.clear();
  }
  std::string relative(1, static_cast<char>(std::tolower(static_cast<unsigned char>(text[0]))));
  for (const std::string& part : names) {
    relative += static_cast<char>(fs::path::preferred_separator);
    relative += part;
  }
#ifndef _WIN32
  // Names in another case, or short names, stand for what exists: looked for only when the
  // path as written names nothing, so that the usual path costs one call.
  struct stat status;
  const std::string root = sandbox_.native() + "/";
  if (names.empty() || ::lstat((root + relative).c_str(), &status) == 0) return relative;
  std::string found(relative, 0, 1);
  bool exists = true;
  for (const std::string& part : names) {
    std::string match = part;
    if (exists && ::lstat((root + found + "/" + part).c_str(), &status) != 0) {
      match.clear();
      const std::string folder = root + found;
      const auto shortName = shortNames_.find(folder + "/" + upperAscii(part));
      if (shortName != shortNames_.end()) {
        match = shortName->second;
      } else if (DIR* listing = ::opendir(folder.c_str())) {
        const std::string wanted = upperAscii(part);
        while (const dirent* entry = ::readdir(listing)) {
          if (upperAscii(entry->d_name) == wanted) {
            match = entry->d_name;
            break;
          }
        }
        ::closedir(listing);
      }
      exists = !match.empty();
      if (!exists) match = part;
    }
    found += "/" + match;
  }
  return found;
#else
  return relative;  // the C run time's files compare names as Windows does already
#endif
}

fs::path HostFileSystem::hostPath(const DualString& path) const {
  const std::string relative = sandboxRelative(path);
  return relative.empty() ? fs::path() : sandbox_ / fs::u8path(relative);
}

FileResult HostFileSystem::countCall(const char* step, const DualString& path) {
  if (inHook_) return {};
  if (hook_) {
    inHook_ = true;
    try {
      hook_(step, path);
    } catch (...) {
      inHook_ = false;
      throw;
    }
    inHook_ = false;
  }
  // A worker thread makes calls too: the counters are shared.
  const std::lock_guard<std::mutex> lock(faults_);
  ++calls_;
  const auto counted = callsByStep_.find(std::string_view(step));
  if (counted != callsByStep_.end()) {
    ++counted->second;
  } else {
    callsByStep_.emplace(step, 1);
  }
  if (callsUntilCrash_ > 0 && --callsUntilCrash_ == 0) {
    if (dropsUnflushed_) loseUnflushedWrites();
    throw Crash{step, path.toUtf8()};
  }
  if (callsUntilFailure_ > 0 && (failedStep_.empty() || failedStep_ == step) &&
      --callsUntilFailure_ == 0) {
    injected_ = FileResult::failure(step, path, injectedCode_);
    return injected_;
  }
  return {};
}

bool HostFileSystem::countsOnly(const char* step) {
  const std::lock_guard<std::mutex> lock(faults_);
  if (hook_ || inHook_ || callsUntilCrash_ > 0 || callsUntilFailure_ > 0) return false;
  ++calls_;
  const auto counted = callsByStep_.find(std::string_view(step));
  if (counted != callsByStep_.end()) {
    ++counted->second;
  } else {
    callsByStep_.emplace(step, 1);
  }
  return true;
}

FileResult HostFileSystem::resolve(const char* step, const DualString& path, fs::path* host) {
  if (auto injected = countCall(step, path); !injected) return injected;
  *host = hostPath(path);
  if (host->empty()) return FileResult::failure(step, path, os_error::kPathNotFound);
  return {};
}

void HostFileSystem::failCall(int n, uint32_t code) {
  const std::lock_guard<std::mutex> lock(faults_);
  callsUntilFailure_ = n;
  failedStep_.clear();
  injectedCode_ = code;
}

int HostFileSystem::openFiles() const {
  const std::lock_guard<std::mutex> lock(own_);
  int handles = 0;
  for (const auto& entry : ownOpen_) handles += entry.second.handles;
  return handles;
}

bool HostFileSystem::keepsNoOwnFiles() const {
  const std::lock_guard<std::mutex> lock(own_);
  return ownOpen_.empty() && unflushed_.empty();
}

bool HostFileSystem::isOwnOpen(const fs::path& host) const {
  const std::lock_guard<std::mutex> lock(own_);
  return ownOpen_.count(host) != 0;
}

bool HostFileSystem::mayOpenBesideOwn(const fs::path& host, bool writing) const {
  const std::lock_guard<std::mutex> lock(own_);
  const auto found = ownOpen_.find(host);
  if (found == ownOpen_.end()) return true;
  // Every own handle shares the file for reading only: a reader may join readers.
  return !writing && found->second.writers == 0;
}

void HostFileSystem::ownOpened(const fs::path& host, bool writing) {
  const std::lock_guard<std::mutex> lock(own_);
  OwnOpen& open = ownOpen_[host];
  ++open.handles;
  if (writing) ++open.writers;
}

void HostFileSystem::ownClosed(const fs::path& host, bool writing) {
  const std::lock_guard<std::mutex> lock(own_);
  const auto found = ownOpen_.find(host);
  if (found == ownOpen_.end()) return;
  if (writing) --found->second.writers;
  if (--found->second.handles <= 0) ownOpen_.erase(found);
}

void HostFileSystem::beforeChange(const fs::path& host, bool isNew) {
  const std::lock_guard<std::mutex> lock(own_);
  if (!dropsUnflushed_) return;
  const std::string key = host.u8string();
  if (unflushed_.count(key) != 0) return;
  std::string durable;
  if (!isNew) {
    std::ifstream in(host, std::ios::binary);
    durable.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  unflushed_[key] = durable;
}

void HostFileSystem::flushed(const fs::path& host) {
  const std::lock_guard<std::mutex> lock(own_);
  unflushed_.erase(host.u8string());
}

void HostFileSystem::gone(const fs::path& host) {
  const std::lock_guard<std::mutex> lock(own_);
  if (!unflushed_.empty()) unflushed_.erase(host.u8string());
}

void HostFileSystem::renamed(const fs::path& from, const fs::path& to) {
  const std::lock_guard<std::mutex> lock(own_);
  const auto found = unflushed_.find(from.u8string());
  if (found == unflushed_.end()) return;
  unflushed_[to.u8string()] = std::move(found->second);
  unflushed_.erase(found);
}

void HostFileSystem::loseUnflushedWrites() {
  const std::lock_guard<std::mutex> lock(own_);
  for (const auto& [key, durable] : unflushed_) {
    const fs::path host = fs::u8path(key);
    const Entry entry = lookUp(host);
    if (!entry.exists || entry.directory || entry.link) continue;
    if (entry.readOnly) setReadOnlyBits(host, false);
    std::ofstream(host, std::ios::binary | std::ios::trunc) << durable;
    if (entry.readOnly) setReadOnlyBits(host, true);
  }
  unflushed_.clear();
}

void HostFileSystem::failCallOf(const std::string& step, int n, uint32_t code) {
  const std::lock_guard<std::mutex> lock(faults_);
  callsUntilFailure_ = n;
  failedStep_ = step;
  injectedCode_ = code;
}

int HostFileSystem::calls() const {
  const std::lock_guard<std::mutex> lock(faults_);
  return calls_;
}

int HostFileSystem::callsOf(const std::string& step) const {
  const std::lock_guard<std::mutex> lock(faults_);
  const auto it = callsByStep_.find(step);
  return it == callsByStep_.end() ? 0 : it->second;
}

FileResult HostFileSystem::injectedFailure() const {
  const std::lock_guard<std::mutex> lock(faults_);
  return injected_;
}

void HostFileSystem::crashAtCall(int n) {
  const std::lock_guard<std::mutex> lock(faults_);
  callsUntilCrash_ = n;
}

void HostFileSystem::fillDiskAfter(int64_t bytes) {
  const std::lock_guard<std::mutex> lock(faults_);
  bytesUntilFull_ = bytes;
}

void HostFileSystem::corruptRead(int n, int at) {
  const std::lock_guard<std::mutex> lock(faults_);
  readsUntilCorruption_ = n;
  corruptedByte_ = at;
}

void HostFileSystem::shortenRead(int n) {
  const std::lock_guard<std::mutex> lock(faults_);
  readsUntilShort_ = n;
}

void HostFileSystem::loseOnTheWayToTheDisk(int n) {
  const std::lock_guard<std::mutex> lock(faults_);
  writesUntilLoss_ = n;
}

uint32_t HostFileSystem::spaceFor(uint32_t length) {
  const std::lock_guard<std::mutex> lock(faults_);
  return bytesUntilFull_ >= 0 && bytesUntilFull_ < length ? static_cast<uint32_t>(bytesUntilFull_)
                                                          : length;
}

void HostFileSystem::wrote(const DualString& path, int64_t at, uint32_t length) {
  const std::lock_guard<std::mutex> lock(faults_);
  if (bytesUntilFull_ >= 0) bytesUntilFull_ -= length;
  useSpace(path, length);
  if (at < 0 || length == 0) return;
  const auto start = static_cast<uint64_t>(at);
  // What the write put on the disk replaces what an earlier one lost there.
  const auto lost = lostOnTheWay_.find(path.toUtf8());
  if (lost != lostOnTheWay_.end()) {
    lost->second.erase(lost->second.lower_bound(start), lost->second.lower_bound(start + length));
  }
  if (writesUntilLoss_ > 0 && --writesUntilLoss_ == 0) {
    lostOnTheWay_[path.toUtf8()].insert(start + length - 1);
  }
}

void HostFileSystem::changeOnTheDisk(const DualString& path, uint64_t offset, uint8_t* bytes,
                                     uint32_t length) {
  const std::lock_guard<std::mutex> lock(faults_);
  const auto lost = lostOnTheWay_.find(path.toUtf8());
  if (lost == lostOnTheWay_.end()) return;
  for (auto it = lost->second.lower_bound(offset); it != lost->second.end() && *it < offset + length;
       ++it) {
    bytes[*it - offset] ^= 0xFF;
  }
}

void HostFileSystem::changeRead(uint8_t* bytes, uint32_t* read) {
  const std::lock_guard<std::mutex> lock(faults_);
  if (readsUntilCorruption_ > 0 && --readsUntilCorruption_ == 0 && *read > 0) {
    const uint32_t at =
        corruptedByte_ < 0 ? *read - 1 : std::min<uint32_t>(corruptedByte_, *read - 1);
    bytes[at] ^= 0xFF;
  }
  if (readsUntilShort_ > 0 && --readsUntilShort_ == 0 && *read > 0) --*read;
}

void HostFileSystem::useSpace(const DualString& path, uint64_t bytes) {
  if (path.length() < 2 || path.wide()[1] != u':') return;
  const auto given = freeSpace_.find(
      static_cast<char>(std::tolower(static_cast<unsigned char>(path.wide()[0] & 0x7F))));
  if (given != freeSpace_.end()) given->second -= std::min(given->second, bytes);
}

void HostFileSystem::setFreeSpace(char drive, uint64_t bytes) {
  freeSpace_[static_cast<char>(std::tolower(static_cast<unsigned char>(drive)))] = bytes;
}

bool HostFileSystem::isDirectory(const DualString& path) {
  const uint32_t bits = attributes(path);
  return bits != file_attribute::kInvalid && (bits & file_attribute::kDirectory) != 0;
}

uint32_t HostFileSystem::attributes(const DualString& path) {
  fs::path host;
  if (!resolve("attributes", path, &host)) return file_attribute::kInvalid;
  const Entry entry = lookUp(host);
  if (!entry.exists) return file_attribute::kInvalid;
  uint32_t bits = 0;
  if (entry.link) bits |= file_attribute::kReparsePoint;
  if (entry.directory) bits |= file_attribute::kDirectory;
  if (entry.readOnly) bits |= file_attribute::kReadOnly;
  return bits == 0 ? file_attribute::kNormal : bits;
}

namespace {

// Makes one folder at a Windows path whose host path is `host`; the parent must exist.
FileResult makeFolder(const char* step, const DualString& path, const fs::path& host) {
  if (lookUp(host).exists) return FileResult::failure(step, path, os_error::kAlreadyExists);
  if (!lookUp(host.parent_path()).directory) {
    return FileResult::failure(step, path, os_error::kPathNotFound);
  }
  std::error_code error;
  if (!fs::create_directory(host, error)) {
    return FileResult::failure(step, path,
                               error ? windowsCode(error.value()) : os_error::kAlreadyExists);
  }
  return {};
}

}  // namespace

FileResult HostFileSystem::createDirectory(const DualString& path) {
  const char* step = "create folder";
  fs::path host;
  if (auto result = resolve(step, path, &host); !result) return result;
  FileResult made = makeFolder(step, path, host);
  if (made) madeByProgram(host, host.parent_path(), false);
  return made;
}

FileResult HostFileSystem::createProtectedDirectory(const DualString& path) {
  const char* step = "create folder";
  fs::path host;
  if (auto result = resolve(step, path, &host); !result) return result;
  FileResult made = makeFolder(step, path, host);
  if (made) madeByProgram(host, host.parent_path(), true);
  return made;
}

HostRights HostFileSystem::rightsAt(const fs::path& host) const {
  if (rights_.empty()) return HostRights();
  // An entry nobody gave rights to has what the nearest folder above it with rights hands
  // on, as Windows' inheritance gives it.
  for (fs::path at = host; !at.empty() && at != sandbox_; at = at.parent_path()) {
    const auto found = rights_.find(at.u8string());
    if (found == rights_.end()) {
      if (at == at.parent_path()) break;
      continue;
    }
    if (at == host) return found->second;
    HostRights handed;
    handed.self = found->second.inherited;
    handed.inherited = found->second.inherited;
    if (handed.self != 0) handed.owner = found->second.owner;
    return handed;
  }
  return HostRights();
}

void HostFileSystem::madeByProgram(const fs::path& entry, const fs::path& folder, bool protect) {
  HostRights made;  // the administrators own what the elevated program makes
  made.madeProtected = protect;
  if (!protect) {
    made.self = rightsAt(folder).inherited;
    made.inherited = made.self;
  }
  if (made.self == 0 && !protect) {
    rights_.erase(entry.u8string());  // the default ones
  } else {
    rights_[entry.u8string()] = made;
  }
}

void HostFileSystem::forgetRights(const fs::path& entry) {
  if (rights_.empty()) return;
  const std::string key = entry.u8string();
  rights_.erase(key);
  for (auto it = rights_.lower_bound(key + "/");
       it != rights_.end() && it->first.compare(0, key.size() + 1, key + "/") == 0;) {
    it = rights_.erase(it);
  }
}

void HostFileSystem::moveRights(const fs::path& from, const fs::path& to) {
  forgetRights(to);
  const std::string key = from.u8string();
  std::map<std::string, HostRights> moved;
  for (auto it = rights_.begin(); it != rights_.end();) {
    if (it->first == key || it->first.compare(0, key.size() + 1, key + "/") == 0) {
      moved[to.u8string() + it->first.substr(key.size())] = it->second;
      it = rights_.erase(it);
    } else {
      ++it;
    }
  }
  rights_.insert(moved.begin(), moved.end());
}

DualString HostFileSystem::windowsPathOf(const fs::path& host) const {
  std::error_code error;
  const auto root = fs::weakly_canonical(sandbox_, error);
  const auto relative = host.lexically_normal().lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return DualString(u"");
  std::string text;
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    // The drive as Windows names it, in upper case.
    text += text.empty() ? upperAscii(part.u8string()) + ":" : "\\" + part.u8string();
  }
  if (text.size() == 2) text += "\\";
  return DualString::fromUtf8(text.c_str());
}

void HostFileSystem::giveWindowsRights(const std::string& user) {
  // A drive's root: users may make folders there, and what an administrator makes there
  // without protection is open to their changes (the rights a fresh volume gives).
  for (const char16_t* root : {u"C:\\", u"D:\\"}) {
    makeDirectories(root);
    setRights(root, HostRights{"TrustedInstaller", others::kAdd, others::kAdd | others::kChange});
  }
  // Users may make files and folders in the all-users application data, and own them.
  makeDirectories(u"C:\\ProgramData");
  setRights(u"C:\\ProgramData", HostRights{"SYSTEM", others::kAdd, others::kAdd});
  for (const char16_t* system :
       {u"C:\\Windows", u"C:\\Program Files", u"C:\\Program Files (x86)", u"C:\\Users"}) {
    makeDirectories(system);
    setRights(system, HostRights{"TrustedInstaller", 0, 0});
  }
  const DualString profile = DualString(u"C:\\Users\\") + DualString::fromUtf8(user.c_str());
  makeDirectories(profile);
  setRights(profile, HostRights{user, others::kAll, others::kAll});
}

void HostFileSystem::setShortName(const DualString& path, const std::string& shortName) {
  const fs::path host = hostPath(path);
  shortNames_[host.parent_path().u8string() + "/" + upperAscii(shortName)] =
      host.filename().u8string();
}

FileResult HostFileSystem::removeDirectory(const DualString& path) {
  const char* step = "remove folder";
  fs::path host;
  if (auto result = resolve(step, path, &host); !result) return result;
#ifndef _WIN32
  // One call for what a tree's deletion meets: an empty folder, or one that is not. A link,
  // a file or nothing at all is told apart below.
  if (::rmdir(host.c_str()) == 0) {
    forgetRights(host);
    return {};
  }
  if (errno == ENOTEMPTY || errno == EEXIST) {
    return FileResult::failure(step, path, os_error::kDirNotEmpty);
  }
  if (errno != ENOTDIR && errno != ENOENT) return FileResult::failure(step, path, windowsCode(errno));
#endif
  const Entry entry = lookUp(host);
  if (!entry.exists) return FileResult::failure(step, path, missingCode(host));
  if (!entry.directory) return FileResult::failure(step, path, os_error::kDirectoryInvalid);
  std::error_code error;
  // A link to a folder goes alone; what it points at stays.
  if (!entry.link && !fs::is_empty(host, error)) {
    return FileResult::failure(step, path, os_error::kDirNotEmpty);
  }
  if (!fs::remove(host, error)) {
    return FileResult::failure(step, path,
                               error ? windowsCode(error.value()) : os_error::kFileNotFound);
  }
  forgetRights(host);
  return {};
}

FileResult HostFileSystem::deleteFile(const DualString& path) {
  const char* step = "delete file";
  fs::path host;
  if (auto result = resolve(step, path, &host); !result) return result;
  const Entry entry = lookUp(host);
  if (!entry.exists) return FileResult::failure(step, path, missingCode(host));
  if ((entry.directory && !entry.link) || entry.readOnly) {
    return FileResult::failure(step, path, os_error::kAccessDenied);
  }
  if (heldOpen_.count(host) != 0 || isOwnOpen(host)) {
    return FileResult::failure(step, path, os_error::kSharingViolation);
  }
  std::error_code error;
  if (!fs::remove(host, error)) {
    return FileResult::failure(step, path,
                               error ? windowsCode(error.value()) : os_error::kFileNotFound);
  }
  forgetRights(host);
  gone(host);
  return {};
}

FileResult HostFileSystem::deleteFileEvenReadOnly(const DualString& path) {
#ifdef _WIN32
  // The C run time keeps Windows' read-only rule: clear the attribute when it stands in the way.
  return FileSystem::deleteFileEvenReadOnly(path);
#else
  const char* step = "delete file";
  if (auto injected = countCall(step, path); !injected) return injected;
  // The path as text, not as a path object: one of these per file of a tree.
  const std::string relative = sandboxRelative(path);
  if (relative.empty()) return FileResult::failure(step, path, os_error::kPathNotFound);
  const std::string host = sandbox_.native() + "/" + relative;
  if (((!heldOpen_.empty() && heldOpen_.count(host) != 0) || isOwnOpen(host)) &&
      lookUp(host).exists) {
    return FileResult::failure(step, path, os_error::kSharingViolation);
  }
  // unlink removes a link as a link and refuses a folder (EISDIR: access denied, as Windows
  // answers); the read-only attribute is the only check of deleteFile this one leaves out.
  if (::unlink(host.c_str()) != 0) {
    const int error = errno;
    return FileResult::failure(step, path, error == ENOENT ? missingCode(host) : windowsCode(error));
  }
  if (!rights_.empty()) forgetRights(host);
  gone(host);
  return {};
#endif
}

FileResult HostFileSystem::setNormalAttributes(const DualString& path) {
  const char* step = "set attributes";
  fs::path host;
  if (auto result = resolve(step, path, &host); !result) return result;
  if (!lookUp(host).exists) return FileResult::failure(step, path, missingCode(host));
  if (!setReadOnlyBits(host, false))
    return FileResult::failure(step, path, os_error::kAccessDenied);
  return {};
}

FileResult HostFileSystem::openWriteThrough(const DualString& path,
                                            std::unique_ptr<OpenFile>* file) {
  const char* step = "open";
  file->reset();
  fs::path host;
  if (auto result = resolve(step, path, &host); !result) return result;
  if (refusedOpens_.count(host) != 0) {
    return FileResult::failure(step, path, os_error::kAccessDenied);
  }
  const Entry entry = lookUp(host);
  if (entry.directory || entry.readOnly) {
    return FileResult::failure(step, path, os_error::kAccessDenied);
  }
  if (!lookUp(host.parent_path()).directory) {
    return FileResult::failure(step, path, os_error::kPathNotFound);
  }
  if (!mayOpenBesideOwn(host, true)) {
    return FileResult::failure(step, path, os_error::kSharingViolation);
  }
  const int descriptor = openDescriptor(host);
  if (descriptor < 0) return FileResult::failure(step, path, windowsCode(errno));
  if (!entry.exists) madeByProgram(host, host.parent_path(), false);
  if (!entry.exists) beforeChange(host, true);
  *file = std::make_unique<HostOpenFile>(*this, descriptor, path, host, true);
  return {};
}

FileResult HostFileSystem::openForReading(const DualString& path,
                                          std::unique_ptr<ReadOnlyFile>* file) {
  const char* step = "open for reading";
  file->reset();
  fs::path host;
  if (auto result = resolve(step, path, &host); !result) return result;
  if (refusedOpens_.count(host) != 0) return FileResult::failure(step, path, os_error::kAccessDenied);
  const Entry entry = lookUp(host);
  if (!entry.exists) return FileResult::failure(step, path, missingCode(host));
  if (entry.directory) return FileResult::failure(step, path, os_error::kAccessDenied);
  const int descriptor = openForReadingDescriptor(host);
  if (descriptor < 0) return FileResult::failure(step, path, windowsCode(errno));
  const Offset size = sizeOfDescriptor(descriptor);
  if (size < 0) {
    const uint32_t code = windowsCode(errno);
    closeDescriptor(descriptor);
    return FileResult::failure(step, path, code);
  }
  adviseSequential(descriptor);
  *file = std::make_unique<HostReadOnlyFile>(*this, descriptor, static_cast<uint64_t>(size), path);
  return {};
}

FileResult HostFileSystem::freeSpace(const DualString& root, uint64_t* bytes) {
  *bytes = 0;
  fs::path host;
  if (auto result = resolve("free space", root, &host); !result) return result;
  const std::string text = root.toUtf8();
  const auto given = freeSpace_.find(static_cast<char>(std::tolower(text[0])));
  if (given != freeSpace_.end()) {
    *bytes = given->second;
    return {};
  }
  if (!lookUp(host).directory)
    return FileResult::failure("free space", root, os_error::kPathNotFound);
  std::error_code error;
  const fs::space_info space = fs::space(host, error);
  if (error) return FileResult::failure("free space", root, os_error::kPathNotFound);
  *bytes = space.available;
  return {};
}

FileResult HostFileSystem::copyFile(const DualString& from, const DualString& to,
                                    bool failIfExists) {
  const char* step = "copy";
  fs::path source;
  if (auto result = resolve(step, from, &source); !result) return result;
  const fs::path target = hostPath(to);
  if (target.empty()) return FileResult::failure(step, to, os_error::kPathNotFound);
  const Entry original = lookUp(source);
  if (!original.exists) return FileResult::failure(step, from, missingCode(source));
  if (original.directory) return FileResult::failure(step, from, os_error::kAccessDenied);
  const Entry existing = lookUp(target);
  if (existing.exists) {
    if (failIfExists) return FileResult::failure(step, to, os_error::kFileExists);
    if (existing.directory || existing.readOnly) {
      return FileResult::failure(step, to, os_error::kAccessDenied);
    }
    if (isOwnOpen(target)) return FileResult::failure(step, to, os_error::kSharingViolation);
  }
  if (!lookUp(target.parent_path()).directory) {
    return FileResult::failure(step, to, os_error::kPathNotFound);
  }
  std::error_code error;
  // The copy's bytes are not flushed: a power loss may take them.
  beforeChange(target, !existing.exists);
  // Replaced by removing first: not every C++ library on Windows overwrites in copy_file.
  if (existing.exists) fs::remove(target, error);
  if (!error) fs::copy_file(source, target, error);
  if (error) return FileResult::failure(step, to, windowsCode(error.value()));
  madeByProgram(target, target.parent_path(), false);
  // Windows copies the attributes with the bytes: a read-only source gives a read-only copy.
  setReadOnlyBits(target, original.readOnly);
  return {};
}

DualString HostFileSystem::streamPath(const DualString& path) {
  return DualString::fromUtf8(hostPath(path).u8string().c_str());
}

void HostFileSystem::makeDirectories(const DualString& path) {
  fs::create_directories(hostPath(path));
}

void HostFileSystem::setReadOnly(const DualString& path, bool readOnly) {
  setReadOnlyBits(hostPath(path), readOnly);
}

bool HostFileSystem::listDirectory(const DualString& folder,
                                   const std::function<bool(const DirectoryEntry&)>& visit) {
  const auto host = hostPath(folder);
  if (host.empty()) return false;
  std::error_code error;
  fs::directory_iterator it(host, error);
  if (error) return false;
  for (const fs::directory_entry& entry : it) {
    // A link's own type comes with the listing; only a link is looked through, to tell a
    // link to a folder (a junction on Windows) from a link to a file.
    const bool link = entry.is_symlink(error);
    const bool directory = link ? fs::is_directory(entry.path(), error) : entry.is_directory(error);
    const DirectoryEntry found{DualString::fromUtf8(entry.path().filename().u8string().c_str()),
                               directory, link};
    if (!visit(found)) break;
  }
  return true;
}

DualString HostFileSystem::resolvedPath(const DualString& path) {
  const auto host = hostPath(path);
  if (host.empty()) return DualString(u"");
  std::error_code error;
  const auto resolved = fs::weakly_canonical(host, error);
  return error ? DualString(u"") : windowsPathOf(resolved);
}

bool HostFileSystem::deleteAtRestart(const DualString& path) {
  if (!countCall("delete at restart", path)) return false;
  deletedAtRestart_.push_back(path.toUtf8());
  return true;
}

bool HostFileSystem::isInUse(const DualString& path) {
  fs::path host;
  if (!resolve("in use", path, &host)) return false;
  return heldOpen_.count(host) != 0 && lookUp(host).exists;
}

// --- Folders held open.

namespace {

Security securityOf(const HostRights& rights) {
  Security security;
  security.ownerTrusted = rights.owner == "Administrators" || rights.owner == "SYSTEM" ||
                          rights.owner == "TrustedInstaller";
  security.othersMayAdd = (rights.self & others::kAdd) != 0;
  security.othersMayChange = (rights.self & others::kChange) != 0;
  security.othersMayRemoveEntries = (rights.self & others::kRemoveEntries) != 0;
  security.entriesInheritOthersRights = rights.inherited != 0;
  return security;
}

}  // namespace

// A folder of the sandbox held open. On Linux it is a descriptor and every entry is reached
// relative to it (openat and its kin), never following a link, so a folder renamed or swapped
// for a link after it was opened is not met by its name again. The Windows build of the tests
// holds it by its path (the real calls are tested there).
class HostOpenFolder : public OpenFolder {
 public:
  HostOpenFolder(HostFileSystem& owner, DualString path, fs::path host, int descriptor,
                 int parentDescriptor, std::string name)
      : owner_(owner),
        path_(std::move(path)),
        host_(std::move(host)),
        descriptor_(descriptor),
        parentDescriptor_(parentDescriptor),
        name_(std::move(name)) {}
  ~HostOpenFolder() override {
#ifndef _WIN32
    if (descriptor_ >= 0) ::close(descriptor_);
    if (parentDescriptor_ >= 0) ::close(parentDescriptor_);
#endif
  }

  DualString finalPath() override { return owner_.windowsPathOf(currentHost()); }

  bool security(Security* security) override {
    if (!owner_.countCall("read rights", path_)) return false;
    *security = securityOf(owner_.rightsAt(currentHost()));
    return true;
  }

  bool list(const std::function<bool(const DirectoryEntry&)>& visit) override {
    if (!owner_.countCall("list", path_)) return false;
    std::vector<DirectoryEntry> entries;
#ifndef _WIN32
    const int copy = ::dup(descriptor_);
    DIR* listing = copy < 0 ? nullptr : ::fdopendir(copy);
    if (listing == nullptr) {
      if (copy >= 0) ::close(copy);
      return false;
    }
    ::rewinddir(listing);
    while (const dirent* entry = ::readdir(listing)) {
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      // The listing tells the kind; only a link, or a kind it does not tell, is looked at.
      bool link = entry->d_type == DT_LNK;
      bool directory = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat own;
        if (::fstatat(descriptor_, name, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
        link = S_ISLNK(own.st_mode);
        directory = S_ISDIR(own.st_mode);
      }
      struct stat target;
      if (link) directory = ::fstatat(descriptor_, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
      entries.push_back({DualString::fromUtf8(name), directory, link});
    }
    ::closedir(listing);
#else
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(host_, error)) {
      const Entry found = lookUp(entry.path());
      entries.push_back({DualString::fromUtf8(entry.path().filename().u8string().c_str()),
                         found.directory, found.link});
    }
    if (error) return false;
#endif
    for (const DirectoryEntry& entry : entries) {
      if (!visit(entry)) break;
    }
    return true;
  }

  FileResult openFolder(const DualString& name, std::unique_ptr<OpenFolder>* folder) override {
    folder->reset();
    const DualString path = entryPath(name);
    if (auto injected = owner_.countCall("open folder", path); !injected) return injected;
    if (!isEntryName(name)) return FileResult::failure("open folder", path, os_error::kInvalidName);
    return open(name, path, folder);
  }

  FileResult createFolder(const DualString& name, bool protect,
                          std::unique_ptr<OpenFolder>* folder) override {
    folder->reset();
    const char* step = "create folder";
    const DualString path = entryPath(name);
    if (auto injected = owner_.countCall(step, path); !injected) return injected;
    if (!isEntryName(name)) return FileResult::failure(step, path, os_error::kInvalidName);
    const std::string actual = actualName(name);
#ifndef _WIN32
    if (::mkdirat(descriptor_, actual.c_str(), 0777) != 0) {
      return FileResult::failure(step, path, windowsCode(errno));
    }
#else
    std::error_code error;
    if (lookUp(host_ / fs::u8path(actual)).exists) return FileResult::failure(step, path, os_error::kAlreadyExists);
    if (!fs::create_directory(host_ / fs::u8path(actual), error)) {
      return FileResult::failure(step, path, os_error::kAccessDenied);
    }
#endif
    owner_.madeByProgram(currentHost() / fs::u8path(actual), currentHost(), protect);
    return open(name, path, folder);
  }

  FileResult openFile(const DualString& name, FileOpening how,
                      std::unique_ptr<OpenFile>* file) override {
    file->reset();
    const char* step = "open";
    const DualString path = entryPath(name);
    if (auto injected = owner_.countCall(step, path); !injected) return injected;
    if (!isEntryName(name)) return FileResult::failure(step, path, os_error::kInvalidName);
    const std::string actual = actualName(name);
    const fs::path host = currentHost() / fs::u8path(actual);
    if (owner_.refusedOpens_.count(host) != 0) {
      return FileResult::failure(step, path, os_error::kAccessDenied);
    }
    const Entry entry = entryOf(actual);
    if (entry.link) return FileResult::failure(step, path, os_error::kStoppedOnLink);
    if (entry.directory) return FileResult::failure(step, path, os_error::kAccessDenied);
    if (!entry.exists && how != FileOpening::kWriteNew) {
      return FileResult::failure(step, path, os_error::kFileNotFound);
    }
    if (entry.readOnly && how != FileOpening::kRead) {
      return FileResult::failure(step, path, os_error::kAccessDenied);
    }
    if (entry.exists && !owner_.mayOpenBesideOwn(host, how != FileOpening::kRead)) {
      return FileResult::failure(step, path, os_error::kSharingViolation);
    }
    // Emptied or made: until a flush, a power loss may leave it so, or take what is written.
    if (how == FileOpening::kWriteNew) owner_.beforeChange(host, !entry.exists);
#ifndef _WIN32
    int flags = O_CLOEXEC | O_NOFOLLOW;
    if (how == FileOpening::kRead) {
      flags |= O_RDONLY;
    } else {
      flags |= O_RDWR | O_DSYNC | (how == FileOpening::kWriteNew ? O_CREAT | O_TRUNC : 0);
    }
    const int descriptor = ::openat(descriptor_, actual.c_str(), flags, 0666);
#else
    int flags = _O_BINARY | (how == FileOpening::kRead ? _O_RDONLY : _O_RDWR);
    if (how == FileOpening::kWriteNew) flags |= _O_CREAT | _O_TRUNC;
    const int descriptor = _wopen(host.c_str(), flags, _S_IREAD | _S_IWRITE);
#endif
    if (descriptor < 0) return FileResult::failure(step, path, windowsCode(errno));
    if (!entry.exists) owner_.madeByProgram(host, currentHost(), false);
    *file = std::make_unique<HostOpenFile>(owner_, descriptor, path, host,
                                           how != FileOpening::kRead);
    return {};
  }

  FileResult deleteEntry(const DualString& name) override {
    const char* step = "delete";
#ifndef _WIN32
    // What a tree's deletion meets most, in the fewest calls: an entry under its own name, no
    // fault armed, no file held open (by another program or this one), no rights to forget and
    // no unflushed bytes kept. unlinkat takes a file or a link as it is, and refuses a folder
    // (EISDIR), which goes as a folder.
    const bool counted = owner_.countsOnly(step);
    if (counted && isEntryName(name) && owner_.heldOpen_.empty() && owner_.rights_.empty() &&
        owner_.keepsNoOwnFiles()) {
      const std::string text = name.toUtf8();
      if (::unlinkat(descriptor_, text.c_str(), 0) == 0) return {};
      if (errno == EISDIR && ::unlinkat(descriptor_, text.c_str(), AT_REMOVEDIR) == 0) return {};
      const int error = errno;
      if (error != ENOENT) {
        return FileResult::failure(step, entryPath(name),
                                   error == ENOTEMPTY || error == EEXIST ? os_error::kDirNotEmpty
                                                                         : windowsCode(error));
      }
    }
#else
    const bool counted = false;
#endif
    const DualString path = entryPath(name);
    if (!counted) {
      if (auto injected = owner_.countCall(step, path); !injected) return injected;
    }
    if (!isEntryName(name)) return FileResult::failure(step, path, os_error::kInvalidName);
    const std::string actual = actualName(name);
    const fs::path host = currentHost() / fs::u8path(actual);
    const Entry entry = entryOf(actual);
    if (!entry.exists) return FileResult::failure(step, path, os_error::kFileNotFound);
    const bool folder = entry.directory && !entry.link;
    if (!folder && (owner_.heldOpen_.count(host) != 0 || owner_.isOwnOpen(host))) {
      return FileResult::failure(step, path, os_error::kSharingViolation);
    }
#ifndef _WIN32
    if (::unlinkat(descriptor_, actual.c_str(), folder ? AT_REMOVEDIR : 0) != 0) {
      const int error = errno;
      return FileResult::failure(step, path,
                                 error == ENOTEMPTY || error == EEXIST ? os_error::kDirNotEmpty
                                                                       : windowsCode(error));
    }
#else
    std::error_code error;
    if (folder && !fs::is_empty(host, error)) {
      return FileResult::failure(step, path, os_error::kDirNotEmpty);
    }
    if (!folder && entry.readOnly) setReadOnlyBits(host, false);
    if (!fs::remove(host, error)) return FileResult::failure(step, path, os_error::kAccessDenied);
#endif
    owner_.forgetRights(host);
    owner_.gone(host);
    return {};
  }

  FileResult renameEntry(const DualString& name, const DualString& newName) override {
    const char* step = "rename";
    const DualString path = entryPath(name);
    if (auto injected = owner_.countCall(step, path); !injected) return injected;
    if (!isEntryName(name) || !isEntryName(newName)) {
      return FileResult::failure(step, path, os_error::kInvalidName);
    }
    const std::string from = actualName(name);
    const std::string to = actualName(newName);
    if (entryOf(to).exists) return FileResult::failure(step, entryPath(newName), os_error::kAlreadyExists);
    // As on Windows, a file another program holds without sharing it for deletion keeps its
    // name too.
    const fs::path fromHost = currentHost() / fs::u8path(from);
    if (owner_.heldOpen_.count(fromHost) != 0 || owner_.isOwnOpen(fromHost)) {
      return FileResult::failure(step, path, os_error::kSharingViolation);
    }
#ifndef _WIN32
    if (::renameat2(descriptor_, from.c_str(), descriptor_, to.c_str(), RENAME_NOREPLACE) != 0) {
      return FileResult::failure(step, path, windowsCode(errno));
    }
#else
    std::error_code error;
    fs::rename(host_ / fs::u8path(from), host_ / fs::u8path(to), error);
    if (error) return FileResult::failure(step, path, os_error::kAccessDenied);
#endif
    owner_.moveRights(currentHost() / fs::u8path(from), currentHost() / fs::u8path(to));
    owner_.renamed(currentHost() / fs::u8path(from), currentHost() / fs::u8path(to));
    return {};
  }

  FileResult deleteSelf() override {
    const char* step = "delete folder";
    if (auto injected = owner_.countCall(step, path_); !injected) return injected;
    const fs::path host = currentHost();
#ifndef _WIN32
    // The name in the parent must still be this folder: what stands there now is not ours.
    struct stat own;
    struct stat there;
    if (parentDescriptor_ < 0 || ::fstat(descriptor_, &own) != 0 ||
        ::fstatat(parentDescriptor_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        own.st_ino != there.st_ino || own.st_dev != there.st_dev) {
      return FileResult::failure(step, path_, os_error::kFileNotFound);
    }
    if (::unlinkat(parentDescriptor_, name_.c_str(), AT_REMOVEDIR) != 0) {
      const int error = errno;
      return FileResult::failure(step, path_,
                                 error == ENOTEMPTY || error == EEXIST ? os_error::kDirNotEmpty
                                                                       : windowsCode(error));
    }
#else
    std::error_code error;
    if (!fs::is_empty(host, error)) return FileResult::failure(step, path_, os_error::kDirNotEmpty);
    if (!fs::remove(host, error)) return FileResult::failure(step, path_, os_error::kAccessDenied);
#endif
    owner_.forgetRights(host);
    return {};
  }

 private:
  DualString entryPath(const DualString& name) const {
    DualString path = path_;
    if (path.isEmpty() || path.wide()[path.length() - 1] != u'\\') path.appendChar(u'\\');
    return path + name;
  }

  // Where the folder is now: a folder moved after it was opened is looked for where it went.
  fs::path currentHost() const {
#ifndef _WIN32
    char buffer[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor_);
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n > 0) return fs::path(std::string(buffer, static_cast<size_t>(n)));
#endif
    return host_;
  }

  // What the entry is, without following it.
  Entry entryOf(const std::string& actual) const {
#ifndef _WIN32
    Entry entry;
    struct stat own;
    if (::fstatat(descriptor_, actual.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) return entry;
    entry.exists = true;
    entry.link = S_ISLNK(own.st_mode);
    struct stat target;
    entry.directory = entry.link ? ::fstatat(descriptor_, actual.c_str(), &target, 0) == 0 &&
                                       S_ISDIR(target.st_mode)
                                 : S_ISDIR(own.st_mode);
    entry.readOnly = !entry.link && (own.st_mode & S_IWUSR) == 0;
    return entry;
#else
    return lookUp(host_ / fs::u8path(actual));
#endif
  }

  // The name as it stands in the folder, whatever its ASCII case; the name as given when no
  // entry has it.
  std::string actualName(const DualString& name) const {
    const std::string wanted = name.toUtf8();
#ifndef _WIN32
    struct stat own;
    if (::fstatat(descriptor_, wanted.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0) return wanted;
    const int copy = ::dup(descriptor_);
    DIR* listing = copy < 0 ? nullptr : ::fdopendir(copy);
    if (listing == nullptr) {
      if (copy >= 0) ::close(copy);
      return wanted;
    }
    ::rewinddir(listing);
    std::string found = wanted;
    const std::string upper = upperAscii(wanted);
    while (const dirent* entry = ::readdir(listing)) {
      if (upperAscii(entry->d_name) == upper) {
        found = entry->d_name;
        break;
      }
    }
    ::closedir(listing);
    return found;
#else
    return wanted;
#endif
  }

  FileResult open(const DualString& name, const DualString& path,
                  std::unique_ptr<OpenFolder>* folder) {
    const char* step = "open folder";
    const std::string actual = actualName(name);
    const Entry entry = entryOf(actual);
    if (!entry.exists) return FileResult::failure(step, path, os_error::kFileNotFound);
    if (entry.link) return FileResult::failure(step, path, os_error::kStoppedOnLink);
    if (!entry.directory) return FileResult::failure(step, path, os_error::kDirectoryInvalid);
#ifndef _WIN32
    const int descriptor =
        ::openat(descriptor_, actual.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
      // Swapped for a link or a file since it was looked at.
      return FileResult::failure(step, path, errno == ELOOP || errno == ENOTDIR
                                                 ? os_error::kStoppedOnLink
                                                 : windowsCode(errno));
    }
    const int parent = ::dup(descriptor_);
#else
    const int descriptor = -1;
    const int parent = -1;
#endif
    *folder = std::make_unique<HostOpenFolder>(owner_, path, currentHost() / fs::u8path(actual), descriptor,
                                               parent, actual);
    return {};
  }

  HostFileSystem& owner_;
  DualString path_;        // the Windows path it was opened by: its entries' paths start with it
  fs::path host_;          // where it was when it was opened
  int descriptor_;         // the folder (Linux); -1 in the Windows build
  int parentDescriptor_;   // the folder that held it then (Linux); -1 for none
  std::string name_;       // its name there
};

FileResult HostFileSystem::openFolder(const DualString& path, std::unique_ptr<OpenFolder>* folder) {
  folder->reset();
  const char* step = "open folder";
  fs::path host;
  if (auto result = resolve(step, path, &host); !result) return result;
  const Entry entry = lookUp(host);
  if (!entry.exists) return FileResult::failure(step, path, missingCode(host));
  if (entry.link) return FileResult::failure(step, path, os_error::kStoppedOnLink);
  if (!entry.directory) return FileResult::failure(step, path, os_error::kDirectoryInvalid);
  int descriptor = -1;
  int parent = -1;
#ifndef _WIN32
  // The folder above is reached as the system resolves a path; the folder itself is not
  // followed when it has become a link meanwhile.
  const fs::path above = host.parent_path();
  parent = ::open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return FileResult::failure(step, path, windowsCode(errno));
  descriptor = ::openat(parent, host.filename().c_str(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    const int error = errno;
    ::close(parent);
    return FileResult::failure(step, path, error == ELOOP || error == ENOTDIR
                                               ? os_error::kStoppedOnLink
                                               : windowsCode(error));
  }
#endif
  *folder = std::make_unique<HostOpenFolder>(*this, path, host, descriptor, parent,
                                             host.filename().u8string());
  return {};
}

bool HostFileSystem::security(const DualString& path, Security* security, bool* isLink) {
  fs::path host;
  if (!resolve("read rights", path, &host)) return false;
  const Entry entry = lookUp(host);
  if (!entry.exists) return false;
  *isLink = entry.link;
  *security = securityOf(rightsAt(host));
  return true;
}

// --- An account without administrator rights.

bool UserActions::mayAddTo(const fs::path& folder) const {
  const HostRights rights = files_.rightsAt(folder);
  return rights.owner == user_ || (rights.self & others::kAdd) != 0;
}

bool UserActions::mayChange(const fs::path& entry) const {
  const HostRights own = files_.rightsAt(entry);
  const HostRights folder = files_.rightsAt(entry.parent_path());
  return own.owner == user_ || (own.self & others::kChange) != 0 || folder.owner == user_ ||
         (folder.self & others::kRemoveEntries) != 0;
}

bool UserActions::makeFolder(const DualString& path) {
  const fs::path host = files_.hostPath(path);
  std::error_code error;
  if (host.empty() || !mayAddTo(host.parent_path()) || !fs::create_directory(host, error)) {
    return false;
  }
  files_.rights_[host.u8string()] = HostRights{user_, others::kAll, others::kAll};
  return true;
}

bool UserActions::writeFile(const DualString& path, const std::string& bytes) {
  const fs::path host = files_.hostPath(path);
  const Entry entry = lookUp(host);
  if (host.empty() || entry.directory || entry.readOnly ||
      (entry.exists ? !mayChange(host) : !mayAddTo(host.parent_path()))) {
    return false;
  }
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!entry.exists) files_.rights_[host.u8string()] = HostRights{user_, others::kAll, 0};
  return static_cast<bool>(out);
}

bool UserActions::makeLink(const DualString& link, const DualString& target) {
  const fs::path host = files_.hostPath(link);
  const fs::path to = files_.hostPath(target);
  std::error_code error;
  if (host.empty() || to.empty() || !mayAddTo(host.parent_path())) return false;
  if (fs::is_directory(to, error)) {
    fs::create_directory_symlink(to, host, error);
  } else {
    fs::create_symlink(to, host, error);
  }
  if (error) return false;
  files_.rights_[host.u8string()] = HostRights{user_, others::kAll, 0};
  return true;
}

bool UserActions::rename(const DualString& from, const DualString& to) {
  const fs::path source = files_.hostPath(from);
  const fs::path target = files_.hostPath(to);
  std::error_code error;
  if (source.empty() || target.empty() || !lookUp(source).exists || lookUp(target).exists ||
      !mayChange(source) || !mayAddTo(target.parent_path())) {
    return false;
  }
  fs::rename(source, target, error);
  if (error) return false;
  files_.moveRights(source, target);
  return true;
}

bool UserActions::remove(const DualString& path) {
  const fs::path host = files_.hostPath(path);
  std::error_code error;
  if (host.empty() || !lookUp(host).exists || !mayChange(host) || !fs::remove(host, error)) {
    return false;
  }
  files_.forgetRights(host);
  return true;
}

}  // namespace platform::host
