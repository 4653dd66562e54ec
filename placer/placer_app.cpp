#include "placer/placer_app.h"

#include <string>
#include <vector>

#include "core/install_journal.h"
#include "core/program_exclusion.h"
#include "core/run_log.h"
#include "core/run_switches.h"
#include "core/title_catalogue.h"
#include "placer/placer_dlg.h"
#include "placer/resource.h"
#include "placer/title_check.h"
#include "placer/unattended_install.h"
#include "placer/unattended_verify.h"
#include "platform/services.h"
#include "ui/dialog.h"
#include "ui/t_dialog.h"

namespace {

// Undoes an install or a repair cut off earlier, and tells the user so (unattended, only the
// log does).
void undoInterruptedRun(RunLog& log, bool shown) {
  std::vector<DualString> left;
  const UndoneRun undone = undoInterruptedInstall(&log, &left);
  if (undone == UndoneRun::kNothing) return;
  const bool repair = undone == UndoneRun::kRepair;
  const int templateId = left.empty()
                             ? (repair ? IDD_REPAIR_UNDONE : IDD_INSTALL_UNDONE)
                             : (repair ? IDD_REPAIR_UNDONE_PARTLY : IDD_INSTALL_UNDONE_PARTLY);
  const std::string what =
      std::string(repair ? "interrupted repair undone" : "interrupted install undone") +
      (left.empty() ? "" : " in part");
  log.message(DualString(u""), templateId, what.c_str(), shown ? "told" : "not shown");
  if (!shown) return;
  if (left.empty()) {
    TDialog::show(templateId);
  } else {
    TDialog::show(templateId, IDC_WHAT_STAYED, left);
  }
}

}  // namespace

bool PlacerApp::InitInstance() {
  const DualString arguments = platform::process().commandLineArguments();
  PtrList<DualString> words;
  arguments.splitCommandLine(words);
  RunSwitches switches;
  DualString problem;
  RunLog log;
  // Wrong switches change nothing: not even a log is written. The source comes first; a switch
  // in its place means there is none, which only a run on installed titles may do (the title's
  // entry starts its installer copy so): their entry records where they were installed from.
  const bool sourceGiven = words.count() == 0 || words.at(0)->left(1) != DualString(u"/");
  if (!parseRunSwitches(words, sourceGiven ? 1 : 0, SwitchSet::kInstaller, &switches, &problem) ||
      (!sourceGiven && !switches.verify && !switches.repair) ||
      (!switches.logPath.isEmpty() && !log.open(switches.logPath))) {
    if (!anyWordIsSilent(words)) TDialog::show(IDD_BAD_ARGUMENTS);
    platform::process().exit(exitCodeValue(ExitCode::kRefused));
  }
  log.line(DualString(u""), "start", platform::process().modulePath(), arguments);
  // Who this run is: a deployment tool runs it as the system account, which plays nothing.
  log.line(DualString(u""), "account", platform::shell().userName(),
           platform::shell().isSystemAccount() ? u"system account" : u"");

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
    undoInterruptedRun(log, false);
    const DualString firstArgument =
        sourceGiven && words.count() > 0 ? words.at(0)->trimmed() : DualString(u"");
    const ExitCode code =
        switches.verify   ? verifyUnattended(sourceGiven, firstArgument, switches, log)
        : switches.repair ? repairUnattended(sourceGiven, firstArgument, switches, log)
                          : installUnattended(firstArgument, switches, log);
    platform::process().exit(exitCodeValue(code));
  }

  const auto ownMutex = enterProgramExclusion(kPlacerExclusion, ui::runMessageDialog);
  undoInterruptedRun(log, true);
  PlacerDlg dialog(&log);
  if (switches.repair) {
    dialog.startInRepair(switches.titles);
    // Started as "Modify": the source is the one the titles' entries record, or asked for.
    if (!sourceGiven) {
      std::vector<AppInfo*> installed;
      title_check::installedTitlesNamed(switches, log, &installed);
      dialog.sourceFromRecord = {installed.begin(), installed.end()};
    }
  }
  dialog.DoModal();
  return false;
}
