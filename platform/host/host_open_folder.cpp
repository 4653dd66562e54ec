// Folders held open: every entry reached relative to its folder, never through a link.
#include "platform/host/host_file_system_parts.h"

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <string>
#include <vector>

namespace platform::host {

namespace fs = std::filesystem;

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
    if (entry.exists && how == FileOpening::kCreateNew) {
      return FileResult::failure(step, path, os_error::kAlreadyExists);
    }
    if (entry.link) return FileResult::failure(step, path, os_error::kStoppedOnLink);
    if (entry.directory) return FileResult::failure(step, path, os_error::kAccessDenied);
    if (!entry.exists && how != FileOpening::kWriteNew && how != FileOpening::kCreateNew) {
      return FileResult::failure(step, path, os_error::kFileNotFound);
    }
    if (entry.readOnly && how != FileOpening::kRead) {
      return FileResult::failure(step, path, os_error::kAccessDenied);
    }
    if (entry.exists && !owner_.mayOpenBesideOwn(host, how != FileOpening::kRead)) {
      return FileResult::failure(step, path, os_error::kSharingViolation);
    }
    // Emptied or made: until a flush, a power loss may leave it so, or take what is written.
    if (how == FileOpening::kWriteNew || how == FileOpening::kCreateNew) {
      owner_.beforeChange(host, !entry.exists);
    }
#ifndef _WIN32
    int flags = O_CLOEXEC | O_NOFOLLOW;
    if (how == FileOpening::kRead) {
      flags |= O_RDONLY;
    } else {
      flags |= O_RDWR | O_DSYNC;
      if (how == FileOpening::kWriteNew) flags |= O_CREAT | O_TRUNC;
      if (how == FileOpening::kCreateNew) flags |= O_CREAT | O_EXCL;
    }
    const int descriptor = ::openat(descriptor_, actual.c_str(), flags, 0666);
#else
    int flags = _O_BINARY | (how == FileOpening::kRead ? _O_RDONLY : _O_RDWR);
    if (how == FileOpening::kWriteNew) flags |= _O_CREAT | _O_TRUNC;
    if (how == FileOpening::kCreateNew) flags |= _O_CREAT | _O_EXCL;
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

}  // namespace platform::host
