#pragma once

#include <vector>

#include "core/dual_string.h"

// Where the title data come from: a folder holding all three data volumes, or a CD/DVD drive.

// Whether sourceRoot + markerFile begins with markerText; no system box about an empty drive.
bool volumeMarkerPresent(const DualString& sourceRoot, const DualString& markerFile,
                         const DualString& markerText);

// Decides the source without asking anyone. `firstArgument` is the first command-line word.
// Folder mode when the argument's folder holds the three volume markers; else the argument's
// drive when it is a CD/DVD drive, else the only CD/DVD drive. Sets sourceArgument (the drive
// letter on discs) and sourceRoot ("E:" on a disc) and returns true; returns false when the
// user must choose, with the CD/DVD drive letters found in `cdDrives` (maybe none).
bool findSourceWithoutAsking(const DualString& firstArgument, DualString* sourceArgument,
                             DualString* sourceRoot, std::vector<char16_t>* cdDrives);
