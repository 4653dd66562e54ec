#pragma once

#include "platform/win32/windows_api.h"

namespace platform::win32 {

// Limits where the process looks for DLLs it loads by name to the system folder, so that a
// DLL put beside the program or in the current folder (the user's temporary folder, for the
// uninstaller's working copy) is never loaded. Each program calls it first thing.
void restrictDllSearchToSystemFolder();

// Loads a DLL of the system (`name` without a folder, "userenv.dll") from the system folder
// only, whatever lies beside the program: with LOAD_LIBRARY_SEARCH_SYSTEM32 where the system
// has it, else by its full path in the system folder (its own imports then looked for there
// first too). A DLL the system keeps only as a side-by-side assembly (GDI+ on Windows XP) is
// loaded by name when the activation context redirects that name to the assembly. Null when
// none of these finds it. The programs import by name only the DLLs Windows always loads from
// its own folder (tools/xp_imports.py checks it); every other DLL comes through here.
HMODULE loadSystemLibrary(const wchar_t* name);

}  // namespace platform::win32
