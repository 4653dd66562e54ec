#pragma once

#include <filesystem>

#include "platform/file_system.h"

namespace platform::host {

// Windows paths on a folder of the host: drive X: is the sub-folder "x" of the sandbox, so
// C:\Games\T lives at <sandbox>/c/Games/T. Paths without a drive letter name nothing.
class HostFileSystem : public FileSystem {
 public:
  explicit HostFileSystem(std::filesystem::path sandbox) : sandbox_(std::move(sandbox)) {}

  bool isDirectory(const DualString& path) override;

  // Where a Windows path lives in the sandbox; empty for a path without a drive.
  std::filesystem::path hostPath(const DualString& path) const;
  // For tests: makes a folder (and the folders above it) at a Windows path.
  void makeDirectories(const DualString& path);
  const std::filesystem::path& sandbox() const { return sandbox_; }

 private:
  std::filesystem::path sandbox_;
};

}  // namespace platform::host
