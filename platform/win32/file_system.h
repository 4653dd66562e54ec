#pragma once

#include "platform/file_system.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {

class Win32FileSystem : public FileSystem {
 public:
  bool isDirectory(const DualString& path) override;
};

}  // namespace platform::win32
