#pragma once

#include <vector>

#include "core/dual_string.h"
#include "core/ptr_list.h"

// The unattended-mode switches that follow the programs' own first argument:
//   placer.exe <source> /silent [/dir=PATH] [/titles=all|ID,ID...] [/log=FILE]
//   placer.exe <source> /verify [/titles=all|ID,ID...] [/log=FILE]
//   placer.exe <source> /repair [/silent] [/titles=all|ID,ID...] [/log=FILE]
//   remover.exe [<title id>] /silent [/titles=all|ID,...] [/peruser] [/log=FILE]
// Switch names ignore ASCII case; each may be given once. /log also works without /silent;
// the others only with it, but /titles also with /verify, which never shows a window, and with
// /repair, whose window opens with those titles chosen for repair.
struct RunSwitches {
  bool silent = false;
  DualString dir;                  // /dir=PATH; empty when not given
  bool allTitles = true;           // no /titles, or /titles=all
  std::vector<DualString> titles;  // /titles=ID,ID: the ids, lower case, in the order given
  bool perUser = false;            // /peruser (uninstaller)
  bool verify = false;             // /verify (installer): check installed titles, change nothing
  bool repair = false;             // /repair (installer): repair installed titles
  DualString logPath;              // /log=FILE; empty when not given
};

enum class SwitchSet { kInstaller, kUninstaller };

// Parses words[first..]. False on an unknown, repeated or malformed switch (an empty value, a
// value where none belongs, an empty id in the list, a switch that needs /silent without it);
// `problem` then names the word.
bool parseRunSwitches(const PtrList<DualString>& words, int first, SwitchSet set, RunSwitches* out,
                      DualString* problem);

// Whether any word is /silent or /verify (which has no window either): then even a command
// line that does not parse shows nothing.
bool anyWordIsSilent(const PtrList<DualString>& words);
