#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/dual_string.h"

namespace platform {

// Windows error codes the host implementation maps its errors onto, and that the logic and
// the tests name. The Win32 implementation passes GetLastError() through unchanged.
namespace os_error {
constexpr uint32_t kFileNotFound = 2;   // ERROR_FILE_NOT_FOUND
constexpr uint32_t kPathNotFound = 3;   // ERROR_PATH_NOT_FOUND
constexpr uint32_t kAccessDenied = 5;   // ERROR_ACCESS_DENIED
constexpr uint32_t kWriteProtect = 19;  // ERROR_WRITE_PROTECT
constexpr uint32_t kGeneralFailure = 31;     // ERROR_GEN_FAILURE
constexpr uint32_t kSharingViolation = 32;   // ERROR_SHARING_VIOLATION: in use elsewhere
constexpr uint32_t kHandleEof = 38;          // ERROR_HANDLE_EOF
constexpr uint32_t kFileExists = 80;         // ERROR_FILE_EXISTS
constexpr uint32_t kInvalidParameter = 87;   // ERROR_INVALID_PARAMETER
constexpr uint32_t kInvalidName = 123;       // ERROR_INVALID_NAME: a form the call does not take
constexpr uint32_t kDiskFull = 112;          // ERROR_DISK_FULL
constexpr uint32_t kNegativeSeek = 131;      // ERROR_NEGATIVE_SEEK
constexpr uint32_t kDirNotEmpty = 145;       // ERROR_DIR_NOT_EMPTY
constexpr uint32_t kAlreadyExists = 183;     // ERROR_ALREADY_EXISTS
constexpr uint32_t kDirectoryInvalid = 267;  // ERROR_DIRECTORY: not a folder
constexpr uint32_t kStoppedOnLink = 681;     // ERROR_STOPPED_ON_SYMLINK: a link, not followed
constexpr uint32_t kIoDevice = 1117;         // ERROR_IO_DEVICE
}  // namespace os_error

// The outcome of one file or shell operation: success, or the step that failed, the path it
// worked on and the operating system's error code (a Windows error code, or an HRESULT for
// the shell's link object). The dialog shown for a failure may say less; tests see it all.
class FileResult {
 public:
  FileResult() = default;  // success
  static FileResult failure(const char* step, const DualString& path, uint32_t code) {
    FileResult result;
    result.step_ = step;
    result.path_ = path;
    result.code_ = code;
    return result;
  }

  bool ok() const { return step_ == nullptr; }
  explicit operator bool() const { return ok(); }
  const char* step() const { return step_ ? step_ : ""; }
  const DualString& path() const { return path_; }
  uint32_t code() const { return code_; }

 private:
  const char* step_ = nullptr;  // null on success
  DualString path_;
  uint32_t code_ = 0;
};

// File attribute bits, numbered as Windows numbers them.
namespace file_attribute {
constexpr uint32_t kReadOnly = 0x1;
constexpr uint32_t kHidden = 0x2;
constexpr uint32_t kDirectory = 0x10;
constexpr uint32_t kArchive = 0x20;
constexpr uint32_t kNormal = 0x80;
constexpr uint32_t kReparsePoint = 0x400;
// What attributes() answers for a path that names nothing or cannot be read.
constexpr uint32_t kInvalid = 0xFFFFFFFF;
}  // namespace file_attribute

// One entry of a folder listing.
struct DirectoryEntry {
  DualString name;
  bool isDirectory;
  bool isReparsePoint;  // a junction, symbolic link or mount point
};

// A second way into an open file that reads what the disk itself holds, past the system's
// cache: what checks written data once they were made durable. Reads go straight to the
// device, in whole sectors into a buffer of its own, so it takes any offset and length.
// Closed when destroyed.
class DiskReader {
 public:
  virtual ~DiskReader() = default;

  // Reads up to `length` bytes at `offset` from the disk; `*bytes` points at them (in the
  // reader's buffer, valid until its next read) and `*read` gets their number, fewer at the
  // end of the file.
  virtual FileResult read(uint64_t offset, uint32_t length, const uint8_t** bytes,
                          uint32_t* read) = 0;
};

// A file opened for reading and writing with write-through. Closed when destroyed; close()
// closes it earlier and reports the outcome. Positions and lengths are those of one block.
class OpenFile {
 public:
  virtual ~OpenFile() = default;

  // A reader of this file's bytes as the disk holds them (see DiskReader): a second handle on
  // the same file, not the file opened again by its path where the system can help it. One
  // that cannot tell the disk from its cache has none.
  virtual FileResult openDiskReader(std::unique_ptr<DiskReader>* reader) {
    reader->reset();
    return FileResult::failure("open to read back", DualString(u""), os_error::kInvalidParameter);
  }

  // Writes at the current position; `written` gets the bytes actually written.
  virtual FileResult write(const void* data, uint32_t length, uint32_t* written) = 0;
  // Makes the written data durable on the disk.
  virtual FileResult flush() = 0;
  // Moves the current position back by `length` bytes.
  virtual FileResult moveBack(uint32_t length) = 0;
  // Reads at the current position; `read` gets the bytes actually read (fewer at the end).
  virtual FileResult read(void* data, uint32_t length, uint32_t* read) = 0;
  // Ends the file at the current position (drops whatever lay beyond it).
  virtual FileResult setEndOfFile() = 0;
  virtual FileResult close() = 0;
};

// What accounts other than the administrators and the system may do to a file or folder, as
// far as the elevated programs' trust goes: a place they read a journal from or start a program
// from must be out of every other account's reach, and so must every folder on the way to it.
struct Security {
  bool ownerTrusted = true;             // owned by the administrators, the system or its installer
  bool othersMayAdd = false;            // another account may make files or folders in it
  bool othersMayChange = false;         // another may write, delete or rename it or change its rights
  bool othersMayRemoveEntries = false;  // another may delete or rename any entry of it
  bool entriesInheritOthersRights = false;  // what is made in it lets another account change it

  // Fit to hold what an administrator later reads or runs: nobody else can add anything to
  // it, or change or take away what is there.
  bool keepsOthersOut() const {
    return ownerTrusted && !othersMayAdd && !othersMayChange && !othersMayRemoveEntries &&
           !entriesInheritOthersRights;
  }
  // Fit to lie on the way to such a place: nobody else can rename, replace or remove it or
  // any of its entries (a new entry beside them changes nothing on the way).
  bool holdsItsEntries() const {
    return ownerTrusted && !othersMayChange && !othersMayRemoveEntries;
  }
};

// How OpenFolder::openFile opens a file of the folder; every way refuses a link or a folder.
enum class FileOpening {
  kRead,           // an existing file, for reading only
  kWriteNew,       // for reading and writing with write-through; made, or emptied when it exists
  kWriteExisting,  // an existing file as it is, for reading and writing with write-through
  // For reading and writing with write-through, made by this call: whatever has the name (a
  // file, a second name of one, a link) is left alone and the call fails with kAlreadyExists.
  kCreateNew,
};

// A folder held open by its handle: whatever is done through it happens in this folder, wherever
// its path leads meanwhile, and each entry is opened relative to it without following a link.
// This is how the elevated programs work in places another account may change between two of
// their calls. Closed when destroyed.
class OpenFolder {
 public:
  virtual ~OpenFolder() = default;

  // The folder's path as the system resolves it now, every link and short name followed; empty
  // when the system cannot tell.
  virtual DualString finalPath() = 0;
  // Who may change the folder; false when its rights cannot be read.
  virtual bool security(Security* security) = 0;
  // Calls `visit` for each entry ("." and ".." left out) until it returns false; links are
  // reported as reparse points. False when the folder cannot be listed.
  virtual bool list(const std::function<bool(const DirectoryEntry&)>& visit) = 0;
  // Opens the sub-folder `name`. A link there is not followed (kStoppedOnLink), nor is a file
  // opened (kDirectoryInvalid).
  virtual FileResult openFolder(const DualString& name, std::unique_ptr<OpenFolder>* folder) = 0;
  // Makes the sub-folder `name` and opens it; with `protect`, its rights are those of Program
  // Files from the creating call on (administrators and the system change it, users read and
  // run), not what it would inherit. Fails when the name exists.
  virtual FileResult createFolder(const DualString& name, bool protect,
                                  std::unique_ptr<OpenFolder>* folder) = 0;
  // Opens the plain file `name`; a link or a folder there is refused (kStoppedOnLink,
  // kAccessDenied).
  virtual FileResult openFile(const DualString& name, FileOpening how,
                              std::unique_ptr<OpenFile>* file) = 0;
  // Deletes the entry `name` as it is at that moment, through a handle of its own: a file
  // whatever its attributes, an empty folder, or a link as a link (its target is not touched).
  virtual FileResult deleteEntry(const DualString& name) = 0;
  // Gives the entry `name` a new name in this folder; fails when that name exists.
  virtual FileResult renameEntry(const DualString& name, const DualString& newName) = 0;
  // Deletes this folder, which must be empty, through its own handle.
  virtual FileResult deleteSelf() = 0;
};

// A file opened for reading only, read from its first byte to its last: nothing about the
// file changes by reading it. Closed when destroyed.
class ReadOnlyFile {
 public:
  virtual ~ReadOnlyFile() = default;

  // The file's length when it was opened.
  virtual uint64_t size() const = 0;
  // Reads on from the current position; `read` gets the bytes read (fewer only at the end).
  virtual FileResult read(void* data, uint32_t length, uint32_t* read) = 0;
};

// Files and folders by their Windows paths. The host implementation maps each drive onto a
// folder of a sandbox, so tests can lay out any drives.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // True when the path's attributes can be read and include the directory attribute.
  virtual bool isDirectory(const DualString& path) = 0;

  // --- What the install run uses: folders, attributes, write-through files, space, copies.

  // The attribute bits of a file or folder (a link is reported as a reparse point, not
  // followed); file_attribute::kInvalid when it is missing or cannot be read.
  virtual uint32_t attributes(const DualString& path) = 0;
  // Makes one folder; its parent must exist. Fails when the folder exists already.
  virtual FileResult createDirectory(const DualString& path) = 0;
  // The same, with the rights of Program Files from the creating call on (administrators and
  // the system change it, users read and run), in place of what it would inherit; what is
  // made below inherits them.
  virtual FileResult createProtectedDirectory(const DualString& path) = 0;
  // Removes an empty folder (or a link to a folder, without touching its target).
  virtual FileResult removeDirectory(const DualString& path) = 0;
  // Deletes a file (or a link, as a link). Fails on a read-only file, as Windows does.
  virtual FileResult deleteFile(const DualString& path) = 0;
  // Deletes a file whatever its attributes: read-only and the like are cleared when they stand
  // in the way. What a removal that must empty a folder wants.
  virtual FileResult deleteFileEvenReadOnly(const DualString& path) {
    if (deleteFile(path)) return {};
    const FileResult cleared = setNormalAttributes(path);
    return cleared ? deleteFile(path) : cleared;
  }
  // Clears read-only and every other attribute of a file.
  virtual FileResult setNormalAttributes(const DualString& path) = 0;
  // Opens a file for reading and writing with write-through, sharing it for reading only;
  // creates it when missing and keeps an existing file's bytes (writing starts at its
  // beginning). A read-only file or a folder cannot be opened. Only a plain file with one
  // name is: a link at the path is not followed (kStoppedOnLink), and a device or a file with
  // a second name elsewhere (a hard link) is refused (kAccessDenied) before anything is written.
  virtual FileResult openWriteThrough(const DualString& path, std::unique_ptr<OpenFile>* file) = 0;
  // Opens a file for one pass from its start to its end (the system may read ahead), sharing
  // it with every other program that has it open, readers, writers and deleters alike: a
  // running game's files can be checked. A folder cannot be opened.
  virtual FileResult openForReading(const DualString& path,
                                    std::unique_ptr<ReadOnlyFile>* file) = 0;
  // The bytes available to the caller on the drive of a root such as "D:\".
  virtual FileResult freeSpace(const DualString& root, uint64_t* bytes) = 0;
  // Copies a file with its attributes; with failIfExists an existing target is an error,
  // otherwise it is replaced (a read-only target cannot be).
  virtual FileResult copyFile(const DualString& from, const DualString& to, bool failIfExists) = 0;
  // The path under which the C run time's file streams (the archive reader's) reach the file.
  virtual DualString streamPath(const DualString& path) { return path; }

  // --- What the uninstaller uses: listings, the temporary folder, deletion at restart.

  // Calls `visit` for each entry of a folder ("." and ".." left out) until it returns false.
  // Links are reported as reparse points, never followed. False when the folder cannot be
  // listed.
  virtual bool listDirectory(const DualString& folder,
                             const std::function<bool(const DirectoryEntry&)>& visit) = 0;
  // The path with every link, "." and ".." and short name resolved, as far as it exists;
  // empty when it cannot be resolved.
  virtual DualString resolvedPath(const DualString& path) = 0;
  // The user's temporary folder as the system gives it (it may end with a backslash).
  virtual DualString temporaryFolder() = 0;
  // Has the system delete the file (or empty folder) when Windows next starts. False when it
  // cannot.
  virtual bool deleteAtRestart(const DualString& path) = 0;
  // True when another program has the file open so that it cannot be opened for deletion (a
  // running program's own file, a file a scanner reads); false when it is free or missing.
  virtual bool isInUse(const DualString& path) = 0;

  // --- Places others may change: folders held by handle, and who may change what.

  // Opens the folder at path. Links on the way are followed as the system resolves the path;
  // the last part is not: a link there fails with kStoppedOnLink, a file with kDirectoryInvalid.
  virtual FileResult openFolder(const DualString& path, std::unique_ptr<OpenFolder>* folder) = 0;
  // Who may change the file or folder at path (a link's own rights, not its target's); false
  // when it is missing or its rights cannot be read. `isLink` tells whether it is a link.
  virtual bool security(const DualString& path, Security* security, bool* isLink) = 0;
};

// A name that names an entry of a folder, relative to it: not "." or "..", no separator, no
// stream's colon, no control character.
bool isEntryName(const DualString& name);

// Opens the folder that holds `relative` below the folder at `root`, one folder at a time and
// never following a link on the way (kStoppedOnLink when one stands there); `name` gets the
// last part of `relative`. What lies below `root` is reached only through `root` itself.
FileResult openHolderBelow(const DualString& root, const DualString& relative,
                           std::unique_ptr<OpenFolder>* holder, DualString* name);

// Deletes the file, empty folder or link at `path`, which lies below the folder `root`,
// reaching it through root as openHolderBelow does (ASCII case of the prefix ignored).
FileResult deleteBelow(const DualString& root, const DualString& path);

}  // namespace platform
