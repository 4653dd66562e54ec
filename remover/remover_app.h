#pragma once

#include "core/dual_string.h"

// The uninstaller program. Started by the user, the launcher or the Windows list of programs
// (the launch stage), it copies itself to a fixed file in the temporary folder, restarts that
// copy with the id of the installed title whose folder it was started from, and ends, so that
// nothing keeps that folder in use. The copy (the working stage) owns the uninstaller's mutex
// and shows the list of titles, or the one title its argument names.
class RemoverApp {
 public:
  // Ends the process in the launch stage (exit code 0, or 1 when the copy cannot be written);
  // in the working stage returns false once the dialog has ended.
  bool InitInstance();

  // The dialog template for the working stage's arguments, and the title id it names.
  static int chooseTemplate(const DualString& arguments, DualString* titleId);
  // The id of the installed title whose install folder holds the program, or empty; when
  // several share the folder, the last in catalogue order.
  static DualString titleStartedFrom(const DualString& programPath);

 private:
  void runLaunchStage(const DualString& ownPath, const DualString& copyPath);
  void runWorkingStage();
};
