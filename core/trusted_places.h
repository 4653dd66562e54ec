#pragma once

#include "core/dual_string.h"

// Whether a place stays what it is while the elevated programs are not looking: the test for
// a path that is used again later (a program an uninstall entry starts, a file deleted at the
// next restart), when another account may have been at work in between.

// True when no account but the administrators and the system can rename, replace or remove
// a folder from the drive's root down to the one that holds `path`, nor take `path` itself
// away from that folder; no folder on the way is a link.
bool pathHoldsItsPlace(const DualString& path);

// pathHoldsItsPlace, and the folder itself keeps every other account out: nobody else can put
// anything in it, or change or take away what is there. A program an administrator starts
// later may lie in such a folder.
bool folderKeepsOthersOut(const DualString& folder);
