#pragma once

namespace platform::win32 {

// Limits where the process looks for DLLs it loads by name to the system folder, so that a
// DLL put beside the program or in the current folder (the user's temporary folder, for the
// uninstaller's working copy) is never loaded. Each program calls it first thing.
void restrictDllSearchToSystemFolder();

}  // namespace platform::win32
