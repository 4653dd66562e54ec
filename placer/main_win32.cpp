/*
 * Prepares the process, platform services and dialogs, then hands the whole run to PlacerApp.
 */
#include <clocale>

#include "placer/placer_app.h"
#include "platform/win32/dll_search.h"
#include "platform/win32/windows_api.h"
#include "ui/win32/dialog_runner.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  platform::win32::restrictDllSearchToSystemFolder();
  std::setlocale(LC_ALL, "");
  platform::win32::installServices();
  ui::win32::installDialogRunner();
  PlacerApp app;
  app.InitInstance();
  // Only windowed runs get here; refused and unattended ones exit inside InitInstance with their
  // own code.
  return 0;
}
