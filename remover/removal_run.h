#pragma once

#include "core/dual_string.h"
#include "core/ptr_list.h"

class AppInfo;

// The parts of a removal run that need no window.

// What the user confirms before a run deletes anything: a section per non-empty list of
// folders, the closing sentence, the warning about other users' data when per-user folders
// are deleted, and the question; every line ends with CR LF.
DualString confirmationText(const PtrList<DualString>& programDirs,
                            const PtrList<DualString>& startMenuDirs,
                            const PtrList<DualString>& userDirs, const DualString& userName);

// The title's per-user data folder when it exists; else empty.
DualString perUserDirectory(const AppInfo& title);

// Deletes the title's entry in the Windows list of programs (the key goes with its last value),
// then its own settings and its place in the pack's list. The result of the latter.
bool removeUninstallEntry(AppInfo& title);
