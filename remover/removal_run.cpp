#include "remover/removal_run.h"

#include <vector>

#include "core/active_setup.h"
#include "core/installed_packages.h"
#include "core/pack_folder.h"
#include "core/paths.h"
#include "core/registry_values.h"
#include "core/removal_journal.h"
#include "core/run_log.h"
#include "core/title_record.h"
#include "core/uninstall_entry.h"
#include "platform/services.h"
#include "remover/remover_paths.h"
#include "remover/resource.h"
#include "remover/running_titles.h"
#include "remover/texts.h"
#include "remover/tree_deletion.h"

namespace {

void appendSection(DualString& text, const char16_t* header, const PtrList<DualString>& dirs) {
  if (dirs.count() == 0) return;
  text.append(DualString(header));
  for (const DualString* dir : dirs) {
    text.append(*dir);
    text.append(DualString(u"\n"));
  }
  text.append(DualString(u"\n"));
}

}  // namespace

DualString confirmationText(const PtrList<DualString>& programDirs,
                            const PtrList<DualString>& startMenuDirs,
                            const PtrList<DualString>& userDirs, const DualString& userName) {
  using namespace remover_texts;
  DualString text(u"");
  appendSection(text, kProgramDirsHeader, programDirs);
  appendSection(text, kStartMenuDirsHeader, startMenuDirs);
  appendSection(text, kUserDirsHeader, userDirs);
  text.append(DualString(text.isEmpty() ? kDeleteRegistryOnly : kDeleteFolders));
  if (userDirs.count() > 0) {
    text.append(DualString(kUserWarningStart));
    text.append(DualString(u"\""));
    text.append(userName);
    text.append(DualString(u"\""));
    text.append(DualString(kUserWarningMiddle));
    text.append(DualString(kUserWarningEnd));
  }
  text.append(DualString(kQuestion));
  return text.regexReplace(u"\n", u"\r\n");
}

DualString perUserDirectory(const AppInfo& title) {
  const DualString dir = title.userDataDir();
  return dir.isEmpty() ? DualString(u"") : existingDirectoryOf(dir);
}

bool removeUninstallEntry(AppInfo& title) {
  // Every other account's copy goes at its next sign-in or launcher start, from the machine's
  // record marked removed; this account's goes at once.
  const bool machine = title.unregisterOnMachine();
  uninstall_entry::remove(title);
  const bool ownCopy = title.unregisterInstall();
  const bool delisted = installed_packages::remove(title.recordId());
  if (title.settingsPerAccount()) active_setup::announceChange();
  return machine && ownCopy && delisted;
}

RemovalRun::RemovalRun(RemovalRunHost& runHost, RunLog& runLog, const DualString& programsFolder)
    : host(runHost), log(runLog), commonProgramsPath(programsFolder) {}

ExitCode RemovalRun::run(const PtrList<AppInfo>& chosen, bool perUser) {
  PtrList<AppInfo> titlesToRemove(PtrList<AppInfo>::Referencing);
  PtrList<DualString> programDirs;    // install folders of the titles to remove
  PtrList<DualString> startMenuDirs;  // their Start-menu folders
  PtrList<DualString> userDirs;       // their per-user folders, when asked for
  std::vector<RemovalJournal::Title> journalTitles;  // the same, title by title
  // What is deleted, in its order, each with the rule of where it may lie.
  struct Deletion {
    DualString folder;
    PlaceRule mayDelete;
  };
  std::vector<Deletion> programDeletions, startMenuDeletions, userDeletions, copyDeletions;
  // Without the Programs folder there is no Start-menu folder to look for.
  const DualString startMenuRoot =
      commonProgramsPath.isEmpty() ? DualString(u"")
                                   : pathJoin(commonProgramsPath, remover_texts::kStartMenuFolder);

  for (AppInfo* title : chosen) {
    if (!title->isInstalledOnMachine()) continue;
    titlesToRemove.append(title);
    log.line(title->shortName(), "remove", title->recordId());
    journalTitles.push_back({title->recordId(), {}});
    std::vector<DualString>& journalFolders = journalTitles.back().folders;
    DualString programDir = installDirectory(*title);
    if (!programDir.isEmpty()) {
      journalFolders.push_back(programDir);
      programDeletions.push_back({programDir, titleFolderRule(*title)});
      programDirs.append(new DualString(std::move(programDir)));
    }
    if (!startMenuRoot.isEmpty()) {
      DualString startMenuDir = existingDirectoryOf(pathJoin(startMenuRoot, title->displayName()));
      if (!startMenuDir.isEmpty()) {
        journalFolders.push_back(startMenuDir);
        startMenuDeletions.push_back({startMenuDir, startMenuFolderRule(startMenuRoot)});
        startMenuDirs.append(new DualString(std::move(startMenuDir)));
      }
    }
    if (perUser) {
      DualString userDir = perUserDirectory(*title);
      if (!userDir.isEmpty()) {
        journalFolders.push_back(userDir);
        userDeletions.push_back({userDir, userFolderRule(*title)});
        userDirs.append(new DualString(std::move(userDir)));
      }
    }
    // The uninstaller copy in the pack's own folder, which is not the user's to look at.
    const DualString copyDir = pack_folder::uninstallerFolder(title->recordId());
    if (!copyDir.isEmpty() && isDirectory(copyDir)) {
      journalFolders.push_back(copyDir);
      copyDeletions.push_back({copyDir, packCopyFolderRule(*title)});
    }
  }
  if (titlesToRemove.count() == 0) {
    // Said, so that a run that removed nothing never reads as a bare success.
    for (const AppInfo* title : chosen) {
      log.line(title->shortName(), "skip", title->recordId(),
               u"not installed on this machine: nothing removed");
    }
    log.outcome(ExitCode::kSuccess);
    return ExitCode::kSuccess;
  }

  const bool confirmed = host.confirmRemoval(
      confirmationText(programDirs, startMenuDirs, userDirs, platform::shell().userName()));
  log.message(DualString(u""), IDD_CONFIRM, "confirm removal", confirmed ? "remove" : "cancel");
  if (!confirmed) {
    log.outcome(ExitCode::kStopped);
    return ExitCode::kStopped;
  }

  // A running title keeps everything: its files cannot all go while it runs, and a part of what
  // the user confirmed is not what the user confirmed.
  for (;;) {
    const std::vector<DualString> running = programsRunningFrom(titlesToRemove);
    if (running.empty()) break;
    for (const DualString& program : running) {
      log.line(DualString(u""), "check programs", program, u"running");
    }
    const RemovalRunHost::RunningAnswer answer = host.answerTitleRunning(running);
    const bool retry = answer == RemovalRunHost::RunningAnswer::kRetry;
    log.message(DualString(u""), IDD_TITLE_RUNNING, "title running",
                retry ? "retry" : "remove nothing");
    if (!retry) {
      log.outcome(ExitCode::kRefused);
      return ExitCode::kRefused;
    }
  }

  // From here the removal only goes forward: a run cut off is finished at the next start. A
  // removal that could not be finished so does not begin.
  RemovalJournal journal;
  if (!journal.begin(journalTitles)) {
    log.line(DualString(u""), "write journal", RemovalJournal::location(),
             u"the removal journal cannot be written: nothing is removed");
    host.outcomeDecided(ExitCode::kTitleFailed);
    log.message(DualString(u""), IDD_DELETE_FAILED, "delete failed", "told");
    host.tell(IDD_DELETE_FAILED);
    log.outcome(ExitCode::kTitleFailed);
    return ExitCode::kTitleFailed;
  }
  ExitCode outcome = ExitCode::kSuccess;
  bool restartCompletes = false;  // files in use were left for Windows to delete at restart
  for (const std::vector<Deletion>* deletions :
       {&programDeletions, &startMenuDeletions, &userDeletions, &copyDeletions}) {
    for (const Deletion& deletion : *deletions) {
      const DualString& dir = deletion.folder;
      std::vector<DualString> left;
      const DeletionOutcome deleted = deleteTree(
          dir, deletion.mayDelete, [this](const DualString& shown) { host.showStatus(shown); },
          &left);
      if (deleted == DeletionOutcome::kDeleted) {
        log.line(DualString(u""), "delete folder", dir);
        continue;
      }
      if (deleted == DeletionOutcome::kAtRestart) {
        log.line(DualString(u""), "delete folder", dir, u"files in use go at the next restart");
        // The uninstaller copy that started this removal is in use until it ends, as the
        // working copy is: it goes at the restart without making the title's removal wait.
        if (deletions != &copyDeletions) restartCompletes = true;
        continue;
      }
      log.line(DualString(u""), "delete folder", dir, u"the folder or a file in it stays");
      outcome = ExitCode::kTitleFailed;
      if (!left.empty()) {
        for (const DualString& path : left) {
          log.line(DualString(u""), "delete folder", path,
                   u"in use, and another account may change a folder on its way: left, not left "
                   u"to the restart");
        }
        log.message(DualString(u""), IDD_LEFT_IN_USE, "left in use", "told");
        host.tellLeftInUse(left);
        continue;
      }
      log.message(DualString(u""), IDD_DELETE_FAILED, "delete failed", "told");
      host.tell(IDD_DELETE_FAILED);
    }
  }
  if (!startMenuRoot.isEmpty() && isDirectory(startMenuRoot)) {
    platform::files().removeDirectory(startMenuRoot);  // only when no title is left in it
  }
  for (AppInfo* title : titlesToRemove) {
    host.showStatus(title->shortName() + DualString(remover_texts::kRemovingRegistry));
    if (!removeUninstallEntry(*title)) {
      log.line(title->shortName(), "unregister", title->uninstallKeyPath(),
               u"the title's settings cannot be deleted");
      outcome = ExitCode::kTitleFailed;
    } else {
      log.line(title->shortName(), "unregister", title->uninstallKeyPath());
    }
    if (!journal.markDone(title->recordId())) {
      log.line(title->shortName(), "write journal", RemovalJournal::location(),
               u"the title cannot be marked done: the next start removes what is left again");
    }
  }
  if (!journal.end()) {
    log.line(DualString(u""), "delete journal", RemovalJournal::location(),
             u"the journal stays: the next start deletes it");
  }
  if (restartCompletes && outcome == ExitCode::kSuccess) outcome = ExitCode::kRestartNeeded;
  const int finished = restartCompletes ? IDD_FINISHED_AT_RESTART : IDD_FINISHED;
  host.outcomeDecided(outcome);
  log.message(DualString(u""), finished, "removal finished", "told");
  host.tell(finished);
  log.outcome(outcome);
  return outcome;
}
