#include "remover/removal_journal.h"

#include <set>

#include "core/install_journal.h"
#include "core/paths.h"
#include "core/ptr_list.h"
#include "core/run_log.h"
#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "core/uninstall_entry.h"
#include "platform/services.h"
#include "remover/removal_run.h"
#include "remover/remover_paths.h"
#include "remover/texts.h"
#include "remover/tree_deletion.h"

namespace {

// Records: "T<tab>record id" with its "D<tab>folder" records after it, "B" once the list is
// complete (nothing is deleted before), "X<tab>record id" when a title is done.
constexpr char16_t kTitle = u'T';
constexpr char16_t kFolder = u'D';
constexpr char16_t kBegun = u'B';
constexpr char16_t kDone = u'X';

AppInfo* titleWithId(const DualString& id) {
  for (AppInfo* title : titleCatalogue()) {
    if (title->recordId() == id) return title;
  }
  return nullptr;
}

}  // namespace

DualString RemovalJournal::location() {
  const DualString installJournal = InstallJournal::location();
  if (installJournal.isEmpty()) return installJournal;
  return pathJoin(installJournal.left(installJournal.findLast(u"\\")), u"removal.journal");
}

bool RemovalJournal::begin(const std::vector<Title>& titles) {
  const DualString path = location();
  if (path.isEmpty() || titles.empty()) return true;
  // Made by whichever run needs it first; users may only read it, so none can plant a journal.
  const DualString folder = path.left(path.findLast(u"\\"));
  if (!platform::files().isDirectory(folder) && platform::files().createDirectory(folder)) {
    platform::files().protectFolder(folder);
  }
  bool written = false;
  for (const Title& title : titles) {
    const DualString record = DurableLog::record(kTitle, title.recordId);
    written = written ? log_.append(record).ok() : log_.start(path, record).ok();
    if (!written) return false;
    for (const DualString& titleFolder : title.folders) {
      if (!log_.append(DurableLog::record(kFolder, titleFolder))) return false;
    }
  }
  return log_.append(DurableLog::record(kBegun, u"")).ok();
}

bool RemovalJournal::markDone(const DualString& recordId) {
  if (!log_.isOpen()) return true;  // no journal for this run
  return log_.append(DurableLog::record(kDone, recordId)).ok();
}

bool RemovalJournal::end() { return log_.discard().ok(); }

bool finishInterruptedRemoval(RunLog& log) {
  const DualString path = RemovalJournal::location();
  if (path.isEmpty()) return false;
  std::vector<DualString> records;
  if (!DurableLog::read(path, &records)) return false;

  std::vector<RemovalJournal::Title> titles;
  std::set<std::u16string> done;
  bool begun = false;
  for (const DualString& record : records) {
    if (record.isEmpty()) continue;
    const DualString text = record.length() > 2 ? record.mid(2) : DualString(u"");
    switch (record.wide()[0]) {
      case kTitle:
        titles.push_back({text, {}});
        break;
      case kFolder:
        if (!titles.empty()) titles.back().folders.push_back(text);
        break;
      case kBegun:
        begun = true;
        break;
      case kDone:
        done.insert(text.wide());
        break;
      default:
        break;
    }
  }
  // Cut off while the list was written: nothing was deleted yet, and the user is asked again.
  if (!begun) {
    platform::files().deleteFile(path);
    return false;
  }

  const DualString commonPrograms =
      platform::shell().specialFolder(platform::SpecialFolder::CommonPrograms);
  const DualString startMenuRoot =
      commonPrograms.isEmpty() ? DualString(u"")
                               : pathJoin(commonPrograms, remover_texts::kStartMenuFolder);
  std::vector<AppInfo*> unfinished;
  for (const RemovalJournal::Title& entry : titles) {
    AppInfo* title = titleWithId(entry.recordId);
    if (title == nullptr || done.count(entry.recordId.wide()) > 0) continue;
    unfinished.push_back(title);
    // Only what is still the title's own goes: a journal naming any other folder (planted, or
    // not this program's) deletes nothing there. What the title's records no longer name was
    // deleted before its registry data went.
    const DualString programDir = installDirectory(*title);
    const DualString startMenuDir = startMenuRoot.isEmpty()
                                        ? DualString(u"")
                                        : pathJoin(startMenuRoot, title->displayName());
    const DualString userDir = perUserDirectory(*title);
    for (const DualString& folder : entry.folders) {
      const DualString* own = nullptr;
      for (const DualString* known : {&programDir, &startMenuDir, &userDir}) {
        if (!known->isEmpty() && samePath(folder, *known) == 0) own = known;
      }
      if (own == nullptr) {
        log.line(title->shortName(), "finish removal", folder, u"not the title's folder: kept");
        continue;
      }
      if (!isDirectory(*own)) continue;
      // The folder as the title's records name it, not the journal's spelling of it.
      const DeletionOutcome deleted = deleteTree(*own, [](const DualString&) {});
      log.line(title->shortName(), "finish removal", *own,
               deleted == DeletionOutcome::kDeleted     ? DualString(u"")
               : deleted == DeletionOutcome::kAtRestart ? DualString(u"files in use go at the next restart")
                                                        : DualString(u"the folder or a file in it stays"));
    }
  }
  if (!startMenuRoot.isEmpty() && isDirectory(startMenuRoot)) {
    platform::files().removeDirectory(startMenuRoot);  // only when no title is left in it
  }
  for (AppInfo* title : unfinished) {
    // Every setting, whichever of them a cut-off run left (the title may no longer count as
    // installed, which the run's own unregistering asks).
    uninstall_entry::remove(*title);
    title->undoRegisterInstall();
    log.line(title->shortName(), "finish removal", title->uninstallKeyPath());
  }
  platform::files().deleteFile(path);
  return !unfinished.empty();
}
