#include "remover/remover_app.h"

#include "core/install_journal.h"
#include "core/program_exclusion.h"
#include "core/ptr_list.h"
#include "core/title_catalogue.h"
#include "platform/services.h"
#include "remover/remover_dlg.h"
#include "remover/remover_paths.h"
#include "remover/resource.h"
#include "ui/dialog.h"

bool RemoverApp::InitInstance() {
  platform::NamedMutexes& mutexes = platform::mutexes();
  if (mutexes.exists(kRemoverMutex)) platform::process().exit(0);
  if (mutexes.exists(kPlacerMutex)) {
    ui::runMessageDialog(kRemoverExclusion.busyMessageDialog);
    platform::process().exit(0);
  }
  const DualString copyPath = temporaryCopyPath(platform::files().temporaryFolder());
  const DualString ownPath = platform::process().modulePath();
  if (ownPath.toUpperAscii().compare(copyPath) != 0) runLaunchStage(ownPath, copyPath);
  runWorkingStage();
  return false;
}

void RemoverApp::runLaunchStage(const DualString& ownPath, const DualString& copyPath) {
  platform::FileSystem& files = platform::files();
  files.setNormalAttributes(copyPath);  // the file need not exist
  if (!files.copyFile(ownPath, copyPath, false)) {
    ui::runMessageDialog(IDD_TEMP_COPY_FAILED);
    platform::process().exit(1);
  }
  files.setNormalAttributes(copyPath);
  files.deleteAtRestart(copyPath);

  DualString commandLine(u"\"");
  commandLine.append(copyPath);
  commandLine.append(DualString(u"\" \""));
  commandLine.append(titleStartedFrom(ownPath));
  commandLine.append(DualString(u"\""));
  // Nobody waits for the copy, and a copy that does not start leaves nothing to report.
  platform::process().start(commandLine);
  platform::process().exit(0);
}

DualString RemoverApp::titleStartedFrom(const DualString& programPath) {
  const DualString ownFolder = existingDirectoryOf(programPath);
  DualString titleId(u"");
  for (const AppInfo* title : titleCatalogue()) {
    if (!title->isInstalled()) continue;
    if (samePath(ownFolder, installDirectory(*title)) == 0) titleId = title->recordId();
  }
  return titleId;
}

int RemoverApp::chooseTemplate(const DualString& arguments, DualString* titleId) {
  *titleId = DualString(u"");
  PtrList<DualString> words;
  if (arguments.splitCommandLine(words) == 0) return IDD_LIST;
  const DualString wanted = words.at(0)->toLowerAscii();
  for (const AppInfo* title : titleCatalogue()) {
    if (title->recordId() != wanted) continue;
    *titleId = title->recordId();
    return title->isInstalled() ? IDD_SINGLE_INSTALLED : IDD_SINGLE_NOT_INSTALLED;
  }
  return IDD_LIST;
}

void RemoverApp::runWorkingStage() {
  const auto ownMutex = platform::mutexes().createAndOwn(kRemoverMutex);
  // Before the titles' states are read: a title cut off mid-install is neither installed nor
  // to be offered as such.
  if (undoInterruptedInstall()) ui::runMessageDialog(IDD_INSTALL_UNDONE);
  DualString titleId;
  const int templateId = chooseTemplate(platform::process().commandLineArguments(), &titleId);
  RemoverDlg dialog(templateId, titleId);
  dialog.DoModal();
}
