#include "platform/win32/dll_search.h"

#include <string>

namespace platform::win32 {

namespace {

constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

// Whether LoadLibraryExW takes the LOAD_LIBRARY_SEARCH_* flags: systems that have them have
// AddDllDirectory too (Windows 8, or Windows Vista and 7 with their update).
bool hasSearchFlags() {
  return GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "AddDllDirectory") != nullptr;
}

}  // namespace

void restrictDllSearchToSystemFolder() {
  // Both calls are newer than Windows XP's first release, so they are looked up.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  using SetDllDirectoryFn = BOOL(WINAPI*)(LPCWSTR);
  const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault != nullptr && setDefault(kSearchSystem32)) return;
  // Without it, at least the current folder leaves the search order.
  const auto setDllDirectory = reinterpret_cast<SetDllDirectoryFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryW")));
  if (setDllDirectory != nullptr) setDllDirectory(L"");
}

HMODULE loadSystemLibrary(const wchar_t* name) {
  if (hasSearchFlags()) {
    if (HMODULE loaded = LoadLibraryExW(name, nullptr, kSearchSystem32)) return loaded;
  } else {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
      const std::wstring path = std::wstring(folder, length) + L"\\" + name;
      // The altered search path looks for the DLL's own imports in its folder before the
      // program's, which is all a system without the search flags offers.
      if (HMODULE loaded = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
        return loaded;
      }
    }
  }
  // Windows XP keeps GDI+ only in its side-by-side store: loaded by name only when the
  // activation context sends that name there, never by the search order.
  ACTCTX_SECTION_KEYED_DATA found = {};
  found.cbSize = sizeof(found);
  if (!FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, name,
                                &found)) {
    return nullptr;
  }
  return LoadLibraryW(name);
}

}  // namespace platform::win32
