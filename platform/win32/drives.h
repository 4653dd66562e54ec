/*
 * Declares the Win32 drive service, which has no fields; the error mode it sets belongs to the
 * whole process.
 */
#pragma once

#include "platform/drives.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {

class Win32Drives : public Drives {
 public:
  DriveType driveType(const DualString& root) override;
  uint32_t setErrorMode(uint32_t mode) override;
  bool readFirstBytes(const DualString& path, uint32_t count, std::string* bytes) override;
};

}  // namespace platform::win32
