#include "core/install_journal.h"

#include <algorithm>
#include <vector>

#include "core/paths.h"
#include "core/removal_journal.h"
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

bool isPlainFullPath(const DualString& path) {
  // A drive, a backslash, and no "." or ".." part, no slash and no empty part: nothing that
  // leads out of a folder it names as its prefix.
  if (path.length() < 4 || path.wide()[1] != u':' || path.wide()[2] != u'\\') return false;
  PtrList<DualString> parts;
  path.mid(3).split(parts, DualString(u"\\"));
  for (const DualString* part : parts) {
    if (part->isEmpty() || *part == DualString(u".") || *part == DualString(u"..")) return false;
    if (part->find(DualString(u"/")) >= 0) return false;
  }
  return true;
}

bool sameText(const DualString& a, const DualString& b) {
  return a.toUpperAscii() == b.toUpperAscii();
}

// path lies below folder (not folder itself).
bool isBelow(const DualString& path, const DualString& folder) {
  return path.length() > folder.length() + 1 && path.wide()[folder.length()] == u'\\' &&
         sameText(path.left(folder.length()), folder);
}

}  // namespace

DualString InstallJournal::location() {
  const DualString common = platform::shell().specialFolder(platform::SpecialFolder::CommonAppData);
  if (common.isEmpty()) return common;
  return pathJoin(pathJoin(common, u"Hoshikage"), u"install.journal");
}

bool InstallJournal::begin(const AppInfo& title, const DualString& titleDir) {
  const DualString path = location();
  if (path.isEmpty()) return true;
  // A folder that cannot be made shows when the journal cannot be opened in it. Below the
  // all-users folder users may add files: the pack's folder is made theirs to read only, so
  // that none can plant a journal for the administrator's next start.
  const DualString folder = path.left(path.findLast(u"\\"));
  if (!platform::files().isDirectory(folder) && platform::files().createDirectory(folder)) {
    platform::files().protectFolder(folder);
  }
  if (!log_.start(path, DurableLog::record(kTitle, title.recordId() + DualString(u"\t") + titleDir))) {
    return false;
  }
  // From here this journal speaks for the title: a removal of it cut off earlier must not
  // delete what this install makes at the uninstaller's next start.
  return RemovalJournal::release(title.recordId());
}

bool InstallJournal::recordFolder(const DualString& path) { return append(DurableLog::record(kFolder, path)); }

bool InstallJournal::recordFile(const DualString& path) { return append(DurableLog::record(kFile, path)); }

bool InstallJournal::recordRegistration() { return append(DurableLog::record(kRegistration, u"")); }

bool InstallJournal::end() { return log_.discard().ok(); }

bool InstallJournal::append(const DualString& record) {
  if (!log_.isOpen()) return true;  // no journal for this run
  return log_.append(record).ok();
}

bool undoInterruptedInstall() {
  const DualString path = InstallJournal::location();
  if (path.isEmpty()) return false;
  std::vector<DualString> records;
  if (!DurableLog::read(path, &records)) return false;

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
  if (title == nullptr || !isPlainFullPath(titleDir) || slash < 0 ||
      !sameText(titleDir.mid(slash + 1), title->recordId())) {
    // Cut off before its first record was complete, or not the installer's: nothing to undo.
    platform::files().deleteFile(path);
    return false;
  }
  DualString startMenu =
      platform::shell().specialFolder(platform::SpecialFolder::CommonPrograms);
  const bool hasStartMenu = !startMenu.isEmpty();
  if (hasStartMenu) startMenu = pathJoin(startMenu, kStartMenuFolder);
  const DualString titleShortcuts = pathJoin(startMenu, title->displayName());

  const auto mayDeleteFile = [&](const DualString& file) {
    return isPlainFullPath(file) &&
           (isBelow(file, titleDir) || (hasStartMenu && isBelow(file, titleShortcuts)));
  };
  // Folders go only when empty; a parent made on the way to the title folder counts too.
  const auto mayRemoveFolder = [&](const DualString& folder) {
    return isPlainFullPath(folder) &&
           (sameText(folder, titleDir) || isBelow(folder, titleDir) ||
            isBelow(titleDir, folder) ||
            (hasStartMenu && (sameText(folder, startMenu) || sameText(folder, titleShortcuts) ||
                              isBelow(folder, titleShortcuts))));
  };

  platform::FileSystem& files = platform::files();
  bool registration = false;
  std::vector<DualString> folders;
  for (size_t i = records.size(); i-- > 1;) {
    const DualString& record = records[i];
    if (record.isEmpty()) continue;
    const DualString text = record.mid(2);
    switch (record.wide()[0]) {
      case kFile:
        if (mayDeleteFile(text)) {
          files.setNormalAttributes(text);
          files.deleteFile(text);
        }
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
  // Deepest first: a parent may have been recorded after the folder that needed it.
  std::stable_sort(folders.begin(), folders.end(), [](const DualString& a, const DualString& b) {
    return a.length() > b.length();
  });
  for (const DualString& folder : folders) files.removeDirectory(folder);
  if (registration) {
    uninstall_entry::remove(*title);
    title->undoRegisterInstall();
  }
  files.deleteFile(path);
  return true;
}
