#include "platform/win32/process.h"

#include <vector>

namespace platform::win32 {

void Win32Process::exit(int code) { ExitProcess(static_cast<UINT>(code)); }

DualString Win32Process::modulePath() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return n == 0 || n >= MAX_PATH ? DualString(u"") : fromWide(buffer, static_cast<int>(n));
}

DualString Win32Process::commandLineArguments() {
  return argumentsAfterProgramName(fromWide(GetCommandLineW()));
}

namespace {

// Starts the command line in workingDirectory (empty: this program's own); the caller closes
// the process handle.
bool startProcess(const DualString& commandLine, const DualString& workingDirectory,
                  HANDLE* process) {
  // The UTF-16 text goes over as it is, whatever the code page can hold; CreateProcessW may
  // write into its command-line buffer, so it gets a copy.
  std::vector<wchar_t> text(wide(commandLine), wide(commandLine) + commandLine.length() + 1);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION started{};
  const wchar_t* directory = workingDirectory.isEmpty() ? nullptr : wide(workingDirectory);
  if (!CreateProcessW(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, directory,
                      &startup, &started)) {
    return false;
  }
  CloseHandle(started.hThread);
  *process = started.hProcess;
  return true;
}

}  // namespace

bool Win32Process::start(const DualString& commandLine, const DualString& workingDirectory) {
  HANDLE process = nullptr;
  if (!startProcess(commandLine, workingDirectory, &process)) return false;
  CloseHandle(process);
  return true;
}

bool Win32Process::startAndWait(const DualString& commandLine, int* exitCode,
                                const DualString& workingDirectory) {
  HANDLE process = nullptr;
  if (!startProcess(commandLine, workingDirectory, &process)) return false;
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) code = 1;
  CloseHandle(process);
  *exitCode = static_cast<int>(code);
  return true;
}

DualString Win32Process::errorText(uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return DualString(u"");
  DWORD end = length;
  while (end > 0 && (buffer[end - 1] == L'\r' || buffer[end - 1] == L'\n' || buffer[end - 1] == L' ')) {
    --end;
  }
  DualString text = fromWide(buffer, static_cast<int>(end));
  LocalFree(buffer);
  return text;
}

DualString argumentsAfterProgramName(const DualString& commandLine) {
  const char16_t* p = commandLine.wide();
  if (*p == u'"') {
    ++p;
    while (*p && *p != u'"') ++p;
    if (*p) ++p;
  } else {
    while (*p > u' ') ++p;
  }
  while (*p == u' ' || *p == u'\t') ++p;
  return DualString(p);
}

}  // namespace platform::win32
