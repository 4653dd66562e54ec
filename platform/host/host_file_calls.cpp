// The host's descriptor and attribute calls under the sandbox, and the Windows error codes of
// their errors.
#include "platform/host/host_file_system_parts.h"

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cerrno>
#include <string>

namespace platform::host {

#ifdef _WIN32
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
// The C run time counts no second names.
bool isPlainFileWithOneName(int d) {
  struct _stat64 status;
  return _fstat64(d, &status) == 0 && (status.st_mode & _S_IFREG) != 0;
}
#else
int openDescriptor(const fs::path& p) {
  // O_DSYNC is the nearest the host has to write-through; a link is not followed.
  return ::open(p.c_str(), O_RDWR | O_CREAT | O_DSYNC | O_CLOEXEC | O_NOFOLLOW, 0666);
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
bool isPlainFileWithOneName(int d) {
  struct stat status;
  return ::fstat(d, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1;
}
#endif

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
    case ELOOP:
      return os_error::kStoppedOnLink;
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

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::string upperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace platform::host
