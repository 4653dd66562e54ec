#pragma once

#include <cstdint>
#include <functional>

#include "core/dual_string.h"

namespace platform {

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

// Files and folders by their Windows paths. The host implementation maps each drive onto a
// folder of a sandbox, so tests can lay out any drives.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // True when the path's attributes can be read and include the directory attribute.
  virtual bool isDirectory(const DualString& path) = 0;

  // The attribute bits of a file or folder (a link is reported as a reparse point, not
  // followed); file_attribute::kInvalid when it is missing or cannot be read.
  virtual uint32_t attributes(const DualString& path) = 0;
  // Removes an empty folder (or a link to a folder, without touching its target).
  virtual FileResult removeDirectory(const DualString& path) = 0;
  virtual FileResult deleteFile(const DualString& path) = 0;
  // Clears read-only and every other attribute of a file.
  virtual FileResult setNormalAttributes(const DualString& path) = 0;
  // Copies a file with its attributes; with failIfExists an existing target is an error,
  // otherwise it is replaced (a read-only target cannot be).
  virtual FileResult copyFile(const DualString& from, const DualString& to, bool failIfExists) = 0;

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
  // Has the system delete the file when Windows next starts. False when it cannot.
  virtual bool deleteAtRestart(const DualString& path) = 0;
};

}  // namespace platform
