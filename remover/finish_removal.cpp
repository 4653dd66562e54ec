#include "remover/finish_removal.h"

#include "core/active_setup.h"
#include "core/pack_folder.h"
#include "core/paths.h"
#include "core/ptr_list.h"
#include "core/removal_journal.h"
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

AppInfo* titleWithId(const DualString& id) {
  for (AppInfo* title : titleCatalogue()) {
    if (title->recordId() == id) return title;
  }
  return nullptr;
}

}  // namespace

bool finishInterruptedRemoval(RunLog& log, std::vector<DualString>* left) {
  if (left != nullptr) left->clear();
  RemovalJournal::Contents journal;
  if (!RemovalJournal::read(&journal, &log)) return false;
  // Cut off while the list was written: nothing was deleted yet, and the user is asked again.
  if (!journal.listComplete) {
    RemovalJournal::discardLeftOver();
    return false;
  }

  const DualString commonPrograms =
      platform::shell().specialFolder(platform::SpecialFolder::CommonPrograms);
  const DualString startMenuRoot = commonPrograms.isEmpty()
                                       ? DualString(u"")
                                       : pathJoin(commonPrograms, remover_texts::kStartMenuFolder);
  std::vector<AppInfo*> unfinished;
  for (const RemovalJournal::Title& entry : journal.titles) {
    AppInfo* title = titleWithId(entry.recordId);
    if (title == nullptr || entry.done) continue;
    unfinished.push_back(title);
    // Only what is still the title's own goes: a journal naming any other folder (planted, or
    // not this program's) deletes nothing there. What the title's records no longer name was
    // deleted before its registry data went.
    struct Known {
      DualString folder;
      PlaceRule mayDelete;
    };
    const Known known[] = {
        {installDirectory(*title), titleFolderRule(*title)},
        {startMenuRoot.isEmpty() ? DualString(u"") : pathJoin(startMenuRoot, title->displayName()),
         startMenuFolderRule(startMenuRoot)},
        {perUserDirectory(*title), userFolderRule(*title)},
        {pack_folder::uninstallerFolder(title->recordId()), packCopyFolderRule(*title)},
    };
    for (const DualString& folder : entry.folders) {
      const Known* own = nullptr;
      for (const Known& candidate : known) {
        if (!candidate.folder.isEmpty() && samePath(folder, candidate.folder) == 0) own = &candidate;
      }
      if (own == nullptr) {
        log.line(title->shortName(), "finish removal", folder, u"not the title's folder: kept");
        continue;
      }
      if (!isDirectory(own->folder)) continue;
      // The folder as the title's records name it, not the journal's spelling of it.
      std::vector<DualString> stayed;
      const DeletionOutcome deleted =
          deleteTree(own->folder, own->mayDelete, [](const DualString&) {}, &stayed);
      log.line(title->shortName(), "finish removal", own->folder,
               deleted == DeletionOutcome::kDeleted ? DualString(u"")
               : deleted == DeletionOutcome::kAtRestart
                   ? DualString(u"files in use go at the next restart")
                   : DualString(u"the folder or a file in it stays"));
      if (deleted != DeletionOutcome::kFailed) continue;
      // What stays: the entries that could not go, or the folder itself when it was refused.
      if (stayed.empty()) stayed.push_back(own->folder);
      for (const DualString& path : stayed) {
        log.line(title->shortName(), "finish removal", path, u"stays");
        if (left != nullptr) left->push_back(path);
      }
    }
  }
  if (!startMenuRoot.isEmpty() && isDirectory(startMenuRoot)) {
    platform::files().removeDirectory(startMenuRoot);  // only when no title is left in it
  }
  for (AppInfo* title : unfinished) {
    // Every setting, whichever of them a cut-off run left (the title may no longer count as
    // installed, which the run's own unregistering asks). The machine's record is marked
    // removed first and kept, so that every account's next sign-in takes its copy away.
    const bool marked = title->isRegisteredOnMachine() ? title->unregisterOnMachine() : true;
    const bool entryGone = uninstall_entry::remove(*title);
    const bool settingsGone = title->undoRegisterInstall() && marked;
    if (title->settingsPerAccount()) active_setup::announceChange();
    if (entryGone && settingsGone) {
      log.line(title->shortName(), "finish removal", title->uninstallKeyPath());
      continue;
    }
    log.line(title->shortName(), "finish removal", title->uninstallKeyPath(),
             u"the title's registry entries cannot all be deleted");
    if (left != nullptr) left->push_back(title->uninstallKeyPath());
  }
  RemovalJournal::discardLeftOver();
  return !unfinished.empty();
}
