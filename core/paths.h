#pragma once

#include "core/dual_string.h"

// Windows path text, cleaned and joined the same way everywhere in the pack.

// Slashes become backslashes and runs of backslashes one, except that a leading pair (a
// network path) stays a pair; a trailing backslash goes unless it follows a drive colon
// (C:\ stays). Every character of the path is kept, whatever the code page holds.
DualString normalizePath(const DualString& path);

// normalizePath of a, a backslash and b.
DualString pathJoin(const DualString& a, const DualString& b);

// A full path on a drive ("X:\" and names) holding nothing that the system would clean or read
// otherwise: no "." or ".." part, no empty part, no name ending in a dot or a blank, no colon
// after the drive (a stream of a file), no slash, wildcard or control character. The paths the
// pack records are all of this form; a path read from where another account may write is
// used only when it is.
bool isCleanFullPath(const DualString& path);

// True when `path` lies below `folder` (not `folder` itself), ASCII case ignored.
bool isPathBelow(const DualString& path, const DualString& folder);
