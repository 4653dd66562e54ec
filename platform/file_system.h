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
constexpr uint32_t kGeneralFailure = 31;
constexpr uint32_t kSharingViolation =
    32;  // ERROR_SHARING_VIOLATION: in use elsewhere     // ERROR_GEN_FAILURE
constexpr uint32_t kHandleEof = 38;          // ERROR_HANDLE_EOF
constexpr uint32_t kFileExists = 80;         // ERROR_FILE_EXISTS
constexpr uint32_t kInvalidParameter = 87;   // ERROR_INVALID_PARAMETER
constexpr uint32_t kDiskFull = 112;          // ERROR_DISK_FULL
constexpr uint32_t kNegativeSeek = 131;      // ERROR_NEGATIVE_SEEK
constexpr uint32_t kDirNotEmpty = 145;       // ERROR_DIR_NOT_EMPTY
constexpr uint32_t kAlreadyExists = 183;     // ERROR_ALREADY_EXISTS
constexpr uint32_t kDirectoryInvalid = 267;  // ERROR_DIRECTORY: not a folder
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
  // Removes an empty folder (or a link to a folder, without touching its target).
  virtual FileResult removeDirectory(const DualString& path) = 0;
  // Gives a folder the protection of Program Files, in place of what it inherits: the
  // administrators and the system full control, the users read and execute.
  virtual FileResult protectFolder(const DualString& path) = 0;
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
  // beginning). A read-only file or a folder cannot be opened.
  virtual FileResult openWriteThrough(const DualString& path, std::unique_ptr<OpenFile>* file) = 0;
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
};

}  // namespace platform
