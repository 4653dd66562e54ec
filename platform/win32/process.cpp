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

bool Win32Process::start(const DualString& commandLine, const DualString& workingDirectory) {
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
  CloseHandle(started.hProcess);
  return true;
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
