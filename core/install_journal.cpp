#include "core/install_journal.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/pack_folder.h"
#include "core/paths.h"
#include "core/removal_journal.h"
#include "core/run_log.h"
#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "core/uninstall_entry.h"
#include "platform/services.h"

namespace {

// Records: "T<tab>record id<tab>title folder" first, then "D<tab>folder", "F<tab>file" and "R".
constexpr char16_t kTitle = u'T';
constexpr char16_t kFolder = u'D';
constexpr char16_t kFile = u'F';
constexpr char16_t kRegistration = u'R';

// The folder of the pack's shortcuts in the all-users Start menu, as the installer names it.
constexpr const char16_t* kStartMenuFolder = u"ほしかげ堂スペシャルパック";

bool sameText(const DualString& a, const DualString& b) {
  return a.toUpperAscii() == b.toUpperAscii();
}

// The folder that holds `path` ("C:\\" for a folder right below a drive's root).
DualString parentOf(const DualString& path) {
  const int slash = path.findLast(u"\\");
  return path.left(slash == 2 ? 3 : slash);
}

}  // namespace

DualString InstallJournal::location() {
  const DualString folder = pack_folder::location();
  return folder.isEmpty() ? folder : pathJoin(folder, kName);
}

bool InstallJournal::begin(const AppInfo& title, const DualString& titleDir) {
  std::shared_ptr<platform::OpenFolder> folder;
  const platform::FileResult opened = pack_folder::open(true, nullptr, &folder);
  // No all-users folder on this system: the run goes on without a journal.
  if (!opened && pack_folder::location().isEmpty()) return true;
  if (!opened) return false;
  if (!log_.start(folder, kName,
                  DurableLog::record(kTitle, title.recordId() + DualString(u"\t") + titleDir))) {
    return false;
  }
  // From here this journal speaks for the title: a removal of it cut off earlier must not
  // delete what this install makes at the uninstaller's next start. Failing that, nothing of
  // the install may begin, and its journal goes again.
  if (RemovalJournal::release(title.recordId())) return true;
  log_.discard();
  return false;
}

bool InstallJournal::recordFolder(const DualString& path) { return append(DurableLog::record(kFolder, path)); }

bool InstallJournal::recordFile(const DualString& path) { return append(DurableLog::record(kFile, path)); }

bool InstallJournal::recordRegistration() { return append(DurableLog::record(kRegistration, u"")); }

bool InstallJournal::end() { return log_.discard().ok(); }

bool InstallJournal::append(const DualString& record) {
  if (!log_.isOpen()) return true;  // no journal for this run
  return log_.append(record).ok();
}

bool undoInterruptedInstall(RunLog* log) {
  std::shared_ptr<platform::OpenFolder> folder;
  if (!pack_folder::open(false, log, &folder)) return false;
  std::vector<DualString> records;
  const DurableLog::Found found = DurableLog::read(*folder, InstallJournal::kName, &records);
  if (found == DurableLog::Found::kUnreadable) {
    pack_folder::setAside(*folder, InstallJournal::kName, log);
    return false;
  }
  if (found == DurableLog::Found::kNone) return false;

  AppInfo* title = nullptr;
  DualString titleDir;
  if (!records.empty() && records[0].length() > 2 && records[0].wide()[0] == kTitle) {
    PtrList<DualString> parts;
    records[0].mid(2).split(parts, DualString(u"\t"));
    if (parts.count() == 2) {
      for (AppInfo* candidate : titleCatalogue()) {
        if (candidate->recordId() == *parts.at(0)) title = candidate;
      }
      titleDir = *parts.at(1);
    }
  }
  // The title folder must be the title's own sub-folder, as the installer names it: then no
  // journal can point the undo at anything but a title's folder.
  const int slash = titleDir.findLast(u"\\");
  if (title == nullptr || !isCleanFullPath(titleDir) || slash < 0 ||
      !sameText(titleDir.mid(slash + 1), title->recordId())) {
    // Cut off before its first record was complete, or not the installer's: nothing to undo.
    folder->deleteEntry(InstallJournal::kName);
    return false;
  }
  DualString startMenu =
      platform::shell().specialFolder(platform::SpecialFolder::CommonPrograms);
  const bool hasStartMenu = !startMenu.isEmpty();
  if (hasStartMenu) startMenu = pathJoin(startMenu, kStartMenuFolder);
  const DualString titleShortcuts = pathJoin(startMenu, title->displayName());

  // The title's uninstaller copy in the pack's own folder, when the run made one.
  const DualString uninstallerCopy = pack_folder::uninstallerFolder(title->recordId());

  // Each file is reached through the folder it was made below, never through a link.
  const auto deleteFile = [&](const DualString& file) {
    if (!isCleanFullPath(file)) return;
    const DualString* folders[] = {&titleDir, &titleShortcuts, &uninstallerCopy};
    for (const DualString* folder : folders) {
      if (folder == &titleShortcuts && !hasStartMenu) continue;
      if (isPathBelow(file, *folder)) {
        platform::deleteBelow(*folder, file);
        return;
      }
    }
  };
  // Folders go only when empty; a parent made on the way to the title folder counts too.
  const auto mayRemoveFolder = [&](const DualString& path) {
    return isCleanFullPath(path) &&
           (sameText(path, titleDir) || isPathBelow(path, titleDir) ||
            isPathBelow(titleDir, path) ||
            (hasStartMenu && (sameText(path, startMenu) || sameText(path, titleShortcuts) ||
                              isPathBelow(path, titleShortcuts))) ||
            (!uninstallerCopy.isEmpty() && sameText(path, uninstallerCopy)));
  };

  bool registration = false;
  std::vector<DualString> folders;
  for (size_t i = records.size(); i-- > 1;) {
    const DualString& record = records[i];
    if (record.isEmpty()) continue;
    const DualString text = record.mid(2);
    switch (record.wide()[0]) {
      case kFile:
        deleteFile(text);
        break;
      case kFolder:
        if (mayRemoveFolder(text)) folders.push_back(text);
        break;
      case kRegistration:
        registration = true;
        break;
      default:
        break;
    }
  }
  // Deepest first: a parent may have been recorded after the folder that needed it. Each
  // through the folder that holds it: an empty folder, or a link there, goes.
  std::stable_sort(folders.begin(), folders.end(), [](const DualString& a, const DualString& b) {
    return a.length() > b.length();
  });
  for (const DualString& path : folders) platform::deleteBelow(parentOf(path), path);
  if (registration) {
    uninstall_entry::remove(*title);
    title->undoRegisterInstall();
  }
  folder->deleteEntry(InstallJournal::kName);
  return true;
}
