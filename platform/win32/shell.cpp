#include "platform/win32/shell.h"

#include <shlobj.h>
#include <shellapi.h>
#include <userenv.h>

namespace platform::win32 {

namespace {

DualString environmentVariable(const wchar_t* name) {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH);
  return n == 0 || n >= MAX_PATH ? DualString(u"") : fromWide(buffer, static_cast<int>(n));
}

}  // namespace

DualString Win32Shell::specialFolder(SpecialFolder folder) {
  int csidl = CSIDL_LOCAL_APPDATA;
  switch (folder) {
    case SpecialFolder::Windows:
      csidl = CSIDL_WINDOWS;
      break;
    case SpecialFolder::ProgramFilesX86:
      csidl = CSIDL_PROGRAM_FILESX86;
      break;
    case SpecialFolder::ProgramFiles64:
      // A 32-bit program sees the 32-bit folder as "Program Files"; the system names the
      // 64-bit one only in its environment.
      return environmentVariable(L"ProgramW6432");
    case SpecialFolder::Profile:
      csidl = CSIDL_PROFILE;
      break;
    case SpecialFolder::ProfilesRoot: {
      wchar_t path[MAX_PATH] = L"";
      DWORD size = MAX_PATH;
      return GetProfilesDirectoryW(path, &size) ? fromWide(path) : DualString(u"");
    }
    case SpecialFolder::CommonAppData:
      csidl = CSIDL_COMMON_APPDATA;
      break;
    case SpecialFolder::Programs:
      csidl = CSIDL_PROGRAMS;
      break;
    case SpecialFolder::LocalAppData:
      csidl = CSIDL_LOCAL_APPDATA;
      break;
    case SpecialFolder::RoamingAppData:
      csidl = CSIDL_APPDATA;
      break;
    case SpecialFolder::ProgramFiles:
      csidl = CSIDL_PROGRAM_FILES;
      break;
    case SpecialFolder::CommonPrograms:
      csidl = CSIDL_COMMON_PROGRAMS;
      break;
  }
  // The item-list call exists from Windows XP on; the list goes back to the shell allocator.
  PIDLIST_ABSOLUTE list = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &list)) || list == nullptr) {
    return DualString(u"");
  }
  wchar_t path[MAX_PATH] = L"";
  const BOOL found = SHGetPathFromIDListW(list, path);
  CoTaskMemFree(list);
  return found ? fromWide(path) : DualString(u"");
}

bool Win32Shell::open(const DualString& file, const DualString& parameters,
                      const DualString& directory) {
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
      GetActiveWindow(), L"open", wide(file), parameters.isEmpty() ? nullptr : wide(parameters),
      directory.isEmpty() ? nullptr : wide(directory), SW_SHOWNORMAL));
  return result > 32;
}

DualString Win32Shell::userName() {
  wchar_t name[257] = L"";
  DWORD size = 257;
  return GetUserNameW(name, &size) ? fromWide(name) : DualString(u"");
}

bool Win32Shell::initializeCom() {
  // Once per thread; S_FALSE (already initialised) counts as success.
  return SUCCEEDED(CoInitialize(nullptr));
}

DualString Win32Shell::browseForFolder(const DualString& title) {
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || allocator == nullptr) return DualString(u"");
  wchar_t displayName[MAX_PATH] = L"";
  BROWSEINFOW info{};
  info.hwndOwner = GetActiveWindow();
  info.pszDisplayName = displayName;
  info.lpszTitle = wide(title);
  DualString result(u"");
  if (PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info)) {
    wchar_t path[MAX_PATH] = L"";
    if (SHGetPathFromIDListW(list, path)) result = fromWide(path);
    allocator->Free(list);
  }
  allocator->Release();
  return result;
}

DualString Win32Shell::expandEnvironment(const DualString& text) {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = ExpandEnvironmentStringsW(wide(text), buffer, MAX_PATH + 1);
  return n == 0 || n > MAX_PATH + 1 ? DualString(u"") : fromWide(buffer);
}

}  // namespace platform::win32
