#pragma once

#include "core/dual_string.h"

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
