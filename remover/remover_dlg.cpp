/*
 * Lets the user choose titles to remove, starts the removal and answers the questions it raises. A
 * click ends in runList or runSingle; both call runRemoval, which collects the chosen titles in
 * catalogue order and gives them to a RemovalRun, with this window as its host. The run calls back
 * for confirmation, status and its outcome. Since showStatus dispatches messages in the middle of
 * a run, other handlers can be entered meanwhile; busy, removing and closing tell them how far the
 * run has got, so the order in which these flags change matters.
 */
#include "remover/remover_dlg.h"

#include "core/paths.h"
#include "core/title_catalogue.h"
#include "platform/services.h"
#include "remover/confirm_dialog.h"
#include "remover/removal_run.h"
#include "remover/remover_paths.h"
#include "remover/resource.h"
#include "remover/texts.h"
#include "ui/auto_play.h"
#include "ui/t_dialog.h"

namespace {

const AppInfo* titleWithId(const DualString& recordId) {
  for (const AppInfo* title : titleCatalogue()) {
    if (title->recordId() == recordId) return title;
  }
  return nullptr;
}

}  // namespace

RemoverDlg::RemoverDlg(int templateId, const DualString& recordId, RunLog* runLog)
    : ui::Dialog(templateId),
      titleId(recordId.wide(), recordId.length()),
      selectedTitle(titleWithId(recordId)),
      dependentTitle(nullptr),
      log(runLog != nullptr ? *runLog : ownLog),
      appIcon(IDI_REMOVER) {
  if (templateId == IDD_SINGLE_INSTALLED && selectedTitle != nullptr) {
    for (const AppInfo* title : titleCatalogue()) {
      if (title->prerequisite() == selectedTitle) dependentTitle = title;
    }
  }
}

bool RemoverDlg::isListTemplate() const {
  // Relies on the list templates having consecutive ids with IDD_LIST the highest. A list template
  // numbered outside that range would get no upkeep of its execute button, its select-all box or
  // its status text.
  return templateId() >= IDD_LIST_ALL_BRANDS && templateId() <= IDD_LIST;
}

bool RemoverDlg::OnInitDialog() {
  window().setIcon(appIcon);
  window().setCaption(remover_texts::kProductCaption);
  refreshControls(true);
  ui::acceptAutoPlayQueries(window(), autoPlayMessage);
  platform::shell().initializeCom();
  // Read once here, and handed to the RemovalRun by runRemoval, so this has to be done before the
  // first removal starts.
  commonProgramsPath = platform::shell().specialFolder(platform::SpecialFolder::CommonPrograms);
  return true;
}

void RemoverDlg::refreshControls(bool enable) {
  ui::Window& w = window();
  int installed = 0;
  int ticked = 0;
  for (const AppInfo* title : titleCatalogue()) {
    const int box = title->controlId();
    // A template may have no box for a title. Such titles are left out of both counts, so "all"
    // means all installed titles this template shows.
    if (!w.hasControl(box)) continue;
    if (title->isInstalledOnMachine()) {
      w.setEnabled(box, enable);
      ++installed;
      if (w.isChecked(box)) ++ticked;
    } else {
      // A title just removed still has its tick. It must be cleared, because runRemoval goes by
      // the ticks alone and does not look at the installed state.
      w.setChecked(box, false);
      w.setEnabled(box, false);
    }
  }
  using namespace remover_texts;
  if (isListTemplate()) {
    w.setEnabled(IDC_EXECUTE, enable && ticked > 0);
    w.setEnabled(IDC_DELETE_PER_USER, enable);
    // With three installed titles and two ticked, 2 == 3 fails and the box is cleared; the third
    // tick sets it. The test for installed > 0 keeps 0 == 0 from ticking it when nothing is
    // installed.
    w.setChecked(IDC_SELECT_ALL, installed > 0 && ticked == installed);
    w.setEnabled(IDC_SELECT_ALL, enable);
    w.setText(IDC_STATUS, installed > 0 ? kChooseTitles : kNothingInstalled);
  } else if (templateId() == IDD_SINGLE_INSTALLED) {
    DualString text(u"");
    if (selectedTitle == nullptr) {
      text = DualString(kBadUninstallInfo);
    } else if (dependentTitle != nullptr) {
      text = selectedTitle->displayName() + DualString(kDependsBetween) +
             dependentTitle->displayName() + DualString(kDependsRest);
    } else {
      text = selectedTitle->displayName() + DualString(kWillUninstall);
    }
    w.setText(IDC_STATUS, text);
  } else if (templateId() == IDD_SINGLE_NOT_INSTALLED) {
    w.setText(IDC_STATUS, selectedTitle != nullptr
                              ? selectedTitle->displayName() + DualString(kNotInstalledAfterName)
                              : DualString(kNotInstalled));
  }
}

// Changes the title boxes only. The caller must run refreshControls afterwards to bring the
// execute button in line.
void RemoverDlg::setAllChecks(bool state) {
  for (const AppInfo* title : titleCatalogue()) {
    if (title->isInstalledOnMachine() && window().hasControl(title->controlId())) {
      window().setChecked(title->controlId(), state);
    }
  }
}

bool RemoverDlg::OnCommand(uint32_t wParam, intptr_t lParam) {
  const int id = static_cast<int>(wParam & 0xFFFF);
  // The low 16 bits carry the control id, the high 16 the notification code, where 0 is a plain
  // click. A wParam of 0x00010002 is id 2 with code 1, so the tick rules skip it.
  if ((wParam >> 16) == 0) {
    if (id == IDC_SELECT_ALL) {
      setAllChecks(window().isChecked(IDC_SELECT_ALL));
      refreshControls(true);
    } else if (const AppInfo* clicked = [&]() -> const AppInfo* {
                 for (const AppInfo* title : titleCatalogue()) {
                   if (title->controlId() == id) return title;
                 }
                 return nullptr;
               }()) {
      // The links work in opposite directions. If B needs A, ticking A also ticks B, and unticking
      // B also unticks A; unticking A leaves B as it was.
      if (window().isChecked(id)) {
        // A title that needs the ticked one goes with it (the first installed one found).
        for (const AppInfo* title : titleCatalogue()) {
          if (title->prerequisite() == clicked && title->isInstalledOnMachine()) {
            window().setChecked(title->controlId(), true);
            break;
          }
        }
      } else if (clicked->prerequisite() != nullptr && clicked->prerequisite()->isInstalledOnMachine()) {
        // Keeping a title means keeping what it needs.
        window().setChecked(clicked->prerequisite()->controlId(), false);
      }
      // Comes after the linked boxes have changed, so that the counts include them.
      refreshControls(true);
    }
  }
  return ui::Dialog::OnCommand(wParam, lParam);
}

// With the other templates OK does nothing: the dialog stays open and no removal starts.
void RemoverDlg::OnOK() {
  if (templateId() == IDD_SINGLE_NOT_INSTALLED) EndDialog(ui::kIdOk);
}

void RemoverDlg::OnCancel() {
  // Ends the process here instead of closing the dialog, so DoModal does not return to its caller
  // this way.
  if (!busy) platform::process().exit(exitCodeValue(outcome));
}

void RemoverDlg::OnClicked(int id) {
  if (id == IDC_EXECUTE) runList();
  if (id == IDC_EXECUTE_SINGLE) runSingle();
}

void RemoverDlg::runList() {
  if (busy) return;
  // Set before the controls are disabled and held until they are refreshed, so that messages
  // dispatched by the run cannot start a second one.
  busy = true;
  refreshControls(false);
  runRemoval(DualString(u""));
  refreshControls(true);
  busy = false;
}

void RemoverDlg::runSingle() {
  // A click that arrives while the run dispatches messages is ignored: the run goes on to its
  // end, which ends the program.
  if (busy) return;
  busy = true;
  runRemoval(titleId);
  busy = false;
  // Reached whatever the run returned, so a removal that was declined ends the program too.
  platform::process().exit(exitCodeValue(outcome));
}

bool RemoverDlg::OnUnhandledMessage(uint32_t message, uintptr_t wParam, intptr_t /*lParam*/,
                                    intptr_t* result) {
  // True only between the start of the run and outcomeDecided. With removing and closing as
  // false/false the session may end, with true/false it is refused, and with true/true it may end
  // again.
  const bool undecided = removing && !closing;
  if (message == ui::kMessageQueryEndSession) {
    *result = undecided ? 0 : 1;
    return true;
  }
  // The process ends as soon as this message is answered: with the run's own code, not
  // whatever the system gives a process it ends. A removal cut off before that is finished at
  // the next start.
  if (message == ui::kMessageEndSession && wParam != 0 && !undecided) {
    if (closing) log.outcome(outcome);  // the run would have written it after its message
    platform::process().exit(exitCodeValue(outcome));
  }
  return ui::answerAutoPlayQuery(window(), autoPlayMessage, message, result);
}

bool RemoverDlg::runRemoval(const DualString& chosenId) {
  PtrList<AppInfo> chosen(PtrList<AppInfo>::Referencing);
  for (AppInfo* title : titleCatalogue()) {
    // An empty chosenId lets the ticks decide. The check for the control comes first, since the
    // template may lack this title's box.
    const bool ticked = chosenId.isEmpty() ? window().hasControl(title->controlId()) &&
                                                 window().isChecked(title->controlId())
                                           : title->recordId() == chosenId;
    if (ticked) chosen.append(title);
  }
  RemovalRun run(*this, log, commonProgramsPath);
  removing = true;
  window().setSessionEndBlockReason(remover_texts::kSessionEndBlockReason);
  outcome = run.run(chosen, window().isChecked(IDC_DELETE_PER_USER));
  // outcomeDecided clears the reason as well; this also covers a run that returns without having
  // called it.
  window().setSessionEndBlockReason(u"");
  removing = false;
  // If this stayed true, the next run from the list would count as decided from its start, and a
  // log-off could cut it short.
  closing = false;
  return true;
}

bool RemoverDlg::confirmRemoval(const DualString& text) {
  ConfirmDialog confirm(text);
  return confirm.DoModal() == ui::kIdOk;
}

void RemoverDlg::tell(int templateId) { TDialog::show(templateId); }

namespace {

// A message that names paths, one a line, in one of its texts.
class PathsDialog : public TDialog {
 public:
  PathsDialog(int templateId, int textId, const std::vector<DualString>& paths)
      : TDialog(templateId), textId_(textId), paths_(u"") {
    // The line break goes in front of each path after the first, so two paths give one break and
    // none trails at the end.
    for (const DualString& path : paths) {
      if (!paths_.isEmpty()) paths_.append(DualString(u"\r\n"));
      paths_.append(path);
    }
  }
  bool OnInitDialog() override {
    TDialog::OnInitDialog();
    // The control exists only once the dialog is being initialised, which is why the constructor
    // just prepares the text.
    window().setText(textId_, paths_);
    return true;
  }

 private:
  int textId_;
  DualString paths_;
};

}  // namespace

RemovalRunHost::RunningAnswer RemoverDlg::answerTitleRunning(
    const std::vector<DualString>& programs) {
  return PathsDialog(IDD_TITLE_RUNNING, IDC_RUNNING_PROGRAMS, programs).DoModal() == IDC_RETRY
             ? RunningAnswer::kRetry
             : RunningAnswer::kStop;
}

void RemoverDlg::tellLeftInUse(const std::vector<DualString>& paths) {
  PathsDialog(IDD_LEFT_IN_USE, IDC_LEFT_FILES, paths).DoModal();
}

void RemoverDlg::outcomeDecided(ExitCode decided) {
  // Stored before the closing message shows, because a session end during that message ends the
  // process with this value, before run() has returned it.
  outcome = decided;
  closing = true;
  window().setSessionEndBlockReason(u"");
}

void RemoverDlg::showStatus(const DualString& text) {
  window().setText(IDC_STATUS, text);
  // Lets the new text be painted while the run occupies this thread. It also lets clicks and
  // session messages in, which is what the busy checks are for.
  window().pumpMessages();
}
