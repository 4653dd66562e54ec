/*
 * Keeps the title boxes, the size estimate and the buttons in step with each other, and turns a
 * click on the execute button into an install or a repair. A change of a title box, of the repair
 * box or of the select-all box ends in refreshControls, which rereads the boxes and works out
 * requiredBytes and the enabled states afresh. A run goes on inside OnExecute and calls back into
 * this window to show progress and to pump messages. A stop, a close or the session's end can
 * therefore arrive while running is true, and is passed on through lastRun.
 */
#include "placer/placer_dlg.h"

#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "placer/format_text.h"
#include "placer/resource.h"
#include "placer/source_dialogs.h"
#include "placer/texts.h"
#include "placer/title_check.h"
#include "platform/services.h"
#include "ui/auto_play.h"
#include "ui/t_dialog.h"

PlacerDlg::PlacerDlg(RunLog* runLog)
    : ui::Dialog(IDD_PLACER),
      autoPlayMessage(0),
      anyInstallable(false),
      running(false),
      requiredBytes(0),
      stopRequested(false),
      icon(IDI_PLACER),
      log(runLog != nullptr ? *runLog : ownLog) {}

PlacerDlg::~PlacerDlg() = default;

// Only stores the request: it must come before the dialog opens, because OnInitDialog is what
// reads both values.
void PlacerDlg::startInRepair(const std::vector<DualString>& ids) {
  openInRepair = true;
  repairIds = ids;
}

bool PlacerDlg::OnInitDialog() {
  window().setIcon(icon);
  ui::acceptAutoPlayQueries(window(), autoPlayMessage);
  // Comes before the remover's path is put together, which is built from the sourceRoot found
  // here.
  findSource();
  sourceRemoverPath = sourceRoot + placer_texts::kRemoverFile;
  window().setCaption(placer_texts::kProductCaption);
  anyInstallable = false;
  if (openInRepair) {
    window().setChecked(IDC_REPAIR, true);
    // An id that matches no catalogue title, or a title the pack did not install, is passed over
    // without a message.
    for (const AppInfo* title : titleCatalogue()) {
      for (const DualString& id : repairIds) {
        if (title->recordId() == id && title_check::isInstalledByPack(*title)) {
          window().setChecked(title->controlId(), true);
        }
      }
    }
  }
  // Follows the ticking above, since it counts the ticked boxes and clears those that cannot be
  // chosen.
  refreshControls(true, false);
  platform::shell().initializeCom();
  commonProgramsPath = platform::shell().specialFolder(platform::SpecialFolder::CommonPrograms);
  defaultTargetDirectory();
  // Needs the default folder already in the edit box: that text is saved here and comes back when
  // the repair box is unticked.
  if (openInRepair) showTargetFor(true);
  return true;
}

void PlacerDlg::defaultTargetDirectory() {
  programFilesPath = platform::shell().specialFolder(platform::SpecialFolder::ProgramFiles);
  // Where the variable is undefined the expansion is the text itself, which matches no path.
  const DualString expanded = platform::shell().expandEnvironment(placer_texts::kProgramW6432);
  if (!expanded.isEmpty()) programW6432Path = expanded;
  withProductFolder(u"C:\\");
}

DualString PlacerDlg::withProductFolder(const DualString& folder) {
  const DualString result = withProductFolderPath(folder);
  window().setText(IDC_TARGET_DIR, result);
  return result;
}

// Call it once for each change of the repair box. A second call with true would save the emptied
// box over the remembered folder.
void PlacerDlg::showTargetFor(bool repair) {
  if (repair) {
    targetBeforeRepair = window().text(IDC_TARGET_DIR);
    window().setText(IDC_TARGET_DIR, DualString(u""));
  } else {
    window().setText(IDC_TARGET_DIR, targetBeforeRepair);
  }
}

// 1,610,612,736 bytes are 1,536 MiB and give "1.5 GB"; anything from 1 byte to just under 1 MiB
// gives "0 MB".
DualString PlacerDlg::sizeEstimateText(uint64_t bytes) {
  if (bytes == 0) return DualString(u"");
  // Whole MiB as a signed 32-bit number, as the estimate has always been computed.
  const auto mib = static_cast<int32_t>(bytes >> 20);
  DualString text(placer_texts::kSizeEstimatePrefix);
  if (mib < 1024) {
    text.append(DualString::formatInt(mib, true));
    text.append(u" MB");
  } else {
    text.append(DualString::formatInt(mib / 1024, false));
    text.appendChar(u'.');
    // The tenths are cut, not rounded: 2,047 MiB gives 20,470 / 1,024 = 19, whose last digit makes
    // "1.9". The product is taken in 64 bits because ten times a large MiB count can exceed 32.
    text.append(DualString::formatInt(static_cast<int32_t>(int64_t{mib} * 10 / 1024 % 10), false));
    text.append(u" GB");
  }
  return text;
}

bool PlacerDlg::repairing() const { return window().isChecked(IDC_REPAIR); }

bool PlacerDlg::isChoosable(const AppInfo& title) const {
  return repairing() ? title_check::isInstalledByPack(title) : !isTitleDone(title);
}

void PlacerDlg::refreshControls(bool enable, bool runningNow) {
  const bool repair = repairing();
  // Counted from zero on each call, so calls can be repeated freely. In repair nothing is added,
  // and the estimate stays blank.
  requiredBytes = 0;
  int choosable = 0;
  int ticked = 0;
  for (const AppInfo* title : titleCatalogue()) {
    const int box = title->controlId();
    if (!isChoosable(*title)) {
      // Installing, a title installed shows ticked; repairing, one not installed unticked.
      window().setChecked(box, !repair && title->isInstalledOnMachine());
      window().setEnabled(box, false);
      continue;
    }
    if (!repair) anyInstallable = true;
    // With enable false the box is locked but keeps its tick, which runInstall and runRepair read
    // after this call.
    window().setEnabled(box, enable);
    ++choosable;
    if (window().isChecked(box)) {
      if (!repair) requiredBytes += title->installSize();
      ++ticked;
    }
  }
  window().setText(IDC_SIZE_ESTIMATE, sizeEstimateText(requiredBytes));
  window().setEnabled(IDC_STOP, runningNow);
  window().setEnabled(IDC_EXECUTE, ticked > 0 && enable);
  // Ticked only when no choosable box is left out: 2 of 3 leaves it clear. Without the first test,
  // 0 of 0 would show it ticked.
  window().setChecked(IDC_SELECT_ALL, choosable > 0 && ticked == choosable);
  window().setEnabled(IDC_SELECT_ALL, enable);
  window().setEnabled(IDC_REPAIR, enable);
  window().setEnabled(ui::kIdCancel, !runningNow);
  if (repair) {
    window().setText(IDC_STATUS, choosable > 0 ? placer_texts::kStatusChooseRepair
                                               : placer_texts::kStatusNothingToRepair);
  } else {
    window().setText(IDC_STATUS, anyInstallable ? placer_texts::kStatusChoose
                                                : placer_texts::kStatusNothingToInstall);
  }
  // A repair writes only where each title was installed: there is no folder to choose.
  window().setEnabled(IDC_TARGET_DIR, enable && !repair);
  window().setEnabled(IDC_BROWSE, enable && !repair);
}

// Changes ticks only; the caller follows with refreshControls, or the size and the buttons would
// be out of date.
void PlacerDlg::setAllChecks(bool checked) {
  for (const AppInfo* title : titleCatalogue()) {
    if (isChoosable(*title)) window().setChecked(title->controlId(), checked);
  }
}

bool PlacerDlg::OnCommand(uint32_t wParam, intptr_t lParam) {
  // The high word is the notification code, 0 for a click, and the low word is the control's id.
  // Other notifications, such as edits of the folder text, skip the box rules.
  if ((wParam >> 16) == 0) {
    const int id = static_cast<int>(wParam & 0xFFFF);
    if (id == IDC_SELECT_ALL) {
      // The box is read as the click left it, so its new state is the one spread to the titles.
      setAllChecks(window().isChecked(IDC_SELECT_ALL));
      refreshControls(true, false);
    } else if (id == IDC_REPAIR) {
      // Another choice altogether: nothing stays ticked from the one before.
      for (const AppInfo* title : titleCatalogue()) window().setChecked(title->controlId(), false);
      showTargetFor(repairing());
      refreshControls(true, false);
    } else if (repairing()) {
      // Each title is repaired on its own: what it builds on is not ticked with it.
      for (const AppInfo* title : titleCatalogue()) {
        if (title->controlId() == id) refreshControls(true, false);
      }
    } else {
      for (const AppInfo* title : titleCatalogue()) {
        if (title->controlId() != id) continue;
        if (window().isChecked(id)) {
          // A title needs what it builds on: tick its prerequisite too.
          const AppInfo* needed = title->prerequisite();
          // A prerequisite already done needs no tick: its box is settled by refreshControls.
          if (needed != nullptr && !isTitleDone(*needed)) {
            window().setChecked(needed->controlId(), true);
          }
        } else {
          // Unticking a prerequisite unticks the first title that needs it.
          for (const AppInfo* other : titleCatalogue()) {
            if (other->prerequisite() == title && !isTitleDone(*other)) {
              window().setChecked(other->controlId(), false);
              break;
            }
          }
        }
        // Runs after the linked box has changed too, so that both titles enter the size and the
        // counts.
        refreshControls(true, false);
        break;
      }
    }
  }
  return ui::Dialog::OnCommand(wParam, lParam);
}

void PlacerDlg::OnClicked(int id) {
  switch (id) {
    case IDC_EXECUTE:
      OnExecute();
      break;
    case IDC_STOP:
      OnStop();
      break;
    case IDC_BROWSE:
      OnBrowse();
      break;
    default:
      break;
  }
}

void PlacerDlg::OnExecute() {
  // The run pumps messages, so a second click could arrive here before the first call has
  // returned.
  if (running) return;
  running = true;
  // Locks the boxes for the length of the run and brings requiredBytes up to date, which
  // runInstall hands to the run.
  refreshControls(false, true);
  window().setSessionEndBlockReason(placer_texts::kSessionEndBlockReason);
  if (repairing()) {
    runRepair();
  } else {
    runInstall();
  }
  window().setSessionEndBlockReason(u"");
  // Titles installed just now turn into ticked, disabled boxes here, and the other boxes can be
  // used again.
  refreshControls(true, false);
  running = false;
}

void PlacerDlg::OnStop() {
  if (!running) return;
  stopRequested = true;
  // There is no run object yet between the start of the first OnExecute and its creation in
  // runInstall or runRepair.
  if (lastRun) lastRun->requestStop();
  window().setEnabled(IDC_STOP, false);
}

void PlacerDlg::OnCancel() {
  // The process ends in this call when idle, so the lines below serve only a run in progress.
  if (!running) platform::process().exit(exitCodeValue(lastOutcome));
  stopRequested = true;
  if (lastRun) lastRun->requestStop();
  window().setEnabled(IDC_STOP, false);
}

void PlacerDlg::OnBrowse() {
  const DualString path = platform::shell().browseForFolder(placer_texts::kBrowseTitle);
  // An empty path means no folder was chosen, and the target stays as it was.
  if (!path.isEmpty()) withProductFolder(path);
}

// Answering the query with 0 refuses the session's end and 1 agrees to it. An end message whose
// wParam is 0 says that the session goes on after all, so it is handled like any other message.
bool PlacerDlg::OnUnhandledMessage(uint32_t message, uintptr_t wParam, intptr_t /*lParam*/,
                                   intptr_t* result) {
  if (message == ui::kMessageQueryEndSession) {
    *result = runUndecided() ? 0 : 1;
    return true;
  }
  // The process ends as soon as this message is answered: the rollback cannot wait, and the
  // exit code must be the run's, not whatever the system gives a process it ends.
  if (message == ui::kMessageEndSession && wParam != 0) {
    // During a run this call ends the process itself, with the rollback's outcome; the exit below
    // is for an idle window.
    if (running) endSessionDuringRun();
    platform::process().exit(exitCodeValue(lastOutcome));
  }
  return ui::answerAutoPlayQuery(window(), autoPlayMessage, message, result);
}

bool PlacerDlg::runUndecided() const {
  return running && !(lastRun && lastRun->outcomeDecided());
}

void PlacerDlg::endSessionDuringRun() {
  // Set ahead of the rollback, whose steps call pumpMessages on this window.
  sessionEnding = true;
  stopRequested = true;
  // Without a run object no title has been started, so there is nothing to undo.
  lastOutcome = lastRun ? lastRun->rollBackForSessionEnd() : ExitCode::kStopped;
  platform::process().exit(exitCodeValue(lastOutcome));
}

InstallSettings PlacerDlg::installSettings() const {
  // Filled by position with values of one type: two swapped entries would still compile, so keep
  // the order of the struct's fields.
  return InstallSettings{sourceRoot,         sourceRemoverPath,
                         programFilesPath,   programW6432Path,
                         commonProgramsPath, sourceRoot + placer_texts::kPlacerFile};
}

void PlacerDlg::runInstall() {
  PtrList<AppInfo> titles(PtrList<AppInfo>::Referencing);
  for (AppInfo* title : titleCatalogue()) {
    // The first test is needed because refreshControls shows installed titles ticked as well.
    if (!isTitleDone(*title) && window().isChecked(title->controlId())) titles.append(title);
  }
  // Leaves before lastRun and lastOutcome are touched, so the exit code stays that of the run
  // before.
  if (titles.count() == 0) return;
  bool changed = false;
  const DualString dir = installTargetOf(window().text(IDC_TARGET_DIR), &changed);
  // Shows the user the folder really used when it differs from the text typed.
  if (changed) window().setText(IDC_TARGET_DIR, dir);
  stopRequested = false;
  // Stored in the member before it starts, so that OnStop, OnCancel and the session's end can
  // reach it while it works.
  lastRun = std::make_unique<InstallRun>(*this, log, installSettings());
  lastOutcome = lastRun->run(titles, dir, requiredBytes);
  requiredBytes = lastRun->remainingBytes();
}

void PlacerDlg::runRepair() {
  PtrList<AppInfo> titles(PtrList<AppInfo>::Referencing);
  for (AppInfo* title : titleCatalogue()) {
    if (isChoosable(*title) && window().isChecked(title->controlId())) titles.append(title);
  }
  if (titles.count() == 0) return;
  stopRequested = false;
  lastRun = std::make_unique<InstallRun>(*this, log, installSettings());
  // Takes neither a folder nor a size, unlike an install.
  lastOutcome = lastRun->repair(titles);
}

bool PlacerDlg::useExistingDirectory(const DualString&) {
  // Any way of closing the dialog other than OK counts as a no.
  return TDialog::show(IDD_DIRECTORY_EXISTS) == ui::kIdOk;
}

bool PlacerDlg::installDespiteLowSpace(const DualString&) {
  return TDialog::show(IDD_LOW_SPACE) == ui::kIdOk;
}

bool PlacerDlg::lookForVolumeAgain(const DualString& message) {
  InsertDialog prompt;
  // Set before DoModal, because the prompt copies it into its text while opening.
  prompt.message = message;
  return prompt.DoModal() != ui::kIdCancel;
}

void PlacerDlg::tell(int templateId) { TDialog::show(templateId); }

void PlacerDlg::tellPathTooLong(const DualString& path) {
  TDialog::show(IDD_PATH_TOO_LONG, IDC_REFUSED_PATH, {path});
}

void PlacerDlg::showStatus(const DualString& text) { window().setText(IDC_STATUS, text); }

void PlacerDlg::showOverall(int percent, const DualString& text) {
  window().setProgressRange(IDC_PROGRESS_TOTAL, 0, 100);
  window().setProgressPosition(IDC_PROGRESS_TOTAL, percent);
  window().setText(IDC_PROGRESS_TOTAL_TEXT, text);
}

void PlacerDlg::showFile(int32_t current, int32_t total) { showFileProgress(current, total, false); }

void PlacerDlg::stopNoLongerPossible() { window().setEnabled(IDC_STOP, false); }

void PlacerDlg::outcomeDecided() { window().setSessionEndBlockReason(u""); }

// A total of 0 clears the bar and its text. A current value above the total is held at 100: 3 of 2
// would otherwise give 150.
void PlacerDlg::showFileProgress(int32_t current, int32_t total, bool pump) {
  window().setProgressRange(IDC_PROGRESS_FILE, 0, 100);
  if (total != 0) {
    // In 32 bits the product would overflow from about 20 MiB on.
    const int64_t percent = int64_t{current} * 100 / total;
    window().setProgressPosition(IDC_PROGRESS_FILE,
                                 static_cast<int>(percent > 100 ? 100 : percent));
    // Whole MiB, rounded up, in 32-bit arithmetic as the text has always been computed.
    const auto mib = [](int32_t bytes) {
      // 1 byte gives 1, 1,048,576 bytes give 1 and 1,048,577 give 2. The sum is unsigned so that
      // sizes near the signed limit do not overflow.
      return static_cast<int32_t>((static_cast<uint32_t>(bytes) + 1048575u) / 1048576u);
    };
    window().setText(IDC_PROGRESS_FILE_TEXT, formatText(placer_texts::kFileProgressFormat,
                                                        {DualString::formatInt(mib(current), false),
                                                         DualString::formatInt(mib(total), false)},
                                                        128));
  } else {
    window().setProgressPosition(IDC_PROGRESS_FILE, 0);
    window().setText(IDC_PROGRESS_FILE_TEXT, u"");
  }
  // Comes last, since the messages handled here may include a click on the stop button.
  if (pump) pumpMessages();
}

void PlacerDlg::pumpMessages() {
  // Once the session ends, the rollback runs inside its last message and must not be entered
  // again.
  if (!sessionEnding) window().pumpMessages();
}
