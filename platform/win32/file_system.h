#pragma once

#include "platform/file_system.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {

class Win32FileSystem : public FileSystem {
 public:
  bool isDirectory(const DualString& path) override;

  uint32_t attributes(const DualString& path) override;
  FileResult createDirectory(const DualString& path) override;
  FileResult protectFolder(const DualString& path) override;
  FileResult removeDirectory(const DualString& path) override;
  FileResult deleteFile(const DualString& path) override;
  FileResult setNormalAttributes(const DualString& path) override;
  FileResult openWriteThrough(const DualString& path, std::unique_ptr<OpenFile>* file) override;
  FileResult freeSpace(const DualString& root, uint64_t* bytes) override;
  FileResult copyFile(const DualString& from, const DualString& to, bool failIfExists) override;

  bool listDirectory(const DualString& folder,
                     const std::function<bool(const DirectoryEntry&)>& visit) override;
  DualString resolvedPath(const DualString& path) override;
  DualString temporaryFolder() override;
  bool deleteAtRestart(const DualString& path) override;
};

}  // namespace platform::win32
