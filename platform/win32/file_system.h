#pragma once

#include "platform/file_system.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {

// A full drive or network path of MAX_PATH - 12 characters or more in the "\\?\" form, which
// has no length limit; any other path as it is. The form turns the system's path cleaning
// off, so a path with slashes or "." and ".." parts keeps its plain form. Every file call of
// Win32FileSystem passes its paths through it.
std::wstring longForm(const DualString& path);

// How a DiskReader gets its second handle on an open file, the best first: ReOpenFile
// (Windows Vista and later, looked up at run time); an open relative to the file's handle with
// an empty name (NtCreateFile, which XP has too); the file's path opened again, the last
// resort, as the path may lead elsewhere by now. Each with FILE_FLAG_NO_BUFFERING.
enum class SecondHandle { kReOpen, kRelativeOpen, kByPath };

// A DiskReader of the open `file` (at `path`) by one way only. An open file tries them in
// turn; tests try each.
FileResult openDiskReaderBy(SecondHandle way, HANDLE file, const DualString& path,
                            std::unique_ptr<DiskReader>* reader);

class Win32FileSystem : public FileSystem {
 public:
  bool isDirectory(const DualString& path) override;

  uint32_t attributes(const DualString& path) override;
  FileResult createDirectory(const DualString& path) override;
  FileResult createProtectedDirectory(const DualString& path) override;
  FileResult removeDirectory(const DualString& path) override;
  FileResult deleteFile(const DualString& path) override;
  FileResult setNormalAttributes(const DualString& path) override;
  FileResult openWriteThrough(const DualString& path, std::unique_ptr<OpenFile>* file) override;
  FileResult openForReading(const DualString& path, std::unique_ptr<ReadOnlyFile>* file) override;
  FileResult freeSpace(const DualString& root, uint64_t* bytes) override;
  FileResult copyFile(const DualString& from, const DualString& to, bool failIfExists) override;

  bool listDirectory(const DualString& folder,
                     const std::function<bool(const DirectoryEntry&)>& visit) override;
  DualString resolvedPath(const DualString& path) override;
  DualString temporaryFolder() override;
  bool deleteAtRestart(const DualString& path) override;
  bool isInUse(const DualString& path) override;

  FileResult openFolder(const DualString& path, std::unique_ptr<OpenFolder>* folder) override;
  bool security(const DualString& path, Security* security, bool* isLink) override;
};

}  // namespace platform::win32
