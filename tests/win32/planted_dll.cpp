// A stand-in for a system DLL, planted beside a program under the system DLL's name: once
// loaded, it leaves a file "<its own path>.loaded" beside itself.
#include "platform/win32/windows_api.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH];
  const wchar_t suffix[] = L".loaded";
  const DWORD n = GetModuleFileNameW(instance, path, MAX_PATH);
  if (n == 0 || n + sizeof(suffix) / sizeof(suffix[0]) > MAX_PATH) return TRUE;
  for (size_t i = 0; i < sizeof(suffix) / sizeof(suffix[0]); ++i) path[n + i] = suffix[i];
  HANDLE mark = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
  return TRUE;
}
