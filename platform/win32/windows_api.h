#pragma once

// The one place of the pack that includes <windows.h>; every other Win32 file includes this.
// Only OS-specific code goes into platform/win32 and ui/win32.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After <windows.h>, which they need:
#include <commctrl.h>
#include <aclapi.h>
#include <sddl.h>

#include "core/dual_string.h"

namespace platform::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 is handed to Win32 as wchar_t");

// The UTF-16 form of a string as the API expects it.
inline const wchar_t* wide(const DualString& s) {
  return reinterpret_cast<const wchar_t*>(s.wide());
}

inline DualString fromWide(const wchar_t* text, int length = -1) {
  return DualString(reinterpret_cast<const char16_t*>(text), length);
}

// Closes a kernel handle when it goes out of scope.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~ScopedHandle() { reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  // Gives up ownership without closing.
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void reset(HANDLE handle = nullptr) {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

// Installs the Win32 services as the process-wide platform (once, in the program's main).
void installServices();

}  // namespace platform::win32
