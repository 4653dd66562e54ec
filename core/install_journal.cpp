#include "core/install_journal.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/install_undo.h"
#include "core/pack_folder.h"
#include "core/paths.h"
#include "core/removal_journal.h"
#include "core/run_log.h"
#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "platform/services.h"

namespace {

// Records: "T<tab>record id<tab>title folder" first ("M<tab>..." for a repair), then
// "D<tab>folder", "F<tab>file", "S<tab>file<tab>backup name" and "R", and "I" once the title
// is installed.
constexpr char16_t kTitle = u'T';
constexpr char16_t kRepairedTitle = u'M';
constexpr char16_t kFolder = u'D';
constexpr char16_t kFile = u'F';
constexpr char16_t kSetAside = u'S';
constexpr char16_t kRegistration = u'R';
constexpr char16_t kInstalled = u'I';

bool sameText(const DualString& a, const DualString& b) {
  return a.toUpperAscii() == b.toUpperAscii();
}

// The file and its backup's name of a set-aside record's text; false when it is not one.
bool splitSetAside(const DualString& text, DualString* path, DualString* backup) {
  const int tab = text.find(u"\t");
  if (tab <= 0 || tab + 1 >= text.length()) return false;
  *path = text.left(tab);
  *backup = text.mid(tab + 1);
  return backup->find(u"\t") < 0;
}

}  // namespace

DualString InstallJournal::location() {
  const DualString folder = pack_folder::location();
  return folder.isEmpty() ? folder : pathJoin(folder, kName);
}

bool InstallJournal::begin(const AppInfo& title, const DualString& titleDir, Run run) {
  std::shared_ptr<platform::OpenFolder> folder;
  const platform::FileResult opened = pack_folder::open(true, nullptr, &folder);
  // No all-users folder on this system: the run goes on without a journal.
  if (!opened && pack_folder::location().isEmpty()) return true;
  if (!opened) return false;
  if (!log_.start(folder, kName,
                  DurableLog::record(run == Run::kRepair ? kRepairedTitle : kTitle,
                                     title.recordId() + DualString(u"\t") + titleDir))) {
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

bool InstallJournal::recordSetAside(const DualString& path, const DualString& backupName) {
  return append(DurableLog::record(kSetAside, path + DualString(u"\t") + backupName));
}

bool InstallJournal::recordRegistration() { return append(DurableLog::record(kRegistration, u"")); }

bool InstallJournal::recordInstalled() { return append(DurableLog::record(kInstalled, u"")); }

bool InstallJournal::end() { return log_.discard().ok(); }

bool InstallJournal::append(const DualString& record) {
  if (!log_.isOpen()) return true;  // no journal for this run
  return log_.append(record).ok();
}

UndoneRun undoInterruptedInstall(RunLog* log, std::vector<DualString>* left) {
  if (left != nullptr) left->clear();
  std::shared_ptr<platform::OpenFolder> folder;
  if (!pack_folder::open(false, log, &folder)) return UndoneRun::kNothing;
  std::vector<DualString> records;
  const DurableLog::Found found = DurableLog::read(*folder, InstallJournal::kName, &records);
  if (found == DurableLog::Found::kUnreadable) {
    pack_folder::setAside(*folder, InstallJournal::kName, log);
    return UndoneRun::kNothing;
  }
  if (found == DurableLog::Found::kNone) return UndoneRun::kNothing;

  AppInfo* title = nullptr;
  DualString titleDir;
  const bool repair =
      !records.empty() && records[0].length() > 2 && records[0].wide()[0] == kRepairedTitle;
  if (!records.empty() && records[0].length() > 2 && (records[0].wide()[0] == kTitle || repair)) {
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
    return UndoneRun::kNothing;
  }
  InstallUndo undo(*title, titleDir,
                   platform::shell().specialFolder(platform::SpecialFolder::CommonPrograms), log);
  const bool installed =
      std::any_of(records.begin() + 1, records.end(), [](const DualString& record) {
        return !record.isEmpty() && record.wide()[0] == kInstalled;
      });

  bool registration = false;
  std::vector<DualString> folders;
  // Last change first: a file the run set aside twice comes back in the right order.
  for (size_t i = records.size(); i-- > 1;) {
    const DualString& record = records[i];
    if (record.length() < 3) {
      registration = registration || record == DualString(u"R");
      continue;
    }
    const DualString text = record.mid(2);
    DualString path;
    DualString backup;
    switch (record.wide()[0]) {
      case kFile:
        if (!installed) undo.deleteFile(text);
        break;
      case kSetAside:
        if (!splitSetAside(text, &path, &backup)) break;
        if (installed) {
          undo.deleteBackup(path, backup);
        } else {
          undo.putBack(path, backup);
        }
        break;
      case kFolder:
        folders.push_back(text);
        break;
      default:
        break;
    }
  }
  if (!installed) {
    // Deepest first: a parent may have been recorded after the folder that needed it.
    std::stable_sort(folders.begin(), folders.end(), [](const DualString& a, const DualString& b) {
      return a.length() > b.length();
    });
    for (const DualString& path : folders) undo.removeFolder(path);
    // A repair's title was installed before it began: it stays registered.
    if (registration && !repair) undo.unregister();
  }
  // Last: until here a start cut off does it all again.
  folder->deleteEntry(InstallJournal::kName);
  if (left != nullptr) *left = undo.left();
  if (installed) {
    if (log != nullptr) {
      log->line(title->shortName(), repair ? "finish repair" : "finish install", titleDir,
                repair ? u"the title was repaired: kept" : u"the title was installed: kept");
    }
    return UndoneRun::kNothing;
  }
  return repair ? UndoneRun::kRepair : UndoneRun::kInstall;
}
