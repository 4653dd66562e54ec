#pragma once

// How the installer and the uninstaller end, with or without a window. Scripts read these, so
// the numbers never change; the README lists them.
enum class ExitCode : int {
  kSuccess = 0,         // every title asked for is installed or removed (or nothing was asked)
  kTitleFailed = 1,     // a title failed (the installer rolled it back); titles before it stay
  kRefused = 2,         // refused before any change: arguments, folder, space, Program Files
  kProgramRunning = 3,  // another of the pack's programs is running
  kNoSourceData = 4,    // the title data (folder, disc or archive volume) are not there
  kStopped = 5,         // stopped by the user, or the session ended
  kRestartNeeded = 6,   // removed, but files in use go only when Windows restarts
  // The installer's check of installed titles (/verify) and its repair:
  kWhole = 7,         // every title checked is whole: each file and registration as installed
  kFaultsFound = 8,   // a title checked has files or registrations missing or different
  kRepaired = 9,      // every fault found was mended
  kRepairFailed = 10, // a repair failed; the title is as it was before the repair began
  // A program the run would copy for later starts with administrator rights is not the one
  // this release shipped (the source's uninstaller or installer, or the uninstaller's own
  // file): refused, nothing of it copied.
  kProgramRefused = 11,
};

inline int exitCodeValue(ExitCode code) { return static_cast<int>(code); }

// A short English name for logs: "success", "title failed", ...
const char* exitCodeName(ExitCode code);
