#include "remover/tree_deletion.h"

#include <memory>

#include "core/paths.h"
#include "core/trusted_places.h"
#include "platform/services.h"

namespace {

using platform::os_error::kDirectoryInvalid;
using platform::os_error::kFileNotFound;
using platform::os_error::kPathNotFound;
using platform::os_error::kStoppedOnLink;

// The folder that holds `path` ("C:\" for what lies right below a drive's root).
DualString parentOf(const DualString& path) {
  const int slash = path.findLast(u"\\");
  return path.left(slash == 2 ? 3 : slash);
}

// One deletion's walk: what it could not delete, and whether each of those may be left to
// the restart by its path.
class TreeWalk {
 public:
  explicit TreeWalk(const std::function<void(const DualString&)>& progress) : progress_(progress) {}

  struct Leftover {
    DualString path;
    bool holds;  // no other account can change a folder on its path
  };

  // Deletes everything below `folder` (at `path`); `holds` tells that no other account can
  // change a folder from the drive's root down to it. False when some folder could not be
  // listed, so that what it holds is unknown.
  bool deleteBelow(platform::OpenFolder& folder, const DualString& path, bool holds) {
    progress_(path);
    std::vector<platform::DirectoryEntry> entries;
    const bool listed = folder.list([&](const platform::DirectoryEntry& entry) {
      entries.push_back(entry);
      return true;
    });
    bool known = listed;
    const DualString prefix = path + DualString(u"\\");
    for (const platform::DirectoryEntry& entry : entries) {
      // Names from a listing hold no separator; only "." and ".." are left out of it, so
      // ".cache" and the like go too.
      const DualString child = prefix + entry.name;
      if (entry.isReparsePoint || !entry.isDirectory) {
        // A link is removed as a link: what it points to is not ours.
        remove(folder, entry.name, child, holds, !entry.isReparsePoint);
        continue;
      }
      std::unique_ptr<platform::OpenFolder> sub;
      const platform::FileResult opened = folder.openFolder(entry.name, &sub);
      if (!opened) {
        // Swapped for a link or a file since the listing: it goes as what it is now.
        if (opened.code() == kStoppedOnLink || opened.code() == kDirectoryInvalid) {
          remove(folder, entry.name, child, holds, false);
        } else if (opened.code() != kFileNotFound) {
          left_.push_back({child, holds});
          known = false;
        }
        continue;
      }
      platform::Security security;
      const bool subHolds = holds && sub->security(&security) && security.holdsItsEntries();
      known = deleteBelow(*sub, child, subHolds) && known;
      if (!sub->deleteSelf()) left_.push_back({child, holds});
    }
    return known;
  }

  std::vector<Leftover>& left() { return left_; }

 private:
  void remove(platform::OpenFolder& folder, const DualString& name, const DualString& path,
              bool holds, bool isFile) {
    if (folder.deleteEntry(name)) {
      if (isFile) progress_(path);
    } else {
      left_.push_back({path, holds});
    }
  }

  const std::function<void(const DualString&)>& progress_;
  std::vector<Leftover> left_;
};

void addFolder(std::vector<DualString>& folders, const DualString& folder) {
  if (folder.isEmpty()) return;
  folders.push_back(normalizePath(folder));
  const DualString resolved = platform::files().resolvedPath(folder);
  if (!resolved.isEmpty()) folders.push_back(normalizePath(resolved));
}

bool isAtOrBelow(const DualString& path, const DualString& folder) {
  return !folder.isEmpty() &&
         (path.toUpperAscii() == folder.toUpperAscii() || isPathBelow(path, folder));
}

// A folder that no removal deletes, whatever the caller's rule: see deleteTree.
bool isSystemPlace(const DualString& resolved, const std::vector<DualString>& folders) {
  if (!isCleanFullPath(resolved) || resolved.findLast(u"\\") <= 2) return true;
  if (isAboveProtectedFolder(resolved, folders)) return true;
  platform::Shell& shell = platform::shell();
  platform::FileSystem& files = platform::files();
  for (platform::SpecialFolder system : {platform::SpecialFolder::Windows}) {
    const DualString folder = normalizePath(shell.specialFolder(system));
    if (isAtOrBelow(resolved, folder) ||
        isAtOrBelow(resolved, normalizePath(files.resolvedPath(folder)))) {
      return true;
    }
  }
  // Every user's profile but the own one.
  const DualString profiles = normalizePath(files.resolvedPath(
      shell.specialFolder(platform::SpecialFolder::ProfilesRoot)));
  const DualString own =
      normalizePath(files.resolvedPath(shell.specialFolder(platform::SpecialFolder::Profile)));
  return isAtOrBelow(resolved, profiles) && !isPathBelow(resolved, own);
}

}  // namespace

std::vector<DualString> protectedFolders() {
  using platform::SpecialFolder;
  std::vector<DualString> folders;
  for (SpecialFolder folder :
       {SpecialFolder::Windows, SpecialFolder::ProgramFiles, SpecialFolder::ProgramFilesX86,
        SpecialFolder::ProgramFiles64, SpecialFolder::Profile, SpecialFolder::ProfilesRoot,
        SpecialFolder::LocalAppData, SpecialFolder::RoamingAppData, SpecialFolder::CommonAppData,
        SpecialFolder::Programs, SpecialFolder::CommonPrograms}) {
    addFolder(folders, platform::shell().specialFolder(folder));
  }
  addFolder(folders, platform::files().temporaryFolder());
  return folders;
}

bool isAboveProtectedFolder(const DualString& path, const std::vector<DualString>& folders) {
  DualString above = normalizePath(path).toUpperAscii();
  if (above.isEmpty()) return false;
  if (above.wide()[above.length() - 1] != u'\\') above.appendChar(u'\\');
  for (const DualString& folder : folders) {
    const DualString inside = folder.toUpperAscii() + DualString(u"\\");
    if (inside.length() >= above.length() && inside.left(above.length()) == above) return true;
  }
  return false;
}

DeletionOutcome deleteTree(const DualString& path, const PlaceRule& mayDelete,
                           const std::function<void(const DualString&)>& progress,
                           std::vector<DualString>* left) {
  if (left != nullptr) left->clear();
  if (!isCleanFullPath(path) || path.findLast(u"\\") <= 2) return DeletionOutcome::kFailed;
  const std::vector<DualString> folders = protectedFolders();
  if (isAboveProtectedFolder(path, folders)) return DeletionOutcome::kFailed;
  platform::FileSystem& files = platform::files();

  TreeWalk walk(progress);
  bool known = true;
  std::unique_ptr<platform::OpenFolder> root;
  const platform::FileResult opened = files.openFolder(path, &root);
  if (!opened && (opened.code() == kFileNotFound || opened.code() == kPathNotFound)) {
    return DeletionOutcome::kDeleted;  // nothing there
  }
  if (!opened && opened.code() == kStoppedOnLink) {
    // The folder itself is a link: the link goes, from the folder that holds it. That folder
    // is held open first and judged by where it is, so that the check and the deletion meet
    // the same folder; what is left is named by the path the check was made on.
    const DualString name = path.mid(path.findLast(u"\\") + 1);
    std::unique_ptr<platform::OpenFolder> holder;
    if (!files.openFolder(parentOf(path), &holder)) return DeletionOutcome::kFailed;
    DualString above = normalizePath(holder->finalPath());
    if (above.isEmpty()) above = normalizePath(files.resolvedPath(parentOf(path)));  // Windows XP
    const DualString resolved = pathJoin(above, name);
    if (above.isEmpty() || isSystemPlace(resolved, folders) || !mayDelete(resolved)) {
      return DeletionOutcome::kFailed;
    }
    progress(path);
    if (!holder->deleteEntry(name)) walk.left().push_back({resolved, pathHoldsItsPlace(resolved)});
  } else if (!opened) {
    return DeletionOutcome::kFailed;
  } else {
    DualString resolved = normalizePath(root->finalPath());
    if (resolved.isEmpty()) resolved = normalizePath(files.resolvedPath(path));  // Windows XP
    if (resolved.isEmpty() || isSystemPlace(resolved, folders) || !mayDelete(resolved)) {
      return DeletionOutcome::kFailed;
    }
    const bool aboveHolds = pathHoldsItsPlace(resolved);
    platform::Security security;
    const bool holds = aboveHolds && root->security(&security) && security.holdsItsEntries();
    // What is left is named by the path the checks were made on.
    known = walk.deleteBelow(*root, resolved, holds);
    if (!root->deleteSelf()) walk.left().push_back({resolved, aboveHolds});
  }
  if (walk.left().empty()) return DeletionOutcome::kDeleted;
  // Scheduled even when some folder could not be listed: whatever can go at restart goes.
  bool scheduled = true;
  for (const TreeWalk::Leftover& entry : walk.left()) {
    const bool later = entry.holds && files.deleteAtRestart(entry.path);
    if (!later && left != nullptr) left->push_back(entry.path);
    scheduled = later && scheduled;
  }
  return known && scheduled ? DeletionOutcome::kAtRestart : DeletionOutcome::kFailed;
}
