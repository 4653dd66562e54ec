#pragma once

#include <memory>

#include "platform/file_system.h"
#include "platform/win32/windows_api.h"

// Folders held by handle on Windows: every entry opened relative to its folder's handle, never
// following a link (the native calls of ntdll, which Windows XP has too, looked up at run
// time), and who may change a file or folder as its security descriptor says.
namespace platform::win32 {

// Opens the folder at path, the last part not followed when it is a link.
FileResult openFolderAt(const DualString& path, std::unique_ptr<OpenFolder>* folder);

// Who may change the file or folder at path (a link's own rights); false when it cannot be
// opened or its rights cannot be read.
bool securityAt(const DualString& path, Security* security, bool* isLink);

// Who may change what the handle holds, from its owner and the entries of its access list.
bool securityOf(HANDLE handle, bool isFolder, Security* security);

// The protected descriptor of the pack's folders: administrators and the system change them,
// users read and run, each inherited by what is made below; owned by the administrators
// when `withOwner`. Freed with LocalFree; null when it cannot be made.
PSECURITY_DESCRIPTOR protectedDescriptor(bool withOwner);

// The path of an open file or folder as the system resolves it, without the "\\?\" form (a
// share as "\\server\..."); empty where the system cannot tell (Windows XP).
DualString finalPathOf(HANDLE handle);

// An open file of ours around a handle (closed with it), for `path`.
std::unique_ptr<OpenFile> openFileOf(HANDLE handle, const DualString& path);

}  // namespace platform::win32
