#pragma once

#include <cstdint>
#include <vector>

#include "core/dual_string.h"
#include "core/registry_values.h"

class AppInfo;

// A title's entry in Windows' list of installed programs: the key uninstallKeyPath of the
// title below HKLM (the 32-bit view), written by the installer and removed by the installer's
// rollback and by the uninstaller. Both sides go through this one list of values, so the key
// never outlives its title.
namespace uninstall_entry {

// What the entry says of one installed title.
struct Details {
  DualString titleDirectory;  // the title's folder: InstallLocation
  DualString removerPath;     // the title's copy of the uninstaller: UninstallString
  DualString programPath;     // the title's program, whose icon the list shows: DisplayIcon
  DualString installDate;     // yyyymmdd: InstallDate
  DualString placerPath;      // the title's copy of the installer, which repairs it: ModifyPath
  DualString installSource;   // the folder the install took its data from: InstallSource
};

// Every value the entry of this build holds, in the order it writes them. The install date
// and the source are not exact (a check takes any date, and a check or repair may run from
// another copy of the pack).
std::vector<RegistryValue> values(const AppInfo& title, const Details& details);

// Creates the key and writes every value; false when the key or any value could not be
// written (a half-written entry is the caller's to remove).
bool write(const AppInfo& title, const Details& details);

// The title's folder as the entry records it (InstallLocation); empty when there is none.
DualString titleDirectory(const AppInfo& title);

// The folder the title was installed from as the entry records it (InstallSource); empty when
// there is none. Only administrators write below HKLM: a repair started from the entry may
// take its data from there.
DualString installSource(const AppInfo& title);

// The folder a source root names, as InstallSource records it: with its backslash ("E:" on a
// disc is "E:\"); empty for an empty root (the current folder, which names nothing later).
DualString sourceFolderOf(const DualString& sourceRoot);

// Deletes every value the entry may hold, this build's and earlier builds'; the key goes with
// its last value. A key that also holds values of someone else's stays with those. Absent
// values and keys are skipped. True when none of those values is left.
bool remove(const AppInfo& title);

// Makes the entry durable on the disk (the registry flushed); false when it cannot be.
bool flush(const AppInfo& title);

// The command line Windows runs to uninstall: the path, in double quotes when it holds a
// blank, so that "D:\My Games\..." cannot start D:\My.exe.
DualString commandLineOf(const DualString& program);

// Today's date in the local time zone as yyyymmdd.
DualString today();

// The list's size column counts KiB: the title's bytes rounded up, at most what a DWORD holds.
uint32_t estimatedSizeKiB(uint64_t bytes);

}  // namespace uninstall_entry
