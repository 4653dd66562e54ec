#pragma once

#include "core/dual_string.h"
#include "remover/tree_deletion.h"

class AppInfo;

// The path helpers only the uninstaller uses.

// True when the path's attributes can be read and include the directory attribute.
bool isDirectory(const DualString& path);

// The normalised path when it is an existing folder; for an existing file (with a backslash
// after its first character), the folder that holds it; otherwise empty.
DualString existingDirectoryOf(const DualString& path);

// 0 when both paths are the same after normalizePath and ASCII upper case, else non-zero.
int samePath(const DualString& a, const DualString& b);

// The title's folder as the installer recorded it (its uninstall entry's InstallLocation, else
// the folder its install-path setting names) when that folder exists, whether or not the
// title's program file is still in it; else empty. Whether it may be deleted is
// deleteTree's to check.
DualString installDirectory(const AppInfo& title);

// Where the launch stage puts its temporary copy: the temporary folder with slashes turned to
// backslashes, surrounding blanks and control characters removed, one backslash after it, the
// copy's file name, all in ASCII upper case. Built on the UTF-16 text only, so a folder name the
// code page cannot hold survives.
DualString temporaryCopyPath(const DualString& temporaryFolder);

// Where each of a title's folders may lie for the uninstaller to delete it, as tree_deletion's
// rule on the folder's resolved path.
// The title's folder: named by the title's id, as the installer names it; below Program Files
// only for a title the installer may put there (whose records are the administrators' own).
PlaceRule titleFolderRule(const AppInfo& title);
// The title's folder of the Start menu: below the pack's folder there (`startMenuRoot`).
PlaceRule startMenuFolderRule(const DualString& startMenuRoot);
// The title's per-user folder: inside the user's own profile, below the folder where titles
// of its brand keep their data.
PlaceRule userFolderRule(const AppInfo& title);
// The folder of the title's uninstaller copy in the pack's own folder.
PlaceRule packCopyFolderRule(const AppInfo& title);
