/*
 * Answers questions about folders, the user and the environment, starts files, and reads and
 * writes shortcuts through the Windows shell. Lookups use fixed buffers and give empty text when
 * the system fails or the result does not fit. Shortcuts go through a COM object held by a small
 * owner class, so the calling thread needs COM initialised first; their failures carry the
 * HRESULT.
 */
#include "platform/win32/shell.h"

#include <shlobj.h>
#include <shellapi.h>

#include "platform/win32/dll_search.h"

namespace platform::win32 {

namespace {

// On success n leaves out the terminating null; when the buffer is too small it is the size
// needed. So 259 characters fit, and n of 260 or more means nothing usable was written.
DualString environmentVariable(const wchar_t* name) {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH);
  return n == 0 || n >= MAX_PATH ? DualString(u"") : fromWide(buffer, static_cast<int>(n));
}

}  // namespace

// Most folders become a CSIDL that is resolved after the switch; the two that have none return
// from inside it.
DualString Win32Shell::specialFolder(SpecialFolder folder) {
  int csidl = CSIDL_LOCAL_APPDATA;
  switch (folder) {
    case SpecialFolder::Windows:
      csidl = CSIDL_WINDOWS;
      break;
    case SpecialFolder::ProgramFilesX86:
      csidl = CSIDL_PROGRAM_FILESX86;
      break;
    // Empty on 32-bit Windows, which does not set the variable.
    case SpecialFolder::ProgramFiles64:
      // A 32-bit program sees the 32-bit folder as "Program Files"; the system names the
      // 64-bit one only in its environment.
      return environmentVariable(L"ProgramW6432");
    case SpecialFolder::Profile:
      csidl = CSIDL_PROFILE;
      break;
    case SpecialFolder::ProfilesRoot: {
      // userenv.dll is not among the DLLs Windows always loads from its own folder: loaded
      // from the system at run time rather than imported by name.
      using GetProfilesDirectoryFn = BOOL(WINAPI*)(LPWSTR, LPDWORD);
      // Looked up on the first request only; a failed lookup is kept as null too, and each later
      // call then gives empty text.
      static const auto getProfilesDirectory = reinterpret_cast<GetProfilesDirectoryFn>(
          reinterpret_cast<void*>(GetProcAddress(loadSystemLibrary(L"userenv.dll"),
                                                 "GetProfilesDirectoryW")));
      wchar_t path[MAX_PATH] = L"";
      DWORD size = MAX_PATH;
      return getProfilesDirectory != nullptr && getProfilesDirectory(path, &size)
                 ? fromWide(path)
                 : DualString(u"");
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
  // Fails for an item that is no file system folder; the list is freed either way.
  const BOOL found = SHGetPathFromIDListW(list, path);
  CoTaskMemFree(list);
  return found ? fromWide(path) : DualString(u"");
}

// Empty parameters and directory go over as null. Success means the launch was accepted, not that
// the program has finished.
bool Win32Shell::open(const DualString& file, const DualString& parameters,
                      const DualString& directory) {
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
      GetActiveWindow(), L"open", wide(file), parameters.isEmpty() ? nullptr : wide(parameters),
      directory.isEmpty() ? nullptr : wide(directory), SW_SHOWNORMAL));
  // ShellExecuteW returns a number dressed as a handle: above 32 is success, while 2, for
  // instance, is a file not found.
  return result > 32;
}

DualString Win32Shell::userName() {
  wchar_t name[257] = L"";
  // In characters with the terminating null, so a name of 256 fits.
  DWORD size = 257;
  return GetUserNameW(name, &size) ? fromWide(name) : DualString(u"");
}

// Compares the user of the process token with the well-known LocalSystem SID. It looks at the
// process, not at a user the thread may be impersonating, and any failing step answers false.
bool Win32Shell::isSystemAccount() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  // The system puts the SID behind the TOKEN_USER that points to it, hence room for the largest
  // SID and a pointer's alignment.
  alignas(void*) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  BYTE systemSid[SECURITY_MAX_SID_SIZE];
  DWORD systemSize = sizeof systemSid;
  const bool isSystem =
      GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
      CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid, &systemSize) &&
      EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, systemSid);
  CloseHandle(token);
  return isSystem;
}

// Fails when the thread already belongs to a multithreaded apartment.
bool Win32Shell::initializeCom() {
  // A single-threaded apartment, once per thread; S_FALSE (already initialised) counts as
  // success. The program ends without uninitialising.
  return SUCCEEDED(CoInitialize(nullptr));
}

// Blocks until the user closes the dialog. Cancelling, an item without a path and a failure all
// give empty text.
DualString Win32Shell::browseForFolder(const DualString& title) {
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || allocator == nullptr) return DualString(u"");
  wchar_t displayName[MAX_PATH] = L"";
  BROWSEINFOW info{};
  info.hwndOwner = GetActiveWindow();
  // The dialog writes the chosen item's name here and expects room for MAX_PATH characters; only
  // the path is used.
  info.pszDisplayName = displayName;
  info.lpszTitle = wide(title);
  DualString result(u"");
  if (PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info)) {
    wchar_t path[MAX_PATH] = L"";
    if (SHGetPathFromIDListW(list, path)) result = fromWide(path);
    // The returned list belongs to the caller and goes back to the shell's allocator, which is
    // released only afterwards.
    allocator->Free(list);
  }
  allocator->Release();
  return result;
}

DualString Win32Shell::expandEnvironment(const DualString& text) {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = ExpandEnvironmentStringsW(wide(text), buffer, MAX_PATH + 1);
  // Here n includes the terminating null, unlike in environmentVariable: 260 characters give n =
  // 261 and still pass, 261 give 262 and yield empty text. Unknown variables stay as written,
  // percent signs included.
  return n == 0 || n > MAX_PATH + 1 ? DualString(u"") : fromWide(buffer);
}

}  // namespace platform::win32

namespace platform::win32 {

namespace {

// The shell's link object with its file interface; both released when it goes.
class ShellLink {
 public:
  // Keeps the first failure in result_; link() and file() may be used only when result()
  // succeeded.
  ShellLink() {
    result_ = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&link_));
    if (SUCCEEDED(result_)) {
      // A second interface on the same object with a reference of its own, so the destructor
      // releases both.
      result_ = link_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file_));
    }
  }
  ~ShellLink() {
    if (file_ != nullptr) file_->Release();
    if (link_ != nullptr) link_->Release();
  }
  // A copy would release the same references twice.
  ShellLink(const ShellLink&) = delete;
  ShellLink& operator=(const ShellLink&) = delete;

  HRESULT result() const { return result_; }
  IShellLinkW* link() const { return link_; }
  IPersistFile* file() const { return file_; }

 private:
  HRESULT result_;
  IShellLinkW* link_ = nullptr;
  IPersistFile* file_ = nullptr;
};

// The cast keeps the HRESULT's bits, so access denied arrives as 0x80070005.
FileResult shellFailure(const char* step, const DualString& link, HRESULT result) {
  return FileResult::failure(step, link, static_cast<uint32_t>(result));
}

}  // namespace

// Each step runs only if the one before succeeded, and the first failure is what gets reported.
// Nothing reaches the disk before Save, so a refused target or argument leaves an existing link as
// it was.
FileResult Win32Shell::createShortcut(const DualString& link, const DualString& target,
                                      const DualString& arguments, const DualString& description) {
  ShellLink shell;
  HRESULT result = shell.result();
  if (SUCCEEDED(result)) result = shell.link()->SetPath(wide(target));
  if (SUCCEEDED(result)) result = shell.link()->SetDescription(wide(description));
  if (SUCCEEDED(result)) result = shell.link()->SetArguments(wide(arguments));
  if (SUCCEEDED(result)) result = shell.file()->Save(wide(link), TRUE);
  return SUCCEEDED(result) ? FileResult() : shellFailure("create shortcut", link, result);
}

// Fills `shortcut` as it goes, so a late failure can leave the target already set.
FileResult Win32Shell::readShortcut(const DualString& link, Shortcut* shortcut) {
  ShellLink shell;
  HRESULT result = shell.result();
  if (SUCCEEDED(result)) result = shell.file()->Load(wide(link), STGM_READ);
  wchar_t text[INFOTIPSIZE] = L"";
  // The raw path keeps environment variables unexpanded.
  if (SUCCEEDED(result)) result = shell.link()->GetPath(text, INFOTIPSIZE, nullptr, SLGP_RAWPATH);
  if (SUCCEEDED(result)) shortcut->target = fromWide(text);
  // The target as its item ID list names it, folder by folder in UTF-16, as the shell starts it:
  // the path above may come from the link's code-page copy, where a character the code page
  // cannot hold reads as "?".
  PIDLIST_ABSOLUTE list = nullptr;
  // A link without an item list is no error: `result` is left alone and the raw path stands.
  if (SUCCEEDED(result) && SUCCEEDED(shell.link()->GetIDList(&list)) && list != nullptr) {
    wchar_t path[MAX_PATH] = L"";
    if (SHGetPathFromIDListW(list, path)) shortcut->target = fromWide(path);
    CoTaskMemFree(list);
  }
  // Cleared before each reuse, so that a call which writes nothing cannot pass on the previous
  // text.
  text[0] = 0;
  if (SUCCEEDED(result)) result = shell.link()->GetArguments(text, INFOTIPSIZE);
  if (SUCCEEDED(result)) shortcut->arguments = fromWide(text);
  text[0] = 0;
  if (SUCCEEDED(result)) result = shell.link()->GetDescription(text, INFOTIPSIZE);
  if (SUCCEEDED(result)) shortcut->description = fromWide(text);
  return SUCCEEDED(result) ? FileResult() : shellFailure("read shortcut", link, result);
}

}  // namespace platform::win32
