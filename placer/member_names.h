#pragma once

#include "archive/zip_file.h"
#include "core/dual_string.h"

// The one check of an archive's member names before any of them becomes a path below the
// install directory. A name comes from the archive, so it is outside input until it passed.
//
// `name` is the member's name with its forward slashes already turned into backslashes; a
// directory member ends with one backslash. Refused: an absolute name (a leading backslash,
// a UNC name, a drive such as C:), a ".." or "." component, a ":" anywhere (a drive or a file
// stream), a device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with or without an
// extension), a component that ends in a dot or a blank, a control character or one of
// < > " | ? *, and the empty name (a member the run could not name).
bool isSafeMemberName(const DualString& name);

// Whether the run can name the member and place it: its name's bytes are UTF-8 and the name,
// its slashes turned into backslashes, is safe. A member that fails fails its whole title:
// none is ever skipped.
bool isPlaceableMember(const exlib::ZipFile::Entry& entry);

// Whether the system's file calls take a path: a file's at most 259 units (MAX_PATH less its
// end), a folder's, and the folder part of a file's, at most 247 (a folder must leave room for
// a short file name).
bool fitsPathLimits(const DualString& path, bool isFolder);
