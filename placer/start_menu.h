#pragma once

#include "core/dual_string.h"

class AppInfo;

// A title's Start-menu folder and its two shortcuts: where they lie and what they start. The
// registration makes them by this description and the check of an installed title looks for
// them by it, so the two cannot drift apart.

// One shortcut: the link file and the command it starts.
struct TitleShortcut {
  DualString link;       // the .lnk file
  DualString target;     // the program it starts
  DualString arguments;  // what the program gets on its command line
};

struct TitleStartMenu {
  DualString folder;        // <Programs>\ほしかげ堂スペシャルパック\<display name>
  TitleShortcut start;      // the title's program, without arguments
  TitleShortcut uninstall;  // the title's uninstaller copy, with the title's record id
};

// The Start menu of a title whose program is programPath and whose uninstaller copy is
// removerPath, below the all-users Programs folder commonProgramsPath (which must not be
// empty: without one a title gets no shortcuts).
TitleStartMenu titleStartMenu(const AppInfo& title, const DualString& commonProgramsPath,
                              const DualString& programPath, const DualString& removerPath);
