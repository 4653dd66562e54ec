#include <clocale>

#include "platform/win32/dll_search.h"
#include "platform/win32/windows_api.h"
#include "remover/remover_app.h"
#include "ui/win32/dialog_runner.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // First of all: the working stage runs elevated from the user's temporary folder.
  platform::win32::restrictDllSearchToSystemFolder();
  std::setlocale(LC_ALL, "");
  platform::win32::installServices();
  ui::win32::installDialogRunner();
  RemoverApp app;
  app.InitInstance();
  return 0;
}
