/*
 * Starts programs and works them through window messages and synthetic input. RunningProgram holds
 * the process handle from construction to destruction and finds windows by process id, while the
 * free functions take a window handle or search the windows of all processes. Buttons can be
 * pressed in two ways: clickButton posts the command straight to the dialog, mouseClick moves the
 * real pointer and needs the window in front. Waiting is done by polling against GetTickCount. The
 * remaining functions read or clear what programs leave behind: journals, folders and registry
 * records.
 */
#include "tests/support/win32/process_driver.h"

#include "tests/support/platform_under_test.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <tlhelp32.h>
#include <shlobj.h>

namespace test_driver {

std::wstring programBesideTests(const wchar_t* fileName) {
  wchar_t own[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
  std::wstring path(own, n);
  // The backslash is kept, so an empty fileName gives the folder itself with its trailing
  // backslash, which buildFolder relies on.
  return path.substr(0, path.find_last_of(L'\\') + 1) + fileName;
}

RunningProgram::RunningProgram(const std::wstring& exePath, const std::wstring& arguments,
                               const std::wstring& workingDirectory) {
  // The quoted path comes first so that the program gets it whole as its argument 0, even with
  // spaces in it.
  std::wstring commandLine = L"\"" + exePath + L"\"";
  if (!arguments.empty()) commandLine += L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessW may write to the command line, so it gets the string's own buffer and not a
  // constant. A null folder lets the program inherit the test's working directory.
  if (!CreateProcessW(exePath.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                      workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup,
                      &info)) {
    // This marks the test as failed but does not end it. process_ stays null, so a caller should
    // look at started() before it waits on the program.
    ADD_FAILURE() << "cannot start the program, error " << GetLastError();
    return;
  }
  CloseHandle(info.hThread);
  // While this handle is open Windows does not give the process id to another process, so
  // windows() can match by id even after the program has ended.
  process_ = info.hProcess;
  id_ = info.dwProcessId;
}

RunningProgram::~RunningProgram() {
  if (process_ == nullptr) return;
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, 99);
    // TerminateProcess only starts the ending. The wait gives the process up to 5 seconds to be
    // gone, so that files it held open can be deleted afterwards.
    WaitForSingleObject(process_, 5000);
  }
  CloseHandle(process_);
}

std::vector<HWND> RunningProgram::windows() const {
  struct Search {
    DWORD id;
    std::vector<HWND> found;
  } search{id_, {}};
  // Only a lambda without captures converts to the callback type, so the search state travels
  // through the LPARAM. Returning TRUE keeps the enumeration going to the last window.
  EnumWindows(
      [](HWND window, LPARAM context) WINAPI -> BOOL {
        auto* s = reinterpret_cast<Search*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->id && IsWindowVisible(window)) s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND RunningProgram::waitForWindow(DWORD timeoutMs, const std::function<bool(HWND)>& test) const {
  const DWORD start = GetTickCount();
  // The windows are looked at before the clock, so even a timeout of 0 gives one try.
  do {
    for (HWND window : windows()) {
      if (!test || test(window)) return window;
    }
    // This wait is also the pause between polls. It ends early when the program exits, since no
    // window can appear after that, so null can come back well before the timeout.
    if (WaitForSingleObject(process_, 50) == WAIT_OBJECT_0) return nullptr;
  } while (GetTickCount() - start < timeoutMs);
  return nullptr;
}

bool RunningProgram::waitForExit(DWORD timeoutMs, DWORD* exitCode,
                                 const std::function<void()>& whileWaiting) const {
  const DWORD start = GetTickCount();
  while (WaitForSingleObject(process_, 20) == WAIT_TIMEOUT) {
    if (whileWaiting) whileWaiting();
    // Unsigned subtraction stays right when the tick count wraps to 0: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms.
    if (GetTickCount() - start >= timeoutMs) return false;
  }
  if (exitCode) GetExitCodeProcess(process_, exitCode);
  return true;
}

std::wstring buildFolder() {
  const std::wstring bin = programBesideTests(L"");
  return bin.substr(0, bin.find_last_of(L'\\', bin.size() - 2) + 1);
}

std::wstring windowText(HWND window) {
  // WM_GETTEXT works across processes, where GetWindowText may not for a foreign control.
  const LRESULT n = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  // WM_GETTEXT counts the terminator in the buffer size but not in its result, hence one character
  // more here and the resize to what was really copied.
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  const LRESULT got = SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(n + 1),
                                   reinterpret_cast<LPARAM>(&text[0]));
  text.resize(static_cast<size_t>(got));
  return text;
}

std::vector<std::wstring> childTexts(HWND dialog) {
  std::vector<std::wstring> texts;
  // The enumeration also goes down into children of children, so texts in nested windows are
  // included.
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM context) WINAPI -> BOOL {
        reinterpret_cast<std::vector<std::wstring>*>(context)->push_back(windowText(child));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

bool holdsText(HWND window, const wchar_t* text) {
  for (const std::wstring& child : childTexts(window)) {
    if (child.find(text) != std::wstring::npos) return true;
  }
  return false;
}

std::vector<HWND> topWindows(const std::function<bool(HWND)>& test) {
  struct Search {
    // A pointer is enough, because EnumWindows returns only after the last callback and the
    // caller's function outlives it.
    const std::function<bool(HWND)>* test;
    std::vector<HWND> found;
  } search{&test, {}};
  EnumWindows(
      [](HWND window, LPARAM data) WINAPI -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (IsWindowVisible(window) && (*s->test)(window)) s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND waitForAnyWindow(DWORD timeoutMs, const std::function<bool(HWND)>& test) {
  HWND found = nullptr;
  waitUntil(timeoutMs, [&] {
    const auto windows = topWindows(test);
    // Each poll overwrites the handle, so after a timeout it is null from the last try and never a
    // window seen earlier.
    found = windows.empty() ? nullptr : windows.front();
    return found != nullptr;
  });
  return found;
}

bool isControlEnabled(HWND dialog, int controlId) {
  HWND control = GetDlgItem(dialog, controlId);
  // IsWindowVisible also requires every parent to be visible, so a control in a hidden dialog
  // counts as not enabled.
  return control != nullptr && IsWindowVisible(control) && IsWindowEnabled(control);
}

namespace {

void bringToFront(HWND window) {
  if (GetForegroundWindow() == window) return;
  SetForegroundWindow(window);
  // Windows may refuse or delay the change of foreground window. The result is not passed on:
  // callers go ahead after at most 2 seconds.
  waitUntil(2000, [&] { return GetForegroundWindow() == window; });
}

void send(INPUT input) { SendInput(1, &input, sizeof input); }

// What lies under a point of the screen, for the log of a click that went astray.
std::string describeWindowAt(POINT point) {
  HWND window = WindowFromPoint(point);
  if (window == nullptr) return "no window";
  wchar_t className[64] = L"";
  GetClassNameW(window, className, 64);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return "a window of class " + platform::win32::fromWide(className).toUtf8() + " (\"" +
         platform::win32::fromWide(windowText(window).c_str()).toUtf8() + "\") of process " +
         std::to_string(process);
}

bool isEnabledButton(HWND control) {
  wchar_t className[16] = L"";
  GetClassNameW(control, className, 16);
  return lstrcmpiW(className, L"Button") == 0 && IsWindowEnabled(control);
}

}  // namespace

void mouseClick(HWND dialog, int controlId) {
  HWND control = GetDlgItem(dialog, controlId);
  // A press that Wine delivers elsewhere (the window not yet in front, another window still
  // closing over it) is seen on an enabled button, which shows itself pushed while the mouse
  // is down on it: such a click is made again, at most twice.
  const bool verifiable = isEnabledButton(control);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    bringToFront(dialog);
    RECT rect;
    // The rectangle is read again on each attempt, since the window may have moved. With left 100
    // and right 180 the target's x is 140.
    GetWindowRect(control, &rect);
    const POINT target{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    SetCursorPos(target.x, target.y);
    // Wine moves the X pointer asynchronously: a click sent at once can land where the pointer
    // was before (on the previous control).
    waitUntil(1000, [&] {
      POINT now{};
      return GetCursorPos(&now) && now.x == target.x && now.y == target.y;
    });
    // The outcome is not checked: when another window still covers the control after a second, the
    // click is sent all the same and the pushed state below decides.
    waitUntil(1000, [&] { return WindowFromPoint(target) == control; });
    Sleep(50);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    send(input);
    const bool pressed = !verifiable || waitUntil(1000, [&] {
      return (SendMessageW(control, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
    });
    // The button is released even when the press was not seen, so the next attempt does not begin
    // with the mouse button held down.
    input.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    send(input);
    if (pressed) return;
    std::fprintf(stderr, "click %d on control %d did not reach it; under the pointer: %s\n",
                 attempt, controlId, describeWindowAt(target).c_str());
  }
}

void pressKey(HWND window, WORD virtualKey) {
  bringToFront(window);
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  send(input);
  // The structure still holds the virtual key, so the release names the same key as the press.
  input.ki.dwFlags = KEYEVENTF_KEYUP;
  send(input);
}

bool waitUntil(DWORD timeoutMs, const std::function<bool()>& condition) {
  const DWORD start = GetTickCount();
  // The condition is tested before the clock, so it runs at least once even with a timeout of 0. A
  // slow condition can make the whole wait longer than timeoutMs.
  while (!condition()) {
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(20);
  }
  return true;
}

std::wstring packUninstallerCopy(const std::wstring& recordId) {
  wchar_t common[MAX_PATH] = L"";
  SHGetSpecialFolderPathW(nullptr, common, CSIDL_COMMON_APPDATA, FALSE);
  return std::wstring(common) + L"\\Hoshikage\\" + recordId + L"\\remover.exe";
}

std::wstring journalPath(const wchar_t* name) {
  wchar_t common[MAX_PATH] = L"";
  SHGetSpecialFolderPathW(nullptr, common, CSIDL_COMMON_APPDATA, FALSE);
  return std::wstring(common) + L"\\Hoshikage\\" + name;
}

std::vector<std::string> journalRecords(const wchar_t* name) {
  std::vector<std::string> records;
  // Sharing read, write and delete lets the program go on writing, renaming or deleting its
  // journal. Without write sharing the open would fail while the program has the file open for
  // writing.
  HANDLE file = CreateFileW(journalPath(name).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return records;
  std::string text;
  char block[4096];
  DWORD got = 0;
  while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) text.append(block, got);
  CloseHandle(file);
  // Only text closed by a line feed becomes a record: "a\nb\nc" gives a and b, and the unfinished
  // c is left out until a later read finds it complete.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    records.push_back(text.substr(start, end - start));
  }
  return records;
}

void clickButton(HWND dialog, int controlId) {
  // The dialog receives this command even when the button is disabled; a test that cares checks
  // isControlEnabled first or uses mouseClick.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, controlId)));
}

void deleteTree(const std::wstring& folder) {
  // A link (junction or symbolic link) is removed itself; what it points to is not ours.
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    removeLink(folder);
    return;
  }
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A junction carries the directory flag too. The recursive call looks for a link before it
        // lists anything, so the target's files are not reached.
        deleteTree(path);
      } else {
        // DeleteFileW refuses a read-only file, so the attributes are reset first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &found));
    // An open search keeps the folder in use, so it is closed before the folder is removed.
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

bool killWhen(DWORD processId, DWORD timeoutMs, const std::function<bool()>& condition) {
  // The suspension of a whole process has no documented call; ntdll has it since NT.
  using ProcessCall = LONG(WINAPI*)(HANDLE);
  // ntdll is loaded in every Windows process, so its handle can be looked up without loading or
  // freeing it.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto suspend = reinterpret_cast<ProcessCall>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSuspendProcess")));
  const auto resume = reinterpret_cast<ProcessCall>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtResumeProcess")));
  HANDLE process =
      OpenProcess(PROCESS_TERMINATE | PROCESS_SUSPEND_RESUME | SYNCHRONIZE, FALSE, processId);
  if (process == nullptr || suspend == nullptr || resume == nullptr) {
    if (process != nullptr) CloseHandle(process);
    return false;
  }
  bool killed = false;
  const DWORD start = GetTickCount();
  while (WaitForSingleObject(process, 0) == WAIT_TIMEOUT && GetTickCount() - start < timeoutMs) {
    // From here until resume the process answers nothing. The condition must therefore not wait on
    // it: a message sent to one of its windows would hang.
    suspend(process);
    if (condition()) {
      // The process is ended without being resumed, so none of its own code runs between the look
      // and the end.
      killed = TerminateProcess(process, 99) != FALSE;
      WaitForSingleObject(process, 5000);
      break;
    }
    resume(process);
    // The process runs for about a millisecond or more between two looks, so a state shorter than
    // that can be missed.
    Sleep(1);
  }
  CloseHandle(process);
  return killed;
}

DWORD childProcessOf(DWORD parentId) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD child = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && child == 0;
       more = Process32NextW(snapshot, &entry)) {
    // The idle process, id 0, is listed as its own parent, so a process is not taken for its own
    // child.
    if (entry.th32ParentProcessID == parentId && entry.th32ProcessID != parentId) {
      child = entry.th32ProcessID;
    }
  }
  CloseHandle(snapshot);
  return child;
}

void deleteMachineRecords() {
  HKEY records = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Hoshikage\\titles", 0,
                    KEY_ALL_ACCESS | KEY_WOW64_32KEY, &records) != ERROR_SUCCESS) {
    return;
  }
  // Each record is one key of values, named by its title's id.
  wchar_t name[256];
  DWORD length = 256;
  // The index stays 0 because each deletion moves the remaining keys down; counting up would skip
  // every second one.
  while (RegEnumKeyExW(records, 0, name, &length, nullptr, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS) {
    // A key that cannot be deleted would come back at index 0 for ever, so the loop ends here.
    if (RegDeleteKeyExW(records, name, KEY_WOW64_32KEY, 0) != ERROR_SUCCESS) break;
    // The call replaced the length with that of the name it found, so the full buffer size is set
    // again.
    length = 256;
  }
  RegCloseKey(records);
  // RegDeleteKeyExW removes only a key without subkeys, so the parent stays if a record was left.
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Hoshikage\\titles", KEY_WOW64_32KEY, 0);
}

}  // namespace test_driver
