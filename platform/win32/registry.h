#pragma once

#include "platform/registry.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {

// The registry through advapi32. HKLM is opened in its 32-bit view, so the x86_64 build reads
// and writes what the shipped 32-bit programs do.
class Win32Registry : public Registry {
 public:
  std::unique_ptr<RegistryKey> open(RegistryRoot root, const DualString& path,
                                    RegistryAccess access) override;
  std::unique_ptr<RegistryKey> create(RegistryRoot root, const DualString& path) override;
  std::unique_ptr<RegistryChangeWatch> watchChanges() override;
};

// The access flag that selects the view the shipped 32-bit programs see.
REGSAM viewFlag(RegistryRoot root);
HKEY rootKey(RegistryRoot root);

}  // namespace platform::win32
