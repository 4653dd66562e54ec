#pragma once

#include <vector>

#include "core/dual_string.h"

class AppInfo;
class RunLog;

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

// Whether `folder` (ending with a backslash) can be the source for `title`: it holds the three
// volume markers and the title's archive (folder mode: sourceArgument and sourceRoot are the
// folder), or it lies on a CD/DVD drive (disc mode: the drive letter and "E:"; the run asks
// for the title's disc).
bool sourceHoldsTitle(const DualString& folder, const AppInfo& title, DualString* sourceArgument,
                      DualString* sourceRoot);

// The source of a run started without one: the title's entry's "Modify" starts the installer
// copy in the pack's own folder, which holds no data. The source is the folder the uninstall
// entry below HKLM records (InstallSource) for the first of `titles` that has one, when it can
// still be the source for that title (sourceHoldsTitle). Never a path from HKCU or from a
// file: any program of the user could have put it there for an administrator's run to read.
// Nor a folder another account can change (a download folder in a user's profile, where the
// user's own programs may have replaced the archives or the programs the run copies into the
// pack's folder): nobody chose it for this run, so it is asked for instead, as a disc is. A
// disc drive recorded counts as it is. Anything but kFound: `recorded` names what was recorded
// (maybe empty), and the caller asks for the source or, unattended, ends with "no source data".
enum class RecordedSource {
  kFound,         // sourceArgument and sourceRoot set
  kNoneRecorded,  // no entry of `titles` records a source
  kUnusable,      // the recorded folder is gone, no plain full path, or holds no archive
  kOpenToOthers,  // the recorded folder or its data folder can be changed by other accounts
};
RecordedSource findRecordedSource(const std::vector<const AppInfo*>& titles,
                                  DualString* sourceArgument, DualString* sourceRoot,
                                  DualString* recorded);

// Why a recorded source was not taken, for the log.
const char16_t* recordedSourceProblem(RecordedSource result);

// How an unattended run decides its source: from the first word when the command line gave
// one (`sourceGiven`), else from the entry's record of `titles`. False with the reason logged
// when there is none.
bool findUnattendedSource(bool sourceGiven, const DualString& firstArgument,
                          const std::vector<const AppInfo*>& titles, DualString* sourceRoot,
                          RunLog& log);
