#include "placer/placer_dlg.h"

#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "placer/resource.h"
#include "placer/texts.h"
#include "platform/services.h"
#include "ui/auto_play.h"

PlacerDlg::PlacerDlg()
    : ui::Dialog(IDD_PLACER),
      autoPlayMessage(0),
      anyInstallable(false),
      running(false),
      selectedTitles(PtrList<AppInfo>::Referencing),
      stopRequested(false),
      errorDialogId(0),
      requiredBytes(0),
      fileIndex(0),
      fileCount(0),
      entrySize(0),
      entryWritten(0),
      icon(IDI_PLACER) {}

PlacerDlg::~PlacerDlg() = default;

bool PlacerDlg::OnInitDialog() {
  window().setIcon(icon);
  ui::acceptAutoPlayQueries(window(), autoPlayMessage);
  findSource();
  sourceRemoverPath = sourceRoot + placer_texts::kRemoverFile;
  window().setCaption(placer_texts::kProductCaption);
  anyInstallable = false;
  refreshControls(true, false);
  platform::shell().initializeCom();
  commonProgramsPath = platform::shell().specialFolder(platform::SpecialFolder::CommonPrograms);
  defaultTargetDirectory();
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
  DualString result(u"");
  if (!folder.isEmpty()) {
    result = folder;
    result.slashesToBackslashes();
    if (result.findLast(u"\\") != result.length() - 1) result.appendChar(u'\\');
    result.append(placer_texts::kProductFolder);
  }
  window().setText(IDC_TARGET_DIR, result);
  return result;
}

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
    text.append(DualString::formatInt(static_cast<int32_t>(int64_t{mib} * 10 / 1024 % 10), false));
    text.append(u" GB");
  }
  return text;
}

bool PlacerDlg::isDone(const AppInfo& title) {
  if (!title.isRegistered()) return false;  // also when listed: cut off before its settings
  if (title.isInstalled()) return true;
  // Registered but not listed: by other means, unless its folder holds the pack's uninstaller,
  // which the pack copies before it registers; then the pack was cut off in between.
  const DualString program = title.programPath();
  const int slash = program.findLast(u"\\");
  return slash < 0 || platform::files().attributes(program.left(slash + 1) +
                                                   placer_texts::kRemoverFile) ==
                          platform::file_attribute::kInvalid;
}

void PlacerDlg::refreshControls(bool enable, bool runningNow) {
  requiredBytes = 0;
  int installable = 0;
  int ticked = 0;
  bool anyTicked = false;
  for (const AppInfo* title : titleCatalogue()) {
    const int box = title->controlId();
    if (isDone(*title)) {
      window().setChecked(box, title->isInstalled());
      window().setEnabled(box, false);
      continue;
    }
    anyInstallable = true;
    window().setEnabled(box, enable);
    ++installable;
    if (window().isChecked(box)) {
      requiredBytes += title->installSize();
      anyTicked = true;
      ++ticked;
    }
  }
  window().setText(IDC_SIZE_ESTIMATE, sizeEstimateText(requiredBytes));
  window().setEnabled(IDC_STOP, runningNow);
  window().setEnabled(IDC_EXECUTE, anyTicked && anyInstallable && enable);
  window().setChecked(IDC_SELECT_ALL, installable > 0 && ticked == installable);
  window().setEnabled(IDC_SELECT_ALL, enable);
  window().setEnabled(ui::kIdCancel, !runningNow);
  window().setText(IDC_STATUS, anyInstallable ? placer_texts::kStatusChoose
                                              : placer_texts::kStatusNothingToInstall);
  window().setEnabled(IDC_TARGET_DIR, enable);
  window().setEnabled(IDC_BROWSE, enable);
}

void PlacerDlg::setAllChecks(bool checked) {
  for (const AppInfo* title : titleCatalogue()) {
    if (!isDone(*title)) window().setChecked(title->controlId(), checked);
  }
}

bool PlacerDlg::OnCommand(uint32_t wParam, intptr_t lParam) {
  if ((wParam >> 16) == 0) {
    const int id = static_cast<int>(wParam & 0xFFFF);
    if (id == IDC_SELECT_ALL) {
      setAllChecks(window().isChecked(IDC_SELECT_ALL));
      refreshControls(true, false);
    } else {
      for (const AppInfo* title : titleCatalogue()) {
        if (title->controlId() != id) continue;
        if (window().isChecked(id)) {
          // A title needs what it builds on: tick its prerequisite too.
          const AppInfo* needed = title->prerequisite();
          if (needed != nullptr && !isDone(*needed)) {
            window().setChecked(needed->controlId(), true);
          }
        } else {
          // Unticking a prerequisite unticks the first title that needs it.
          for (const AppInfo* other : titleCatalogue()) {
            if (other->prerequisite() == title && !isDone(*other)) {
              window().setChecked(other->controlId(), false);
              break;
            }
          }
        }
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
  if (running) return;
  running = true;
  refreshControls(false, true);
  runInstall();
  refreshControls(true, false);
  running = false;
}

void PlacerDlg::OnStop() {
  if (!running) return;
  stopRequested = true;
  window().setEnabled(IDC_STOP, false);
}

void PlacerDlg::OnCancel() {
  if (!running) platform::process().exit(0);
  stopRequested = true;
  window().setEnabled(IDC_STOP, false);
}

void PlacerDlg::OnBrowse() {
  const DualString path = platform::shell().browseForFolder(placer_texts::kBrowseTitle);
  if (!path.isEmpty()) withProductFolder(path);
}

bool PlacerDlg::OnUnhandledMessage(uint32_t message, uintptr_t /*wParam*/, intptr_t /*lParam*/,
                                   intptr_t* result) {
  return ui::answerAutoPlayQuery(window(), autoPlayMessage, message, result);
}
