#include "placer/placer_app.h"

#include <vector>

#include "core/install_journal.h"
#include "core/program_exclusion.h"
#include "core/run_log.h"
#include "core/run_switches.h"
#include "placer/placer_dlg.h"
#include "placer/resource.h"
#include "placer/unattended_install.h"
#include "placer/unattended_verify.h"
#include "platform/services.h"
#include "ui/dialog.h"
#include "ui/t_dialog.h"

bool PlacerApp::InitInstance() {
  const DualString arguments = platform::process().commandLineArguments();
  PtrList<DualString> words;
  arguments.splitCommandLine(words);
  RunSwitches switches;
  DualString problem;
  RunLog log;
  // Wrong switches change nothing: not even a log is written. The source comes first, so a
  // switch in its place means it is missing.
  const bool switchFirst = words.count() > 0 && words.at(0)->left(1) == DualString(u"/");
  if (switchFirst || !parseRunSwitches(words, 1, SwitchSet::kInstaller, &switches, &problem) ||
      (!switches.logPath.isEmpty() && !log.open(switches.logPath))) {
    if (!anyWordIsSilent(words)) TDialog::show(IDD_BAD_ARGUMENTS);
    platform::process().exit(exitCodeValue(ExitCode::kRefused));
  }
  log.line(DualString(u""), "start", platform::process().modulePath(), arguments);

  if (switches.silent || switches.verify) {
    // Unattended, a program of the pack that is running is a refusal with its own exit code,
    // and nothing is shown.
    platform::NamedMutexes& mutexes = platform::mutexes();
    for (const char16_t* name : {kPlacerMutex, kRemoverMutex}) {
      if (!mutexes.exists(name)) continue;
      log.line(DualString(u""), "check programs", DualString(name), u"running");
      log.outcome(ExitCode::kProgramRunning);
      platform::process().exit(exitCodeValue(ExitCode::kProgramRunning));
    }
    const auto ownMutex = mutexes.createAndOwn(kPlacerMutex);
    std::vector<DualString> left;
    if (undoInterruptedInstall(&log, &left)) {
      log.message(DualString(u""), left.empty() ? IDD_INSTALL_UNDONE : IDD_INSTALL_UNDONE_PARTLY,
                  left.empty() ? "interrupted install undone" : "interrupted install undone in part",
                  "not shown");
    }
    const DualString firstArgument = words.count() > 0 ? words.at(0)->trimmed() : DualString(u"");
    const ExitCode code = switches.verify   ? verifyUnattended(firstArgument, switches, log)
                          : switches.repair ? repairUnattended(firstArgument, switches, log)
                                            : installUnattended(firstArgument, switches, log);
    platform::process().exit(exitCodeValue(code));
  }

  const auto ownMutex = enterProgramExclusion(kPlacerExclusion, ui::runMessageDialog);
  std::vector<DualString> left;
  if (undoInterruptedInstall(&log, &left)) {
    if (left.empty()) {
      log.message(DualString(u""), IDD_INSTALL_UNDONE, "interrupted install undone", "told");
      TDialog::show(IDD_INSTALL_UNDONE);
    } else {
      log.message(DualString(u""), IDD_INSTALL_UNDONE_PARTLY, "interrupted install undone in part",
                  "told");
      TDialog::show(IDD_INSTALL_UNDONE_PARTLY, IDC_WHAT_STAYED, left);
    }
  }
  PlacerDlg dialog(&log);
  if (switches.repair) dialog.startInRepair(switches.titles);
  dialog.DoModal();
  return false;
}
