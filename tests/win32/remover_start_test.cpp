// The uninstaller's start-up against real processes, the real temporary folder and named
// mutexes under Windows; and the DLL search restriction every program applies first.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/program_exclusion.h"
#include "platform/win32/dll_search.h"
#include "platform/win32/process.h"
#include "tests/support/win32/process_driver.h"
// After <windows.h>, which it needs:
#include <shlobj.h>

namespace {

using test_driver::MutexHeldElsewhere;
using test_driver::RunningProgram;

const DWORD kTimeoutMs = 30000;
const wchar_t kListCaption[] = L"ほしかげ堂スペシャルパック アンインストール";

std::wstring folderOfTests() { return test_driver::programBesideTests(L""); }

// The visible top-level windows of every process with this caption.
std::vector<HWND> windowsCaptioned(const wchar_t* caption) {
  struct Search {
    const wchar_t* caption;
    std::vector<HWND> found;
  } search{caption, {}};
  EnumWindows(
      [](HWND window, LPARAM data) WINAPI -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (IsWindowVisible(window) && test_driver::windowText(window) == s->caption) {
          s->found.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Sets an environment variable for the programs this test starts, and restores it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(name, old, MAX_PATH);
    had_ = n > 0 && n < MAX_PATH;
    if (had_) old_ = old;
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedEnvironment() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const wchar_t* name_;
  bool had_ = false;
  std::wstring old_;
};

// A copy of remover.exe in a folder of its own, as on a disc.
std::wstring uninstallerOnADisc() {
  const std::wstring disc = folderOfTests() + L"remover-disc";
  CreateDirectoryW(disc.c_str(), nullptr);
  const std::wstring path = disc + L"\\remover.exe";
  EXPECT_TRUE(
      CopyFileW(test_driver::programBesideTests(L"remover.exe").c_str(), path.c_str(), FALSE));
  return path;
}

// The pack's own folder in the all-users application data.
std::wstring packFolder() {
  wchar_t common[MAX_PATH];
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common))) return L"";
  return std::wstring(common) + L"\\Hoshikage";
}

TEST(RemoverStart, RestartsItsCopyFromATemporaryFolderTheCodePageCannotName) {
  // A user name in another script puts such a character into the temporary folder's path.
  const std::wstring temp = folderOfTests() + L"remover-tmp-한글";
  test_driver::deleteTree(temp);
  ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
  ScopedEnvironment tmp(L"TMP", temp);
  ScopedEnvironment tempVariable(L"TEMP", temp);
  const std::wstring disc = uninstallerOnADisc();

  RunningProgram launch(disc, L"");
  DWORD exitCode = 99;
  ASSERT_TRUE(launch.waitForExit(kTimeoutMs, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  HWND list = nullptr;
  EXPECT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] {
    const auto found = windowsCaptioned(kListCaption);
    list = found.empty() ? nullptr : found.front();
    return list != nullptr;
  })) << "the working stage did not show its list";
  // The copy lies in the pack's own folder, not in the temporary folder a program of the
  // user's could change.
  EXPECT_NE(GetFileAttributesW((packFolder() + L"\\HKSET.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.REMOVER.EXE").c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(
                (temp + L"\\HKSET.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.REMOVER.EXE").c_str()),
            INVALID_FILE_ATTRIBUTES);
  if (list == nullptr) return;

  // While it runs, another start leaves at once, silently.
  RunningProgram second(disc, L"");
  ASSERT_TRUE(second.waitForExit(kTimeoutMs, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  Sleep(500);
  EXPECT_EQ(windowsCaptioned(kListCaption).size(), 1u);

  PostMessageW(list, WM_CLOSE, 0, 0);
  EXPECT_TRUE(
      test_driver::waitUntil(kTimeoutMs, [] { return windowsCaptioned(kListCaption).empty(); }));
}

// The current directory of another process of this bitness, read from its process parameters
// (at 0x20 of the PEB on x86-64, 0x10 on i686; the DOS path of their CurrentDirectory 0x38
// bytes in on x86-64, 0x24 on i686).
std::wstring currentDirectoryOf(DWORD processId) {
  struct BasicInformation {
    LONG_PTR exitStatus;
    BYTE* peb;
    ULONG_PTR affinity, priority, id, parentId;
  } basic{};
  using QueryFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  platform::win32::ScopedHandle process(
      OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
  if (query == nullptr || !process.valid() ||
      query(process.get(), 0, &basic, sizeof basic, nullptr) != 0) {
    return L"";
  }
  const bool wide = sizeof(void*) == 8;
  const size_t parametersAt = wide ? 0x20 : 0x10, directoryAt = wide ? 0x38 : 0x24;
  BYTE* parameters = nullptr;
  struct {
    USHORT length, maximumLength;
    wchar_t* buffer;
  } dosPath{};
  if (!ReadProcessMemory(process.get(), basic.peb + parametersAt, &parameters, sizeof parameters,
                         nullptr) ||
      !ReadProcessMemory(process.get(), parameters + directoryAt, &dosPath, sizeof dosPath,
                         nullptr)) {
    return L"";
  }
  std::wstring text(dosPath.length / sizeof(wchar_t), L'\0');
  if (!ReadProcessMemory(process.get(), dosPath.buffer, &text[0], dosPath.length, nullptr)) {
    return L"";
  }
  return text;
}

std::wstring withoutTrailingBackslash(std::wstring path) {
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

TEST(RemoverStart, TheCopyWorksInItsOwnFolderNotInTheFolderItWasStartedFrom) {
  const std::wstring temp = folderOfTests() + L"remover-tmp-cwd";
  test_driver::deleteTree(temp);
  ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
  ScopedEnvironment tmp(L"TMP", temp);
  ScopedEnvironment tempVariable(L"TEMP", temp);
  // A double-click in Explorer starts a program in its own folder.
  const std::wstring disc = uninstallerOnADisc();
  const std::wstring discFolder = disc.substr(0, disc.rfind(L'\\'));

  RunningProgram launch(disc, L"", discFolder);
  DWORD exitCode = 99;
  ASSERT_TRUE(launch.waitForExit(kTimeoutMs, &exitCode));
  HWND list = nullptr;
  ASSERT_TRUE(test_driver::waitUntil(kTimeoutMs, [&] {
    const auto found = windowsCaptioned(kListCaption);
    list = found.empty() ? nullptr : found.front();
    return list != nullptr;
  })) << "the working stage did not show its list";
  DWORD copyId = 0;
  GetWindowThreadProcessId(list, &copyId);
  const std::wstring directory = currentDirectoryOf(copyId);
  EXPECT_EQ(_wcsicmp(withoutTrailingBackslash(directory).c_str(), packFolder().c_str()), 0)
      << "the copy works in " << platform::win32::fromWide(directory.c_str()).toUtf8();

  PostMessageW(list, WM_CLOSE, 0, 0);
  EXPECT_TRUE(
      test_driver::waitUntil(kTimeoutMs, [] { return windowsCaptioned(kListCaption).empty(); }));
}

TEST(RemoverStart, RunningInstallerIsReportedWith171) {
  MutexHeldElsewhere placer(kPlacerMutex);
  RunningProgram remover(uninstallerOnADisc(), L"");
  HWND message = remover.waitForWindow(kTimeoutMs);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(test_driver::windowText(message), L"アンインストール");
  const auto texts = test_driver::childTexts(message);
  EXPECT_NE(std::find(texts.begin(), texts.end(), L"関連プログラムが起動中です。"), texts.end());
  test_driver::clickButton(message, IDOK);
  DWORD exitCode = 99;
  ASSERT_TRUE(remover.waitForExit(kTimeoutMs, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_TRUE(windowsCaptioned(kListCaption).empty());
}

// A message of the start carries the caption of the uninstaller's messages, read from the real
// window: not its template's "remover".
TEST(RemoverStart, AWrongSwitchIsToldUnderTheProgramsCaption) {
  RunningProgram remover(uninstallerOnADisc(), L"/bogus");
  HWND message = remover.waitForWindow(kTimeoutMs);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(test_driver::windowText(message), L"ほしかげ堂スペシャルパック インストール");
  EXPECT_TRUE(test_driver::holdsText(message, L"コマンドラインの指定に誤りがあります。"));
  test_driver::clickButton(message, IDOK);
  DWORD exitCode = 99;
  ASSERT_TRUE(remover.waitForExit(kTimeoutMs, &exitCode));
  EXPECT_EQ(exitCode, 2u);
}

// The DLLs the programs load at run time, each planted beside placer.exe and remover.exe as in
// a download folder, with Wine told to take a DLL it finds before its own: neither program
// loads one, before or after its own code runs.
TEST(DllSearch, StandInsPlantedBesideTheProgramsAreNotLoaded) {
  const std::wstring folder = folderOfTests() + L"planted";
  test_driver::deleteTree(folder);
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring standIn = test_driver::programBesideTests(L"planted_dll.dll");
  for (const wchar_t* program : {L"placer.exe", L"remover.exe"}) {
    ASSERT_TRUE(CopyFileW(test_driver::programBesideTests(program).c_str(),
                          (folder + L"\\" + program).c_str(), FALSE));
  }
  const wchar_t* planted[] = {L"userenv.dll", L"gdiplus.dll"};
  for (const wchar_t* name : planted) {
    ASSERT_TRUE(CopyFileW(standIn.c_str(), (folder + L"\\" + name).c_str(), FALSE));
  }
  const auto marked = [&](const wchar_t* name) {
    return GetFileAttributesW((folder + L"\\" + name + L".loaded").c_str()) !=
           INVALID_FILE_ATTRIBUTES;
  };
  // The stand-in leaves its mark when it is loaded.
  HMODULE loaded = LoadLibraryW((folder + L"\\userenv.dll").c_str());
  ASSERT_NE(loaded, nullptr);
  FreeLibrary(loaded);
  ASSERT_TRUE(marked(L"userenv.dll"));
  DeleteFileW((folder + L"\\userenv.dll.loaded").c_str());

  ScopedEnvironment overrides(L"WINEDLLOVERRIDES", L"userenv,gdiplus=n,b;winemenubuilder.exe=d");
  platform::win32::Win32Process process;
  const std::wstring commands[] = {
      L"\"" + folder + L"\\placer.exe\" \"" + folder + L"\\setup.exe\" /verify",
      L"\"" + folder + L"\\remover.exe\" /silent",
  };
  for (const std::wstring& command : commands) {
    int code = -1;
    ASSERT_TRUE(
        process.startAndWait(platform::win32::fromWide(command.c_str()), &code, DualString(u"")));
    for (const wchar_t* name : planted) EXPECT_FALSE(marked(name)) << name;
  }
  test_driver::deleteTree(folder);
}

TEST(DllSearch, AfterTheRestrictionADllBesideTheProgramIsNotLoaded) {
  const wchar_t probe[] = L"dll_search_probe.dll";
  HMODULE before = LoadLibraryW(probe);
  ASSERT_NE(before, nullptr) << "the probe beside the tests should load before";
  FreeLibrary(before);

  platform::win32::restrictDllSearchToSystemFolder();
  HMODULE after = LoadLibraryW(probe);
  EXPECT_EQ(after, nullptr);
  if (after != nullptr) FreeLibrary(after);
  // The system's own DLLs still load.
  HMODULE system = LoadLibraryW(L"version.dll");
  EXPECT_NE(system, nullptr);
  if (system != nullptr) FreeLibrary(system);

  // Back to the usual order for the other tests of this process.
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (setDefault != nullptr) setDefault(0x00001000);  // LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
  SetDllDirectoryW(nullptr);
}

// What the unattended programs need of the process service: the system's text for an error
// code, for the log, and a started program's exit code, for the uninstaller's launch stage.
TEST(Win32Process, GivesTheSystemsErrorTextAndWaitsForAStartedProgramsExitCode) {
  platform::win32::Win32Process process;
  const DualString text = process.errorText(5);  // ERROR_ACCESS_DENIED
  ASSERT_FALSE(text.isEmpty());
  const char16_t last = text.wide()[text.length() - 1];
  EXPECT_TRUE(last != u'\n' && last != u'\r' && last != u' ') << text.toUtf8();
  EXPECT_TRUE(process.errorText(0xDEADBEEF).isEmpty());

  int code = -1;
  EXPECT_TRUE(process.startAndWait(u"cmd.exe /c exit 7", &code));
  EXPECT_EQ(code, 7);
  code = -1;
  EXPECT_FALSE(process.startAndWait(u"C:\\no such folder\\nothing.exe", &code));
  EXPECT_EQ(code, -1);
}

}  // namespace
