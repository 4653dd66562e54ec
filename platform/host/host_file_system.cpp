// The sandbox's operations by Windows path: folders, files and their attributes, copies,
// listings. Paths, rights, faults and folders held open have files of their own (host_*.cpp).
#include "platform/host/host_file_system.h"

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

namespace fs = std::filesystem;

// A path without attributes answers false; a link to a folder answers true, since lookUp looks
// through links for the folder bit.
bool HostFileSystem::isDirectory(const DualString& path) {
  const uint32_t bits = attributes(path);
  return bits != file_attribute::kInvalid && (bits & file_attribute::kDirectory) != 0;
}

// Builds the bits from lookUp. A link to a folder carries both the link and the folder bit; a link
// whose target is missing still exists and carries only the link bit.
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
  // lookUp does not follow a link to decide existence, so a link without a target also blocks the
  // name.
  if (lookUp(host).exists) return FileResult::failure(step, path, os_error::kAlreadyExists);
  // Checked ahead because the host would report ENOENT, which windowsCode turns into a missing
  // file instead of a missing path.
  if (!lookUp(host.parent_path()).directory) {
    return FileResult::failure(step, path, os_error::kPathNotFound);
  }
  std::error_code error;
  // create_directory returns false without an error when the folder is already there, made by
  // someone else since the check above.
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

// Differs from createDirectory only in the last argument of madeByProgram.
FileResult HostFileSystem::createProtectedDirectory(const DualString& path) {
  const char* step = "create folder";
  fs::path host;
  if (auto result = resolve(step, path, &host); !result) return result;
  FileResult made = makeFolder(step, path, host);
  if (made) madeByProgram(host, host.parent_path(), true);
  return made;
}

// Outside Windows rmdir settles the common cases, and only a missing path or one that is no real
// folder falls through; on Windows the checks below decide everything.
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
  // ENOTDIR covers a file and also a link to a folder, which rmdir refuses but which can be
  // removed below.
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

// Checks for missing, denied and in use, in that order, and then removes. A POSIX host would
// delete a read-only or open file without complaint, so the Windows refusals have to be made here.
FileResult HostFileSystem::deleteFile(const DualString& path) {
  const char* step = "delete file";
  fs::path host;
  if (auto result = resolve(step, path, &host); !result) return result;
  const Entry entry = lookUp(host);
  if (!entry.exists) return FileResult::failure(step, path, missingCode(host));
  // A link to a folder may be deleted here like a file, and lookUp never marks a link read-only,
  // whatever its target.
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
  // This method does not go through resolve, so it counts the call itself; injected failures and
  // crashes still apply.
  if (auto injected = countCall(step, path); !injected) return injected;
  // The path as text, not as a path object: one of these per file of a tree.
  const std::string relative = sandboxRelative(path);
  if (relative.empty()) return FileResult::failure(step, path, os_error::kPathNotFound);
  const std::string host = sandbox_.native() + "/" + relative;
  // The held and own-open checks come first, so lookUp runs only when one of them matches. A held
  // path with nothing there goes on to unlink and is reported as missing.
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

// Clears only the read-only state, by giving the owner write permission back; the bits of the
// group and of others stay as they are.
FileResult HostFileSystem::setNormalAttributes(const DualString& path) {
  const char* step = "set attributes";
  fs::path host;
  if (auto result = resolve(step, path, &host); !result) return result;
  if (!lookUp(host).exists) return FileResult::failure(step, path, missingCode(host));
  if (!setReadOnlyBits(host, false))
    return FileResult::failure(step, path, os_error::kAccessDenied);
  return {};
}

// Opens an existing file or creates a missing one. Refusals that can be known from the path come
// before openDescriptor, since that call creates the file; what needs an open descriptor is
// checked after it.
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
  if (entry.link) return FileResult::failure(step, path, os_error::kStoppedOnLink);
  // Read-only is tested here because a privileged POSIX user could open such a file for writing.
  // For a missing file all of lookUp's flags are false, so it passes.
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
  // Judged by the descriptor, so the answer is about the file that was opened, even if the name
  // changed since lookUp. Outside Windows a file with a second hard link is refused too. No object
  // owns the descriptor yet, so it is closed by hand.
  if (!isPlainFileWithOneName(descriptor)) {
    closeDescriptor(descriptor);
    return FileResult::failure(step, path, os_error::kAccessDenied);
  }
  // entry dates from before the open, so a false exists means that the open created the file.
  if (!entry.exists) madeByProgram(host, host.parent_path(), false);
  if (!entry.exists) beforeChange(host, true);
  *file = std::make_unique<HostOpenFile>(*this, descriptor, path, host, true);
  return {};
}

// Read-only files and links to files can be read; folders and paths in refusedOpens_ are denied.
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
    // Taken before closeDescriptor, which may change errno.
    const uint32_t code = windowsCode(errno);
    closeDescriptor(descriptor);
    return FileResult::failure(step, path, code);
  }
  adviseSequential(descriptor);
  *file = std::make_unique<HostReadOnlyFile>(*this, descriptor, static_cast<uint64_t>(size), path);
  return {};
}

// A figure set with setFreeSpace comes first, without a look at the drive's folder; otherwise the
// disk under the sandbox answers.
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

// Checks the source, then the target, then replaces the target. Each failure names the path it
// concerns: from for the source, to for the target and for the copying itself.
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
    // Decided first, so with failIfExists an existing folder or read-only target also gives
    // kFileExists.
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
  // A failed removal skips the copy; copy_file would otherwise replace that error with its own
  // result.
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

// Makes missing parents too. No error_code is passed, so a failure is thrown as a
// filesystem_error; an existing folder is no failure.
void HostFileSystem::makeDirectories(const DualString& path) {
  fs::create_directories(hostPath(path));
}

void HostFileSystem::setReadOnly(const DualString& path, bool readOnly) {
  setReadOnlyBits(hostPath(path), readOnly);
}

// Passes the entries to visit in the host's order, which is not sorted, until visit returns false.
// Stopping early still gives true; false means that the folder has no host path or could not be
// opened.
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

// Only notes the path; the file stays where it is. The Windows path is kept as UTF-8 text, and a
// path given twice is noted twice.
bool HostFileSystem::deleteAtRestart(const DualString& path) {
  if (!countCall("delete at restart", path)) return false;
  deletedAtRestart_.push_back(path.toUtf8());
  return true;
}

// Looks only at paths in heldOpen_ where something exists; a path known only to isOwnOpen is not
// reported, though deleteFile refuses both.
bool HostFileSystem::isInUse(const DualString& path) {
  fs::path host;
  if (!resolve("in use", path, &host)) return false;
  return heldOpen_.count(host) != 0 && lookUp(host).exists;
}

}  // namespace platform::host
