#pragma once

#include <functional>
#include <vector>

#include "core/dual_string.h"

// Deleting a title's folders with administrator rights. The folders come from settings that
// any program of the user can change, so a path is checked before anything below it goes.

// What a deletion left behind.
enum class DeletionOutcome {
  kDeleted,    // nothing
  kAtRestart,  // what is left (files in use) goes when Windows next starts
  kFailed,     // refused, or something is left that could not be scheduled either
};

// Deletes a folder and everything below it. Refuses (kFailed, nothing touched):
// - a path without a backslash before its last one (a drive root or a folder right below one);
// - a path that is, or lies above, one of the system's own folders (protectedFolders), by its
//   text or by where its links lead.
// Never enters a link (junction, symbolic link, mount point): the link itself is removed and
// its target left alone. A file or folder that cannot be removed gets its attributes cleared
// and one more try; one that still cannot (a file in use) is passed over, and after the walk
// each such entry is scheduled for deletion at restart, deepest first and every folder after
// its contents. A folder that cannot be listed counts as left (kFailed unless it can be
// removed). `progress` gets each folder's path before its listing starts and the full path of
// each deleted file.
DeletionOutcome deleteTree(const DualString& path,
                           const std::function<void(const DualString&)>& progress);

// The folders no removal may delete or lie above: the Windows folder, the Program Files
// folders, the user's profile and the folder of all profiles, the application-data roots,
// both Programs folders of the Start menu and the temporary folder; each as the system names
// it and as its links resolve.
std::vector<DualString> protectedFolders();

// True when the path is one of the folders, or a folder above one (ASCII case ignored).
bool isAboveProtectedFolder(const DualString& path, const std::vector<DualString>& folders);
