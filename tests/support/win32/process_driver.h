#pragma once

// Drives real programs from a Windows test as a person would: starts them, finds their
// windows, reads what they show and clicks their buttons.

#include <functional>
#include <string>
#include <vector>

#include "platform/win32/windows_api.h"

namespace test_driver {

// The uninstaller copy in the pack's own folder that an installed title's entry and shortcut
// start (the all-users application data's Hoshikage\<id>\remover.exe).
std::wstring packUninstallerCopy(const std::wstring& recordId);
// A journal of the pack's programs ("install.journal", "removal.journal") in the pack's own
// folder, and its complete records, one a line, read while its program may be writing it
// (none when there is no journal).
std::wstring journalPath(const wchar_t* name);
std::vector<std::string> journalRecords(const wchar_t* name);

// Full path of a program built beside the running test program.
std::wstring programBesideTests(const wchar_t* fileName);
// The build folder the test programs' folder lies in, with its trailing backslash.
std::wstring buildFolder();

class RunningProgram {
 public:
  // Starts exePath with the argument text; fails the calling test when it cannot.
  RunningProgram(const std::wstring& exePath, const std::wstring& arguments,
                 const std::wstring& workingDirectory = L"");
  ~RunningProgram();  // ends the program if it still runs
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const { return process_ != nullptr; }
  DWORD id() const { return id_; }

  // The program's visible top-level windows now.
  std::vector<HWND> windows() const;
  // Waits until a visible top-level window of the program satisfies the test; null on timeout.
  HWND waitForWindow(DWORD timeoutMs, const std::function<bool(HWND)>& test = nullptr) const;
  // Waits for the program to end; false on timeout. Calls `whileWaiting` between polls.
  bool waitForExit(DWORD timeoutMs, DWORD* exitCode,
                   const std::function<void()>& whileWaiting = nullptr) const;

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

// The text of a window or control, also of another process, however long.
std::wstring windowText(HWND window);
// The texts of all child windows of a dialog, in z-order.
std::vector<std::wstring> childTexts(HWND dialog);
// Whether a child of the window shows a text holding `text` (messages add line breaks).
bool holdsText(HWND window, const wchar_t* text);
// The visible top-level windows of any process that pass the test.
std::vector<HWND> topWindows(const std::function<bool(HWND)>& test);
// The first visible top-level window of any process that passes the test; null on timeout.
HWND waitForAnyWindow(DWORD timeoutMs, const std::function<bool(HWND)>& test);
// Deletes a folder with everything in it, read-only files included; what is missing is skipped.
// A link in it (junction or symbolic link), or the folder itself when it is one, is removed as
// a link: what it points to stays.
void deleteTree(const std::wstring& folder);
// Deletes the machine's records of the titles' settings (HKLM, 32-bit view), which a test that
// clears the pack's registry must take too: a record alone still says its title is there.
void deleteMachineRecords();

// Clicks a dialog's button the way a mouse click would reach it (posted, so it never blocks).
void clickButton(HWND dialog, int controlId);

// What a person sees of a control: whether it is there, visible and enabled.
bool isControlEnabled(HWND dialog, int controlId);
// Brings the window to the front and clicks the middle of the control with the mouse, as a
// person would: a disabled control ignores it.
void mouseClick(HWND dialog, int controlId);
// Brings the window to the front and presses and releases a key.
void pressKey(HWND window, WORD virtualKey);
// Polls the condition every 20 ms until it holds; false when the time ran out first.
bool waitUntil(DWORD timeoutMs, const std::function<bool()>& condition);

// Ends the process abruptly, as the task manager or a power loss would, at the first moment
// the condition holds. The condition is looked at while the process stands suspended, so what
// it saw is what the process leaves. False when the process ended or the time ran out first.
bool killWhen(DWORD processId, DWORD timeoutMs, const std::function<bool()>& condition);
// The id of a running process started by the given one; 0 when there is none.
DWORD childProcessOf(DWORD parentId);

// Holds a named mutex for the test's lifetime, as another running program of the pack would.
class MutexHeldElsewhere {
 public:
  explicit MutexHeldElsewhere(const char16_t* name)
      : handle_(CreateMutexW(nullptr, TRUE, reinterpret_cast<const wchar_t*>(name))) {}
  ~MutexHeldElsewhere() {
    ReleaseMutex(handle_);
    CloseHandle(handle_);
  }
  MutexHeldElsewhere(const MutexHeldElsewhere&) = delete;
  MutexHeldElsewhere& operator=(const MutexHeldElsewhere&) = delete;

 private:
  HANDLE handle_;
};

}  // namespace test_driver
