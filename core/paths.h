#pragma once

#include "core/dual_string.h"

// Windows path text, cleaned and joined the same way everywhere in the pack.

// Slashes become backslashes and runs of backslashes one, except that a leading pair (a
// network path) stays a pair; a trailing backslash goes unless it follows a drive colon
// (C:\ stays). The result is made from the narrow form, so it holds only what the code page can.
DualString normalizePath(const DualString& path);

// normalizePath of a, a backslash and b.
DualString pathJoin(const DualString& a, const DualString& b);
