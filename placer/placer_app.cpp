#include "placer/placer_app.h"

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

// The installed titles /titles names (all of them without it, or with /titles=all).
std::vector<const AppInfo*> installedTitlesNamed(const RunSwitches& switches) {
  std::vector<const AppInfo*> titles;
  for (const AppInfo* title : titleCatalogue()) {
    bool named = switches.allTitles;
    for (const DualString& id : switches.titles) named = named || title->recordId() == id;
    if (named && title_check::isInstalledByPack(*title)) titles.push_back(title);
  }
  return titles;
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
    const DualString firstArgument =
        sourceGiven && words.count() > 0 ? words.at(0)->trimmed() : DualString(u"");
    const ExitCode code =
        switches.verify   ? verifyUnattended(sourceGiven, firstArgument, switches, log)
        : switches.repair ? repairUnattended(sourceGiven, firstArgument, switches, log)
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
  if (switches.repair) {
    dialog.startInRepair(switches.titles);
    // Started as "Modify": the source is the one the titles' entries record, or asked for.
    if (!sourceGiven) dialog.sourceFromRecord = installedTitlesNamed(switches);
  }
  dialog.DoModal();
  return false;
}
