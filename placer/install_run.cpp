// The install run: the ticked titles one after another into the target directory. The first
// failure or refusal ends the run; titles finished before it stay installed.
#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "placer/format_text.h"
#include "placer/placer_dlg.h"
#include "placer/resource.h"
#include "placer/texts.h"
#include "platform/services.h"
#include "ui/t_dialog.h"

namespace {

// The message for a path too long for the system, naming it.
class PathDialog : public TDialog {
 public:
  explicit PathDialog(DualString path) : TDialog(IDD_PATH_TOO_LONG), path_(std::move(path)) {}
  bool OnInitDialog() override {
    TDialog::OnInitDialog();
    window().setText(IDC_REFUSED_PATH, path_);
    return true;
  }

 private:
  DualString path_;
};

int countOf(const DualString& text, char16_t unit) {
  int count = 0;
  for (int i = 0; i < text.length(); ++i) count += text.wide()[i] == unit ? 1 : 0;
  return count;
}

bool endsWith(const DualString& text, char16_t unit) {
  return text.length() > 0 && text.wide()[text.length() - 1] == unit;
}

}  // namespace

void PlacerDlg::runInstall() {
  selectedTitles.clear();
  for (AppInfo* title : titleCatalogue()) {
    if (!isDone(*title) && window().isChecked(title->controlId())) {
      selectedTitles.append(title);
    }
  }
  if (selectedTitles.count() == 0) return;

  DualString dir = window().text(IDC_TARGET_DIR).trimmed();
  // A bare name or drive root gets the product folder; D:\Games stays as typed.
  const int backslashes = countOf(dir, u'\\');
  if (backslashes == 0 || (backslashes == 1 && endsWith(dir, u'\\'))) {
    dir = withProductFolder(dir);
  }
  if (isUnderProgramFiles(dir)) {
    for (const AppInfo* title : selectedTitles) {
      if (!title->allowsProgramFiles()) {
        TDialog::show(IDD_PROGRAM_FILES_REFUSED);
        return;
      }
    }
  }

  const int total = selectedTitles.count();
  for (int n = 1; n <= total; ++n) {
    AppInfo& title = *selectedTitles.at(n - 1);
    window().setText(IDC_STATUS, formatText(placer_texts::kInstallingFormat,
                                            {title.shortName(), DualString::formatInt(n, false),
                                             DualString::formatInt(total, false)}));
    titleDir = title.subPath(dir).regexReplace(u"/", u"\\");
    // C:Games is meant as C:\Games.
    if (titleDir.length() > 2 && titleDir.wide()[1] == u':' && titleDir.wide()[2] != u'\\') {
      titleDir = titleDir.left(2) + DualString(u"\\") + titleDir.mid(2);
    }
    const int slashes = countOf(titleDir, u'\\');
    if (slashes == 0) {
      TDialog::show(IDD_BAD_TARGET);
      return;
    }
    if (endsWith(titleDir, u'\\')) {
      if (slashes == 1) {
        TDialog::show(IDD_BAD_TARGET);
        return;
      }
      titleDir = titleDir.left(titleDir.length() - 1);
    }
    if (isUnderProgramFiles(titleDir) && !title.allowsProgramFiles()) {
      TDialog::show(IDD_BAD_TARGET);
      return;
    }
    if (platform::files().isDirectory(titleDir) &&
        TDialog::show(IDD_DIRECTORY_EXISTS) != ui::kIdOk) {
      return;
    }
    if (!journal.begin(title, titleDir)) {
      TDialog::show(IDD_WRITE_FAILED);
      return;
    }
    createdDirs.clear();
    lastFailure = platform::FileResult();
    if (!makeDirectory(titleDir)) {
      journal.end();
      TDialog::show(IDD_MAKE_DIRECTORY_FAILED);
      return;  // folders made on the way stay
    }
    // The first folder the run made outside Program Files gets the protection Program Files
    // has, so that users cannot change what an administrator runs from it. A drive without
    // access rights (FAT) cannot have it, and the install goes on there.
    if (createdDirs.count() > 0 && !isUnderProgramFiles(*createdDirs.at(0))) {
      platform::files().protectFolder(*createdDirs.at(0));
    }
    if (!hasFreeSpace() && TDialog::show(IDD_LOW_SPACE) != ui::kIdOk) {
      rollbackDirectories();
      return;
    }
    stopRequested = false;
    errorDialogId = IDD_COPY_FAILED;
    createdFiles.clear();
    if (!copyTitleFiles(title)) {
      verifyBuffer.resize(0, false);
      window().setEnabled(IDC_STOP, false);
      rollbackFiles();
      rollbackDirectories();
      unregisterTitle(title);
      if (!stopRequested && errorDialogId == IDD_PATH_TOO_LONG) {
        PathDialog(lastFailure.path()).DoModal();
      } else {
        TDialog::show(stopRequested ? IDD_INSTALL_STOPPED : errorDialogId);
      }
      return;
    }
    verifyBuffer.resize(0, false);
    if (!registerTitle(title)) {
      TDialog::show(IDD_REGISTRY_FAILED);
      rollbackFiles();
      rollbackDirectories();
      unregisterTitle(title);
      return;
    }
    // A journal left behind would undo the title at the next start: then rather now.
    if (!journal.end()) {
      unregisterTitle(title);
      rollbackFiles();
      rollbackDirectories();
      TDialog::show(IDD_WRITE_FAILED);
      return;
    }
    resetProgress();
    requiredBytes -= title.installSize();
  }
  TDialog::show(IDD_INSTALL_DONE);
}

bool PlacerDlg::isUnderProgramFiles(const DualString& path) {
  const DualString upper = path.toUpperAscii();
  const DualString programFiles = programFilesPath.toUpperAscii();
  const DualString program6432 = programW6432Path.toUpperAscii();
  // A plain prefix test: C:\Program Files (x86)\X counts as under C:\Program Files.
  if (!programFiles.isEmpty() && upper.left(programFiles.length()) == programFiles) return true;
  return !program6432.isEmpty() && upper.left(program6432.length()) == program6432;
}

bool PlacerDlg::makeDirectory(const DualString& path) {
  if (platform::files().isDirectory(path)) return true;
  if (!journal.recordFolder(path)) return false;
  if (platform::files().createDirectory(path)) {
    createdDirs.append(new DualString(path));
    return true;
  }
  if (countOf(path, u'\\') >= 2) {
    const DualString parent = path.left(path.findLast(u"\\"));
    if (!makeDirectory(parent)) return false;
    const platform::FileResult made = platform::files().createDirectory(path);
    if (!made) {
      lastFailure = made;
      return false;
    }
    createdDirs.append(new DualString(path));
    return true;
  }
  // A drive root or a bare name: nothing to make here; a later step fails on it if need be.
  return true;
}

bool PlacerDlg::hasFreeSpace() {
  if (titleDir.length() < 2 || titleDir.wide()[1] != u':') return false;
  uint64_t available = 0;
  // A drive that cannot tell counts as full.
  platform::files().freeSpace(titleDir.left(2) + DualString(u"\\"), &available);
  return available >= requiredBytes;
}
