/*
 * Probes for named Windows mutexes and acquires them, each held until its returned object is
 * destroyed.
 */
#pragma once

#include "platform/named_mutexes.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {

class Win32NamedMutexes : public NamedMutexes {
 public:
  bool exists(const DualString& name) override;
  // Waits without limit, null on failure; destroy the result on the same thread, since Windows
  // mutexes are thread-owned.
  std::unique_ptr<HeldMutex> createAndOwn(const DualString& name) override;
};

}  // namespace platform::win32
