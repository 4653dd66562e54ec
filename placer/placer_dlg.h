#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/dual_string.h"
#include "core/exit_codes.h"
#include "core/run_log.h"
#include "placer/install_run.h"
#include "ui/auto_play.h"
#include "ui/dialog.h"

// The installer's only main window (template 105): the user ticks the titles to install, sees
// the space they need, chooses the target directory, starts the install run and may stop it.
// With the repair box ticked, the same title boxes choose installed titles to repair instead
// (no folder to choose: each is repaired where it was installed), and the run repairs them.
// On creation it finds where the title data come from (a folder or a disc drive). The run
// itself is an InstallRun; the window answers its questions with its message dialogs and shows
// its progress in its bars. Escape and the close box end the installer while no run is going
// on, with the exit code of the last run (0 when there was none).
class PlacerDlg : public ui::Dialog, public InstallRunHost {
 public:
  // `log` is where runs write their log (an unopened log writes nothing); it must outlive the
  // dialog. Without one the dialog keeps its own unopened log.
  explicit PlacerDlg(RunLog* log = nullptr);
  // Opens in repair, with the titles of these ids ticked (/repair without /silent).
  void startInRepair(const std::vector<DualString>& ids);
  ~PlacerDlg() override;

  bool OnInitDialog() override;
  // Check-box rules first, then the routing of the button clicks.
  bool OnCommand(uint32_t wParam, intptr_t lParam) override;
  void OnOK() override {}  // Enter does nothing
  // Ends the process while idle; during a run only asks the run to stop.
  void OnCancel() override;
  void OnClicked(int id) override;
  // Answers "QueryCancelAutoPlay", so a disc inserted meanwhile starts no AutoPlay program.
  // During a run, until its closing message, a log-off or shutdown is answered "not now"; when
  // the session ends all the same, the title being installed is rolled back and the process
  // ends with "stopped". Once the closing message shows, and after the run, the session may
  // end at once, and the process ends with the run's own code.
  bool OnUnhandledMessage(uint32_t message, uintptr_t wParam, intptr_t lParam,
                          intptr_t* result) override;

  // Recomputes the check states, requiredBytes, the size estimate and the enabled states.
  void refreshControls(bool enable, bool runningNow);
  // Sets every title's box that is not registered (in repair: every installed title's).
  void setAllChecks(bool checked);
  // Whether the repair box is ticked.
  bool repairing() const;
  // Whether the title's box can be ticked: one to install, or in repair one installed.
  bool isChoosable(const AppInfo& title) const;
  // folder + "\ほしかげ堂スペシャルパック" into the target edit box; returns what it set.
  DualString withProductFolder(const DualString& folder);
  // The Program Files folders (for the run's check) and C:\ほしかげ堂スペシャルパック.
  void defaultTargetDirectory();
  // A repair writes where each title was installed: while the repair box is ticked the folder
  // box is empty, and it gets back the folder it held when the box is unticked.
  void showTargetFor(bool repair);

  void OnExecute();  // 1030: runs the install unless one is running
  void OnStop();     // 1056: asks the run to stop
  void OnBrowse();   // 1034: the system's folder browser

  // The estimate text of a byte count: empty for 0, whole MiB below 1,024 MiB, else GiB with
  // truncated tenths, after the prefix "予想インストールサイズ : ".
  static DualString sizeEstimateText(uint64_t bytes);

  // Sets sourceArgument and sourceRoot: folder mode when the argument's folder holds the three
  // volume markers, else a CD/DVD drive found or chosen; ends the process with 0 when the user
  // declines to choose a drive (data_source.cpp). A run started without a source
  // (sourceFromRecord) takes the one its titles' entries record, else asks (askForSource).
  void findSource();
  // Asks for the source with the folder browser until the folder chosen can be the source for
  // the first of sourceFromRecord (a disc drive's root counts: the run asks for the disc);
  // ends the process with 0 when the user cancels.
  void askForSource();

  // Installs the ticked titles in catalogue order through an InstallRun.
  void runInstall();
  // Repairs the ticked installed titles in catalogue order through an InstallRun.
  void runRepair();

  // The file bar and its text ("2M/3M"), and letting the window handle what is pending.
  void showFileProgress(int32_t current, int32_t total, bool pump);
  void pumpMessages() override;

  // The run's settings as the window knows them.
  InstallSettings installSettings() const;

  // --- State, in the order the window keeps it ---

  uint32_t autoPlayMessage;          // number of "QueryCancelAutoPlay"; 0 until first needed
  // The titles a run started without a source works on ("Modify"); empty when the command line
  // named the source.
  std::vector<const AppInfo*> sourceFromRecord;
  bool anyInstallable;               // some catalogue title is not registered
  bool running;                      // an install run is in progress
  DualString commonProgramsPath;     // all-users Start-menu Programs; empty when unknown
  DualString sourceRemoverPath;      // sourceRoot + "remover.exe"
  DualString sourceArgument;         // first command-line word; the drive letter on discs
  DualString programFilesPath;       // Program Files as the shell reports it to this program
  DualString programW6432Path;       // "%ProgramW6432%" expanded (64-bit Program Files)
  DualString sourceRoot;             // prefix of every source path ("E:" on a disc)
  uint64_t requiredBytes;            // sizes of the ticked titles still to install
  bool stopRequested;                // the user asked the run going on to stop
  bool sessionEnding = false;        // the session ends: no more messages are handled
  int icon;                          // application icon resource (128)
  bool openInRepair = false;         // the window opens with the repair box ticked
  std::vector<DualString> repairIds; // and these titles ticked for repair
  DualString targetBeforeRepair;     // the folder box's text while the repair box is ticked

  std::unique_ptr<InstallRun> lastRun;    // the run going on, or the last one; none before
  ExitCode lastOutcome = ExitCode::kSuccess;  // how the last run ended

 private:
  // --- InstallRunHost: the window's answers and progress display.
  bool useExistingDirectory(const DualString& titleDir) override;
  bool installDespiteLowSpace(const DualString& titleDir) override;
  bool lookForVolumeAgain(const DualString& message) override;
  void tell(int templateId) override;
  void tellPathTooLong(const DualString& path) override;
  void showStatus(const DualString& text) override;
  void showOverall(int percent, const DualString& text) override;
  void showFile(int32_t current, int32_t total) override;
  void stopNoLongerPossible() override;
  void outcomeDecided() override;

  // The session ends during a run: rolls the current title back (unless it was complete) and
  // ends the process with the run's outcome.
  void endSessionDuringRun();
  // Whether a run goes on whose outcome is not settled yet: the session's end must wait.
  bool runUndecided() const;

  RunLog ownLog;  // used when no log was given
  RunLog& log;
};
