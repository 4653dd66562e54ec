#pragma once

#include <cstdint>
#include <vector>

#include "core/dual_string.h"
#include "core/exit_codes.h"
#include "core/ptr_list.h"
#include "core/run_switches.h"
#include "platform/file_system.h"

class RunLog;

// The uninstaller program. Started by the user, the launcher or the Windows list of programs
// (the launch stage), it copies itself to a fixed file in the temporary folder, restarts that
// copy with the id of the installed title whose folder it was started from, and ends, so that
// nothing keeps that folder in use. The copy (the working stage) owns the uninstaller's mutex
// and shows the list of titles, or the one title its argument names. The unattended switches
// after the title id go to the copy as they came; with /silent the launch stage waits for the
// copy and ends with its exit code, and the copy removes without any window.
class RemoverApp {
 public:
  // Ends the process in the launch stage (exit code 0, or 1 when the copy cannot be written;
  // with /silent the copy's code); in the working stage returns false once the dialog has
  // ended, or ends the process with the run's code.
  bool InitInstance();

  // The dialog template for the working stage's arguments, and the title id it names.
  static int chooseTemplate(const DualString& arguments, DualString* titleId);
  // The id of the installed title whose install folder holds the program, or empty; when
  // several share the folder, the last in catalogue order.
  static DualString titleStartedFrom(const DualString& programPath);

 private:
  void runLaunchStage(const DualString& ownPath, const DualString& copyPath);
  // Writes the working copy `name` of `program` into the pack's folder, flushed.
  static platform::FileResult writeWorkingCopy(platform::OpenFolder& folder,
                                               const DualString& name,
                                               const std::vector<uint8_t>& program);
  void runWorkingStage();

  PtrList<DualString> words;      // the command line's words
  int firstSwitch = 0;            // index of the first switch in words
  RunSwitches switches;
};

// The uninstaller's unattended removal: the titles of /titles (all installed ones by default,
// or the one `titleId` names), each with the first installed title that needs it, as the
// window's ticks would add it; per-user folders with /peruser.
ExitCode removeUnattended(const DualString& titleId, const RunSwitches& switches, RunLog& log);
