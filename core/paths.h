#pragma once

#include "core/dual_string.h"

// Windows path text, cleaned and joined the same way everywhere in the pack.

// Slashes become backslashes and runs of backslashes one, except that a leading pair (a
// network path) stays a pair; a trailing backslash goes unless it follows a drive colon
// (C:\ stays). Every character of the path is kept, whatever the code page holds.
DualString normalizePath(const DualString& path);

// normalizePath of a, a backslash and b.
DualString pathJoin(const DualString& a, const DualString& b);
