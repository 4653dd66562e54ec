// Stands in for a program the launcher starts (the installer, the uninstaller, a title's
// program): records how it was started in "<its own path>.txt", as UTF-8 lines
//   arguments=<the command-line text after the program name>
//   directory=<its working directory>
// and ends. The file appears whole: it is written under another name and then renamed.

#include <string>

#include "platform/win32/process.h"
#include "platform/win32/windows_api.h"

namespace {}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t module[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;
  wchar_t directory[MAX_PATH];
  const DWORD directoryLength = GetCurrentDirectoryW(MAX_PATH, directory);
  const DualString arguments =
      platform::win32::argumentsAfterProgramName(platform::win32::fromWide(GetCommandLineW()));

  const std::string record =
      "arguments=" + arguments.toUtf8() + "\n" + "directory=" +
      platform::win32::fromWide(directory, static_cast<int>(directoryLength)).toUtf8() + "\n";
  const std::wstring target = std::wstring(module, length) + L".txt";
  const std::wstring partial = target + L".partial";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const BOOL ok =
      WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || written != record.size()) return 1;
  return MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
