/*
 * Answers drive queries with direct Win32 calls and reads the start of a file in one ReadFile.
 */
#include "platform/win32/drives.h"

namespace platform::win32 {

DriveType Win32Drives::driveType(const DualString& root) {
  return static_cast<DriveType>(GetDriveTypeW(wide(root)));
}

uint32_t Win32Drives::setErrorMode(uint32_t mode) { return SetErrorMode(mode); }

bool Win32Drives::readFirstBytes(const DualString& path, uint32_t count, std::string* bytes) {
  ScopedHandle file(CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  // Sized first so that ReadFile has room, then cut to what arrived: 512 asked of a 100-byte file
  // leaves 100.
  bytes->assign(count, '\0');
  DWORD read = 0;
  if (count != 0 && !ReadFile(file.get(), &(*bytes)[0], count, &read, nullptr)) return false;
  bytes->resize(read);
  return true;
}

}  // namespace platform::win32
