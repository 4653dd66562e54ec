#include "platform/host/host_file_system.h"

#include <fcntl.h>
#include <algorithm>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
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

}  // namespace

// An open file of the sandbox: a descriptor opened for write-through where the host has it;
// flush is a real sync to the disk.
class HostOpenFile : public OpenFile {
 public:
  HostOpenFile(HostFileSystem& owner, int descriptor, DualString path)
      : owner_(owner), descriptor_(descriptor), path_(std::move(path)) {}
  ~HostOpenFile() override {
    if (descriptor_ >= 0) closeDescriptor(descriptor_);
  }

  FileResult write(const void* data, uint32_t length, uint32_t* written) override {
    *written = 0;
    if (auto injected = owner_.countCall("write", path_); !injected) return injected;
    if (descriptor_ < 0) return FileResult::failure("write", path_, os_error::kInvalidParameter);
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
    while (*read < length) {
      const long long n = readDescriptor(descriptor_, bytes + *read, length - *read);
      if (n < 0) {
        if (errno == EINTR) continue;
        return FileResult::failure("read", path_, windowsCode(errno));
      }
      if (n == 0) break;  // the end of the file
      *read += static_cast<uint32_t>(n);
    }
    owner_.changeRead(bytes, read);
    return {};
  }

  FileResult setEndOfFile() override {
    if (auto injected = owner_.countCall("set end of file", path_); !injected) return injected;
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

std::string HostFileSystem::sandboxRelative(const DualString& path) const {
  std::string text = path.toUtf8();
  if (!text.empty() && (text[0] == '\\' || text[0] == '/') &&
      (text.size() == 1 || (text[1] != '\\' && text[1] != '/'))) {
    text = "c:" + text;  // the root of the current drive
  }
  if (text.size() < 2 || text[1] != ':' || !std::isalpha(static_cast<unsigned char>(text[0]))) {
    return {};
  }
  // Joined as text: every deletion of a large tree comes through here.
  std::string relative(1, static_cast<char>(std::tolower(text[0])));
  std::string part;
  for (size_t i = 2; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\\' || text[i] == '/') {
      if (part == "..") return {};  // the sandbox has no way out
      if (!part.empty() && part != ".") {
        relative += static_cast<char>(fs::path::preferred_separator);
        relative += part;
      }
      part.clear();
    } else {
      part += text[i];
    }
  }
  return relative;
}

fs::path HostFileSystem::hostPath(const DualString& path) const {
  const std::string relative = sandboxRelative(path);
  return relative.empty() ? fs::path() : sandbox_ / fs::u8path(relative);
}

FileResult HostFileSystem::countCall(const char* step, const DualString& path) {
  const std::lock_guard<std::mutex> lock(faults_);
  ++calls_;
  ++callsByStep_[step];
  if (callsUntilCrash_ > 0 && --callsUntilCrash_ == 0) throw Crash{step};
  if (callsUntilFailure_ > 0 && (failedStep_.empty() || failedStep_ == step) &&
      --callsUntilFailure_ == 0) {
    injected_ = FileResult::failure(step, path, injectedCode_);
    return injected_;
  }
  return {};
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

FileResult HostFileSystem::createDirectory(const DualString& path) {
  const char* step = "create folder";
  fs::path host;
  if (auto result = resolve(step, path, &host); !result) return result;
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

FileResult HostFileSystem::protectFolder(const DualString& path) {
  fs::path host;
  if (auto result = resolve("protect folder", path, &host); !result) return result;
  if (!fs::is_directory(host)) return FileResult::failure("protect folder", path, os_error::kFileNotFound);
  protected_.insert(host);
  return {};
}

FileResult HostFileSystem::removeDirectory(const DualString& path) {
  const char* step = "remove folder";
  fs::path host;
  if (auto result = resolve(step, path, &host); !result) return result;
#ifndef _WIN32
  // One call for what a tree's deletion meets: an empty folder, or one that is not. A link,
  // a file or nothing at all is told apart below.
  if (::rmdir(host.c_str()) == 0) return {};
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
  if (heldOpen_.count(host) != 0)
    return FileResult::failure(step, path, os_error::kSharingViolation);
  std::error_code error;
  if (!fs::remove(host, error)) {
    return FileResult::failure(step, path,
                               error ? windowsCode(error.value()) : os_error::kFileNotFound);
  }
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
  if (!heldOpen_.empty() && heldOpen_.count(host) != 0 && lookUp(host).exists) {
    return FileResult::failure(step, path, os_error::kSharingViolation);
  }
  // unlink removes a link as a link and refuses a folder (EISDIR: access denied, as Windows
  // answers); the read-only attribute is the only check of deleteFile this one leaves out.
  if (::unlink(host.c_str()) != 0) {
    const int error = errno;
    return FileResult::failure(step, path, error == ENOENT ? missingCode(host) : windowsCode(error));
  }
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
  const int descriptor = openDescriptor(host);
  if (descriptor < 0) return FileResult::failure(step, path, windowsCode(errno));
  *file = std::make_unique<HostOpenFile>(*this, descriptor, path);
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
  }
  if (!lookUp(target.parent_path()).directory) {
    return FileResult::failure(step, to, os_error::kPathNotFound);
  }
  std::error_code error;
  // Replaced by removing first: not every C++ library on Windows overwrites in copy_file.
  if (existing.exists) fs::remove(target, error);
  if (!error) fs::copy_file(source, target, error);
  if (error) return FileResult::failure(step, to, windowsCode(error.value()));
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
  const auto root = fs::weakly_canonical(sandbox_, error);
  const auto resolved = fs::weakly_canonical(host, error);
  if (error) return DualString(u"");
  // Back to a Windows path: the first folder below the sandbox is the drive.
  const auto relative = resolved.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return DualString(u"");
  std::string text;
  for (const auto& part : relative) {
    if (text.empty()) {
      text = part.u8string() + ":";
    } else {
      text += "\\" + part.u8string();
    }
  }
  if (text.size() == 2) text += "\\";
  return DualString::fromUtf8(text.c_str());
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

}  // namespace platform::host
