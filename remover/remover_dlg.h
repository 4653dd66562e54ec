#pragma once

#include "core/dual_string.h"
#include "core/exit_codes.h"
#include "core/ptr_list.h"
#include "core/run_log.h"
#include "remover/removal_run.h"
#include "ui/dialog.h"

class AppInfo;

// The uninstaller's window, in one of three modes chosen by its template:
// - the list (105, or its sister templates 102 to 104 for the other title groups): a box per
//   title, ticked titles are removed by "実行", and the dialog stays open for more;
// - one installed title (131): what will be removed, or a warning that another title depends
//   on it; "実行" removes it and ends the program;
// - one title that is not installed (132): says so; "OK" closes it.
// The boxes follow the titles' installed state and their prerequisite links. While a removal
// runs (`busy`), Escape, the close box and a second run are ignored. The run itself is a
// RemovalRun, whose questions the window answers with its dialogs. The program ends with the
// exit code of the last run (0 when there was none).
class RemoverDlg : public ui::Dialog, public RemovalRunHost {
 public:
  // `log` is where runs write (an unopened log writes nothing); it must outlive the dialog.
  RemoverDlg(int templateId, const DualString& recordId, RunLog* log = nullptr);

  bool OnInitDialog() override;
  // The tick rules of the title boxes and of "全て選択", then the usual routing.
  bool OnCommand(uint32_t wParam, intptr_t lParam) override;
  void OnOK() override;
  void OnCancel() override;
  void OnClicked(int id) override;
  // Answers the system's "QueryCancelAutoPlay" with 1: no AutoPlay while the window is in front.
  // During a removal run, until its closing message, a log-off or shutdown is answered "not
  // now": a removal only goes forward, so it is left to finish. Once the closing message shows,
  // and whenever no run goes on, the session may end at once, and the process ends with the
  // code of the last run.
  bool OnUnhandledMessage(uint32_t message, uintptr_t wParam, intptr_t lParam,
                          intptr_t* result) override;

  // Brings the boxes, the buttons and the status text in line with the titles' state; with
  // enable false the list's controls are disabled (during a run).
  void refreshControls(bool enable);
  // Ticks or unticks every installed title whose box the template has.
  void setAllChecks(bool state);

  // Removes the titles chosen by the ticks (chosenId empty) or the one named, after the user
  // has confirmed the list of folders, through a RemovalRun. Returns true.
  bool runRemoval(const DualString& chosenId);

  bool isBusy() const { return busy; }
  ExitCode lastOutcome() const { return outcome; }

  // --- RemovalRunHost: the window's answers.
  bool confirmRemoval(const DualString& text) override;
  void tell(int templateId) override;
  void showStatus(const DualString& text) override;
  // The question names the programs; "再試行" looks again, "中止" or closing it removes nothing.
  RunningAnswer answerTitleRunning(const std::vector<DualString>& programs) override;
  void tellLeftInUse(const std::vector<DualString>& paths) override;
  void outcomeDecided(ExitCode decided) override;

 private:
  bool isListTemplate() const;
  void runList();
  void runSingle();

  DualString titleId;             // the title named on the command line (single-title mode)
  const AppInfo* selectedTitle;   // the catalogue title whose id is titleId, or none
  const AppInfo* dependentTitle;  // 131 only: the last title whose prerequisite is selectedTitle
  DualString commonProgramsPath;  // the all-users Start-menu Programs folder; empty if unknown
  bool busy = false;                  // a removal run is in progress
  bool removing = false;              // the RemovalRun itself is going on
  bool closing = false;               // its outcome is settled; its closing message shows
  ExitCode outcome = ExitCode::kSuccess;  // how the last run ended
  RunLog ownLog;                      // used when no log was given
  RunLog& log;
  int appIcon;                        // icon resource of the window
  uint32_t autoPlayMessage = 0;       // the registered "QueryCancelAutoPlay", once known
};
