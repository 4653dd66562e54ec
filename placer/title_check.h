#pragma once

#include <cstdint>
#include <vector>

#include "core/dual_string.h"
#include "platform/registry.h"

class AppBase;
class AppInfo;
class RunLog;
struct RunSwitches;

// The check of an installed title: everything its install put in place, looked for and
// compared, with nothing changed. Each member of the title's archive is looked for in the
// title's folder and its file read whole, its length and CRC-32 compared with what the
// archive's central directory lists (nothing is extracted); the uninstaller and installer
// copies are compared with the source's; the two Start-menu shortcuts, the title's settings,
// its uninstall entry and its id in the pack's list are compared with what the install writes
// (the same descriptions the install writes them by). Files in the title folder that are not
// members (saved games, settings the game wrote) are never looked at. The result is data: a
// list of faults, each with its place and cause, that a repair can act on one by one.
namespace title_check {

// What a fault concerns.
enum class Place {
  kMember,          // a member of the archive: a file or folder below the title folder
  kRemover,         // the title's copy of the uninstaller
  kInstaller,       // the title's copy of the installer, which its entry's "Modify" starts
  kShortcut,        // one of the two Start-menu shortcuts
  kSetting,         // a value of the title's own settings
  kUninstallEntry,  // a value of the title's entry in Windows' list of installed programs
  kPackList,        // the title's id in the pack's installed-package list
};

// What is wrong with it.
enum class Cause {
  kMissing,     // not there
  kNotAFile,    // a folder or a link where the install put a file
  kNotAFolder,  // a file or a link where the install made a folder
  kSize,        // the file's length differs
  kCrc32,       // the length is right, the CRC-32 of the bytes is not
  kUnreadable,  // the file or shortcut is there but cannot be read
  kElsewhere,   // the shortcut starts another program, or with other arguments
  kDifferent,   // the registry value has another type or content
};

// One thing that is not as the install left it.
struct Fault {
  Fault(Place where, Cause what) : place(where), cause(what) {}

  Place place;
  Cause cause;
  // The file, folder or shortcut; for the registry places, the key below `root`.
  DualString path;
  platform::RegistryRoot root = platform::RegistryRoot::LocalMachine;
  // kMember: the member's name in the archive; the registry places: the value's name.
  DualString name;
  int member = -1;                           // kMember: its position in the archive's listing
  uint64_t expectedSize = 0, foundSize = 0;  // kSize
  uint32_t expectedCrc = 0, foundCrc = 0;    // kCrc32
  // kElsewhere: the command (target and arguments); kDifferent: the value, as text.
  DualString expected, found;
  uint32_t errorCode = 0;  // kUnreadable: the system's error code
};

// How far the check of a title came.
enum class Outcome {
  kChecked,            // every part was looked at; `faults` says what is wrong
  kSourceUnreadable,   // the title's archive or the source's uninstaller or installer
                       // cannot be read
  kArchiveDamaged,     // the archive lists no member, or a name the install refuses
  kFolderUnknown,      // no record says where the title was installed
};

// What the check found of one title.
struct TitleReport {
  Outcome outcome = Outcome::kChecked;
  DualString titleDir;        // where the records say the title is installed
  DualString archivePath;     // the archive its members were compared with
  // In the order checked: members, uninstaller, installer, shortcuts, registry.
  std::vector<Fault> faults;
  int filesRead = 0;          // the files read whole
  uint64_t bytesRead = 0;     // and their bytes
};

// Where an install of the title would take its data and put its shortcuts.
struct Sources {
  DualString sourceRoot;          // prefix of every source path ("E:" on a disc)
  DualString commonProgramsPath;  // all-users Start-menu Programs; empty: no shortcuts expected
};

// Whether the pack installed the title, whole or not: its id is in the pack's list, or its
// uninstall entry names a folder. Such a title is checked; one registered by other means is not.
bool isInstalledByPack(const AppInfo& title);

// The titles the pack installed among those /titles names (every one with /titles=all or
// without /titles), in catalogue order, for the check and the repair; a title named that is not
// installed is logged as skipped. False when an id is no title's (logged; `out` still gets the
// others, for the window, which opens all the same).
bool installedTitlesNamed(const RunSwitches& switches, RunLog& log, std::vector<AppInfo*>* out);

// The title's folder as its install recorded it: the uninstall entry's InstallLocation, else the
// folder of the title's program as its settings name it; empty when neither says.
DualString recordedFolder(const AppInfo& title);

// Checks one title against its archive in the source (sourceRoot + "data\" + its archive
// name), whose volume the caller made sure is there. Reads, never writes.
TitleReport check(const AppBase& title, const Sources& sources);

// The fault as a log tells it: the cause, with both sizes, both CRC-32s, both values or the
// system's error code.
DualString describe(const Fault& fault);
// The fault's path as a log names it: a registry place with its root and value name.
DualString placeText(const Fault& fault);

}  // namespace title_check
