#include "remover/remover_app.h"

#include <string>
#include <vector>

#include "core/install_journal.h"
#include "core/pack_folder.h"
#include "core/program_exclusion.h"
#include "core/program_proof.h"
#include "core/ptr_list.h"
#include "core/run_log.h"
#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "platform/services.h"
#include "remover/finish_removal.h"
#include "remover/removal_run.h"
#include "remover/remover_dlg.h"
#include "remover/remover_paths.h"
#include "remover/resource.h"
#include "remover/texts.h"
#include "ui/dialog.h"
#include "ui/t_dialog.h"

namespace {

// Nobody to ask: the removal asked for on the command line is confirmed, nothing is shown.
class UnattendedHost : public RemovalRunHost {
 public:
  bool confirmRemoval(const DualString&) override { return true; }
  void tell(int) override {}
  void tellLeftInUse(const std::vector<DualString>&) override {}
  void showStatus(const DualString&) override {}
  // A running title is not removed: nobody is there to close it.
  RunningAnswer answerTitleRunning(const std::vector<DualString>&) override {
    return RunningAnswer::kStop;
  }
};

void endWith(ExitCode code) { platform::process().exit(exitCodeValue(code)); }

// The message of what the start undid or finished (`whole`), or, when something stayed, the
// one that names it (`inPart`); unattended, only the log has it.
void tellStart(const std::vector<DualString>& left, int whole, int inPart, const char* name,
               bool silent, RunLog& log) {
  const std::string logged = std::string(name) + (left.empty() ? "" : " in part");
  log.message(DualString(u""), left.empty() ? whole : inPart, logged.c_str(),
              silent ? "not shown" : "told");
  if (silent) return;
  if (left.empty()) {
    TDialog::show(whole);
  } else {
    TDialog::show(inPart, IDC_WHAT_STAYED, left);
  }
}

}  // namespace

bool RemoverApp::InitInstance() {
  platform::process().commandLineArguments().splitCommandLine(words);
  // The title id comes first when it is there (the copy always gets one, maybe empty).
  firstSwitch = words.count() > 0 && words.at(0)->left(1) != DualString(u"/") ? 1 : 0;
  DualString problem;
  if (!parseRunSwitches(words, firstSwitch, SwitchSet::kUninstaller, &switches, &problem)) {
    if (!anyWordIsSilent(words)) TDialog::show(IDD_BAD_ARGUMENTS);
    endWith(ExitCode::kRefused);
  }
  platform::NamedMutexes& mutexes = platform::mutexes();
  if (switches.silent && (mutexes.exists(kRemoverMutex) || mutexes.exists(kPlacerMutex))) {
    RunLog log;
    if (!switches.logPath.isEmpty() && log.open(switches.logPath)) {
      log.line(DualString(u""), "check programs", DualString(u""), u"another program is running");
      log.outcome(ExitCode::kProgramRunning);
    }
    endWith(ExitCode::kProgramRunning);
  }
  if (mutexes.exists(kRemoverMutex)) platform::process().exit(0);
  if (mutexes.exists(kPlacerMutex)) {
    ui::runMessageDialog(kRemoverExclusion.busyMessageDialog);
    platform::process().exit(0);
  }
  // The working copy runs with administrator rights: it lies in the pack's own folder, which
  // no other account can change, not in the user's temporary folder, where the user's own
  // programs could put another program in its place before it starts.
  const DualString copyFolder = pack_folder::location();
  const DualString copyPath = temporaryCopyPath(copyFolder);
  const DualString ownPath = platform::process().modulePath();
  if (ownPath.toUpperAscii().compare(copyPath) != 0) runLaunchStage(ownPath, copyPath);
  runWorkingStage();
  return false;
}

void RemoverApp::runLaunchStage(const DualString& ownPath, const DualString& copyPath) {
  platform::FileSystem& files = platform::files();
  // The working copy runs with administrator rights: it is made from this program's bytes
  // read once and proved the ones this release shipped, never copied by path, since another
  // file may stand at this program's path by now (a running program's file can be renamed
  // away and another put in its place).
  std::vector<uint8_t> program;
  platform::FileResult copied = program_proof::readProgram(ownPath, &program);
  if (copied && !program_proof::isShipped(program_proof::Program::kRemover, program)) {
    if (!switches.silent) ui::runMessageDialog(IDD_PROGRAM_REFUSED);
    RunLog log;
    if (!switches.logPath.isEmpty() && log.open(switches.logPath)) {
      log.line(DualString(u""), "prove", ownPath, u"not the program this release shipped");
      log.outcome(ExitCode::kProgramRefused);
    }
    endWith(ExitCode::kProgramRefused);
  }
  if (copied) {
    // Written through the pack's folder, checked (and made) first; let go before the copy
    // starts in it, which cannot start in a folder that a handle able to delete it holds.
    std::shared_ptr<platform::OpenFolder> packFolder;
    copied = pack_folder::open(true, nullptr, &packFolder);
    if (copied) {
      files.setNormalAttributes(copyPath);  // the file need not exist
      copied = writeWorkingCopy(*packFolder, remover_texts::kTemporaryCopyName, program);
    }
  }
  if (!copied) {
    if (!switches.silent) {
      ui::runMessageDialog(IDD_TEMP_COPY_FAILED);
      platform::process().exit(1);
    }
    RunLog log;
    if (!switches.logPath.isEmpty() && log.open(switches.logPath)) {
      log.failure(DualString(u""), copied);
      log.outcome(ExitCode::kRefused);
    }
    endWith(ExitCode::kRefused);
  }
  files.setNormalAttributes(copyPath);
  files.deleteAtRestart(copyPath);

  DualString commandLine(u"\"");
  commandLine.append(copyPath);
  commandLine.append(DualString(u"\" \""));
  commandLine.append(titleStartedFrom(ownPath));
  commandLine.append(DualString(u"\""));
  for (int i = firstSwitch; i < words.count(); ++i) {
    commandLine.append(DualString(u" \""));
    commandLine.append(*words.at(i));
    commandLine.append(DualString(u"\""));
  }
  // The copy works in its own folder: a working directory inside a title folder (a
  // double-click on the title's remover.exe) would keep that folder from being removed.
  const DualString workingDirectory = pack_folder::location();
  if (!switches.silent) {
    // Nobody waits for the copy, and a copy that does not start leaves nothing to report.
    platform::process().start(commandLine, workingDirectory);
    platform::process().exit(0);
  }
  // A script learns from the copy how the removal ended.
  int copyExitCode = exitCodeValue(ExitCode::kRefused);
  if (!platform::process().startAndWait(commandLine, &copyExitCode, workingDirectory)) {
    copyExitCode = exitCodeValue(ExitCode::kRefused);
  }
  platform::process().exit(copyExitCode);
}

platform::FileResult RemoverApp::writeWorkingCopy(platform::OpenFolder& folder,
                                                const DualString& name,
                                                const std::vector<uint8_t>& program) {
  std::unique_ptr<platform::OpenFile> copy;
  platform::FileResult result = folder.openFile(name, platform::FileOpening::kWriteNew, &copy);
  if (result) result = program_proof::writeProgram(*copy, program, name);
  if (result) result = copy->setEndOfFile();
  if (result) result = copy->flush();
  if (copy) {
    const platform::FileResult closed = copy->close();
    if (result) result = closed;
  }
  return result;
}

DualString RemoverApp::titleStartedFrom(const DualString& programPath) {
  const DualString ownFolder = existingDirectoryOf(programPath);
  DualString titleId(u"");
  for (const AppInfo* title : titleCatalogue()) {
    if (!title->isInstalledOnMachine()) continue;
    // Its own folder, or its copy in the pack's folder that its entry starts instead.
    if (samePath(ownFolder, installDirectory(*title)) == 0 ||
        samePath(ownFolder, pack_folder::uninstallerFolder(title->recordId())) == 0) {
      titleId = title->recordId();
    }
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
    return title->isInstalledOnMachine() ? IDD_SINGLE_INSTALLED : IDD_SINGLE_NOT_INSTALLED;
  }
  return IDD_LIST;
}

void RemoverApp::runWorkingStage() {
  const auto ownMutex = platform::mutexes().createAndOwn(kRemoverMutex);
  RunLog log;
  if (!switches.logPath.isEmpty() && !log.open(switches.logPath)) {
    // A log asked for and impossible to write: nothing is changed.
    if (!switches.silent) TDialog::show(IDD_BAD_ARGUMENTS);
    endWith(ExitCode::kRefused);
  }
  log.line(DualString(u""), "start", platform::process().modulePath(),
           platform::process().commandLineArguments());
  // Who this run is: a deployment tool runs it as the system account, which plays nothing.
  log.line(DualString(u""), "account", platform::shell().userName(),
           platform::shell().isSystemAccount() ? u"system account" : u"");
  // Before the titles' states are read: a title cut off mid-install is neither installed nor
  // to be offered as such.
  std::vector<DualString> left;
  switch (undoInterruptedInstall(&log, &left)) {
    case UndoneRun::kNothing:
      break;
    case UndoneRun::kInstall:
      tellStart(left, IDD_INSTALL_UNDONE, IDD_INSTALL_UNDONE_PARTLY, "interrupted install undone",
                switches.silent, log);
      break;
    case UndoneRun::kRepair:
      tellStart(left, IDD_REPAIR_UNDONE, IDD_REPAIR_UNDONE_PARTLY, "interrupted repair undone",
                switches.silent, log);
      break;
  }
  // A removal cut off goes on where it stopped: what the user confirmed is removed entirely.
  if (finishInterruptedRemoval(log, &left)) {
    tellStart(left, IDD_REMOVAL_FINISHED, IDD_REMOVAL_FINISHED_PARTLY,
              "interrupted removal finished", switches.silent, log);
  }
  const DualString firstWord = firstSwitch > 0 ? *words.at(0) : DualString(u"");
  if (switches.silent) endWith(removeUnattended(firstWord.toLowerAscii(), switches, log));
  DualString titleId;
  const int templateId = chooseTemplate(firstWord, &titleId);
  RemoverDlg dialog(templateId, titleId, &log);
  dialog.DoModal();
}

ExitCode removeUnattended(const DualString& titleId, const RunSwitches& switches, RunLog& log) {
  std::vector<const AppInfo*> wanted;
  for (const DualString& id : switches.titles) {
    const AppInfo* found = nullptr;
    for (const AppInfo* title : titleCatalogue()) {
      if (title->recordId() == id) found = title;
    }
    if (found == nullptr) {
      log.line(DualString(u""), "check titles", id, u"no title has this id");
      log.outcome(ExitCode::kRefused);
      return ExitCode::kRefused;
    }
    wanted.push_back(found);
  }
  if (switches.allTitles && !titleId.isEmpty()) {
    for (const AppInfo* title : titleCatalogue()) {
      if (title->recordId() == titleId) wanted.push_back(title);
    }
  }
  const bool all = switches.allTitles && wanted.empty();
  // A title that needs a chosen one goes with it (the first installed one), as a tick adds it.
  const size_t named = wanted.size();
  for (size_t i = 0; i < named; ++i) {
    for (const AppInfo* title : titleCatalogue()) {
      if (title->prerequisite() == wanted[i] && title->isInstalledOnMachine()) {
        wanted.push_back(title);
        break;
      }
    }
  }
  PtrList<AppInfo> chosen(PtrList<AppInfo>::Referencing);
  for (AppInfo* title : titleCatalogue()) {
    bool take = all;
    for (const AppInfo* one : wanted) take = take || one == title;
    if (take) chosen.append(title);
  }
  platform::shell().initializeCom();
  UnattendedHost host;
  RemovalRun run(host, log, platform::shell().specialFolder(platform::SpecialFolder::CommonPrograms));
  return run.run(chosen, switches.perUser);
}
