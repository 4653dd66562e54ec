#pragma once

#include <functional>
#include <vector>

#include "core/dual_string.h"

// Deleting a title's folders with administrator rights. The folders come from records that
// another account may have changed, and lie where other accounts may change things while the
// deletion goes on: a path is checked once the folder is held open, and from then on nothing
// below it is reached by its path again.

// What a deletion left behind.
enum class DeletionOutcome {
  kDeleted,    // nothing
  kAtRestart,  // what is left (files in use) goes when Windows next starts
  kFailed,     // refused, or something is left that could not be scheduled either
};

// The caller's rule for what it deletes: given the folder's path as the system resolves it
// once the folder is held open (every link and short name followed), true when it is the
// folder the caller means (a title's own folder, its per-user folder, ...).
using PlaceRule = std::function<bool(const DualString& resolved)>;

// Deletes a folder and everything below it. Refuses (kFailed, nothing touched):
// - a path that is not plain (isCleanFullPath: no "..", trailing dots, streams, other forms),
//   a drive root or a folder right below one;
// - a folder that is, or lies above, one of the system's own folders (protectedFolders), by
//   its text or as it resolves; one inside the Windows folder; one inside the folder of all
//   profiles but outside the user's own profile;
// - a folder whose resolved path `mayDelete` refuses.
// The folder is held by its handle from the check on: its entries are listed through it,
// opened relative to it without following a link, and each is deleted through a handle of its
// own, and so on down. A link (junction, symbolic link, mount point) met anywhere, at any time,
// is removed as a link and its target left alone. A file or folder that cannot be removed (a
// file in use) is passed over; after the walk each is scheduled for deletion at restart,
// deepest first and every folder after its contents, but only where no other account can
// rename or replace a folder on its path before then: the rest is left and goes to `left`
// (when given). A folder that cannot be listed counts as left. `progress` gets each folder's
// path before its listing starts and the full path of each deleted file.
DeletionOutcome deleteTree(const DualString& path, const PlaceRule& mayDelete,
                           const std::function<void(const DualString&)>& progress,
                           std::vector<DualString>* left = nullptr);

// The folders no removal may delete or lie above: the Windows folder, the Program Files
// folders, the user's profile and the folder of all profiles, the application-data roots,
// both Programs folders of the Start menu and the temporary folder; each as the system names
// it and as its links resolve.
std::vector<DualString> protectedFolders();

// True when the path is one of the folders, or a folder above one (ASCII case ignored).
bool isAboveProtectedFolder(const DualString& path, const std::vector<DualString>& folders);
