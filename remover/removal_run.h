#pragma once

#include <vector>

#include "core/dual_string.h"
#include "core/exit_codes.h"
#include "core/ptr_list.h"

class AppInfo;
class RunLog;

// What a removal run reports and asks while it goes. The window answers with its confirmation
// and message dialogs and its status line; the unattended mode confirms and shows nothing.
class RemovalRunHost {
 public:
  // What to do while a title to remove is still running.
  enum class RunningAnswer {
    kRetry,  // look again
    kStop,   // remove nothing
  };

  virtual ~RemovalRunHost() = default;
  // The list of what is about to be deleted (confirmationText): go on?
  virtual bool confirmRemoval(const DualString& text) = 0;
  // One of the uninstaller's message dialogs (remover.rc).
  virtual void tell(int templateId) = 0;
  // Files in use that stay and could not be left to the restart either, since another account
  // may change a folder on their way: the message naming them.
  virtual void tellLeftInUse(const std::vector<DualString>& paths) = 0;
  // The status line, then what is pending in the window.
  virtual void showStatus(const DualString& text) = 0;
  // Titles to remove are still running: `programs` are the full paths of the programs that
  // run from their folders.
  virtual RunningAnswer answerTitleRunning(const std::vector<DualString>& programs) = 0;
  // The run's outcome is settled: only its closing message is left to show. Until then a
  // log-off would cut the removal short; from here on it need not wait.
  virtual void outcomeDecided(ExitCode /*outcome*/) {}
};

// The removal run: the titles' program folders, Start-menu folders and (when asked for) per-user
// folders are deleted after one confirmation, then the pack's Start-menu folder when it is
// empty, then each title's registry data. Nothing is deleted while a program runs from a
// title's folder: the user closes it, or the run removes nothing. A file that another program
// holds is left for Windows to delete at the next restart; a folder that cannot be deleted
// even so is told and the run goes on.
class RemovalRun {
 public:
  RemovalRun(RemovalRunHost& host, RunLog& log, const DualString& commonProgramsPath);

  // Removes the installed titles among `chosen` (catalogue order). kSuccess when everything
  // went, kRestartNeeded when files in use go at the next restart, kTitleFailed when a folder
  // stayed, kStopped when the confirmation was declined, kRefused when a running title stopped
  // the run before it deleted anything (the log names the programs).
  ExitCode run(const PtrList<AppInfo>& chosen, bool perUser);

 private:
  RemovalRunHost& host;
  RunLog& log;
  DualString commonProgramsPath;  // the all-users Start-menu Programs folder; empty if unknown
};

// The parts of a removal run that need no window.

// What the user confirms before a run deletes anything: a section per non-empty list of
// folders, the closing sentence, the warning about other users' data when per-user folders
// are deleted, and the question; every line ends with CR LF.
DualString confirmationText(const PtrList<DualString>& programDirs,
                            const PtrList<DualString>& startMenuDirs,
                            const PtrList<DualString>& userDirs, const DualString& userName);

// The title's per-user data folder when it exists; else empty.
DualString perUserDirectory(const AppInfo& title);

// Deletes the title's entry in the Windows list of programs (the key goes with its last value),
// then its own settings and its place in the pack's list. The result of the latter.
bool removeUninstallEntry(AppInfo& title);
