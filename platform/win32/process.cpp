#include "platform/win32/process.h"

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
