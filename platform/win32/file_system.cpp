#include "platform/win32/file_system.h"

namespace platform::win32 {

bool Win32FileSystem::isDirectory(const DualString& path) {
  const DWORD attributes = GetFileAttributesW(wide(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace platform::win32
