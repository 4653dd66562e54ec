#include "platform/win32/process.h"

#include <vector>

// After <windows.h> (through process.h), which it needs.
#include <tlhelp32.h>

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

std::vector<DualString> Win32Process::runningProgramPaths() {
  std::vector<DualString> paths;
  ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return paths;
  // Windows Vista on: the path of any process this one may ask about at the least rights, of
  // either bitness. Looked up at run time: Windows XP lacks it.
  using QueryFullProcessImageNameFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
  const auto queryImageName = reinterpret_cast<QueryFullProcessImageNameFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                             "QueryFullProcessImageNameW")));
  constexpr DWORD kQueryLimitedInformation = 0x1000;  // PROCESS_QUERY_LIMITED_INFORMATION
  std::vector<wchar_t> buffer(32768);  // the longest path the system has
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == 0) continue;  // the idle process has no program
    DualString path;
    if (queryImageName != nullptr) {
      ScopedHandle process(OpenProcess(kQueryLimitedInformation, FALSE, entry.th32ProcessID));
      DWORD length = static_cast<DWORD>(buffer.size());
      if (process.valid() && queryImageName(process.get(), 0, buffer.data(), &length)) {
        path = fromWide(buffer.data(), static_cast<int>(length));
      }
    } else {
      path = programPathFromModuleList(entry.th32ProcessID);
    }
    if (!path.isEmpty()) paths.push_back(std::move(path));
  }
  return paths;
}

DualString programPathFromModuleList(DWORD processId) {
  ScopedHandle snapshot;
  // The system may fail a snapshot of a process that is loading a module; it asks to retry.
  for (int attempt = 0; attempt < 5 && !snapshot.valid(); ++attempt) {
    snapshot.reset(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId));
    if (!snapshot.valid() && GetLastError() != ERROR_BAD_LENGTH) break;
  }
  if (!snapshot.valid()) return DualString(u"");
  MODULEENTRY32W module{};
  module.dwSize = sizeof module;
  if (!Module32FirstW(snapshot.get(), &module)) return DualString(u"");
  return fromWide(module.szExePath);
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
