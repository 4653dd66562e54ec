#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace platform::host {

// Windows paths on a folder of the host: drive X: is the sub-folder "x" of the sandbox, so
// C:\Games\T lives at <sandbox>/c/Games/T. Paths without a drive letter name nothing.
class HostFileSystem : public FileSystem {
 public:
  explicit HostFileSystem(std::filesystem::path sandbox) : sandbox_(std::move(sandbox)) {}

  bool isDirectory(const DualString& path) override;

  uint32_t attributes(const DualString& path) override;
  FileResult removeDirectory(const DualString& path) override;
  FileResult deleteFile(const DualString& path) override;
  FileResult setNormalAttributes(const DualString& path) override;
  FileResult copyFile(const DualString& from, const DualString& to, bool failIfExists) override;

  bool listDirectory(const DualString& folder,
                     const std::function<bool(const DirectoryEntry&)>& visit) override;
  DualString resolvedPath(const DualString& path) override;
  DualString temporaryFolder() override { return temporaryFolder_; }
  bool deleteAtRestart(const DualString& path) override;

  // For tests: what temporaryFolder answers, and the files given to deleteAtRestart (UTF-8).
  void setTemporaryFolder(const DualString& folder) { temporaryFolder_ = folder; }
  const std::vector<std::string>& deletedAtRestart() const { return deletedAtRestart_; }
  // For tests: keeps a file open as another program would, without sharing it for deletion, so
  // that deleting it fails until release.
  void holdOpen(const DualString& path) { heldOpen_.insert(hostPath(path)); }
  void release(const DualString& path) { heldOpen_.erase(hostPath(path)); }

  // Where a Windows path lives in the sandbox; empty for a path without a drive.
  std::filesystem::path hostPath(const DualString& path) const;
  // For tests: makes a folder (and the folders above it) at a Windows path.
  void makeDirectories(const DualString& path);
  // For tests: sets or clears the read-only attribute of a file or folder.
  void setReadOnly(const DualString& path, bool readOnly);
  const std::filesystem::path& sandbox() const { return sandbox_; }

 private:
  std::filesystem::path sandbox_;
  DualString temporaryFolder_ = u"C:\\Users\\tester\\AppData\\Local\\Temp\\";
  std::vector<std::string> deletedAtRestart_;
  std::set<std::filesystem::path> heldOpen_;
};

}  // namespace platform::host
