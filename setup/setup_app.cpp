/*
 * Splits the command line and chooses between two runs: the quiet per-user step, which ends the
 * process itself, or the menu, shown modally after the program exclusion is entered.
 */
#include "setup/setup_app.h"

#include "core/account_copy.h"
#include "core/program_exclusion.h"
#include "core/run_log.h"
#include "platform/services.h"
#include "setup/setup_dlg.h"
#include "ui/dialog.h"

namespace {

// The per-user step as Windows starts it at sign-in: "/account [/log=FILE]". Quiet: whatever
// happens, no window, and it ends with 0.
bool isAccountStep(const PtrList<DualString>& words) {
  return words.count() > 0 && words.at(0)->toLowerAscii() == DualString(u"/account");
}

void runAccountStep(const PtrList<DualString>& words) {
  RunLog log;
  const DualString logSwitch(u"/log=");
  // Only the switch is compared in lower case; the file name is cut from the word as typed, so
  // /LOG=C:\A.txt opens C:\A.txt.
  if (words.count() > 1 && words.at(1)->toLowerAscii().left(logSwitch.length()) == logSwitch) {
    log.open(words.at(1)->mid(logSwitch.length()));
  }
  log.line(DualString(u""), "start", platform::process().modulePath(),
           platform::process().commandLineArguments());
  account_copy::bringUpToDate(log);
  log.outcome(ExitCode::kSuccess);
  platform::process().exit(0);
}

}  // namespace

bool SetupApp::InitInstance() {
  PtrList<DualString> words;
  platform::process().commandLineArguments().splitCommandLine(words);
  if (isAccountStep(words)) runAccountStep(words);
  // Comes after the account step, so that step runs even while a launcher is open; the local keeps
  // the result until the dialog has closed.
  const auto ownMutex = enterProgramExclusion(kSetupExclusion, ui::runMessageDialog);
  SetupDlg dialog;
  dialog.DoModal();
  return false;
}
