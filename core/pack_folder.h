#pragma once

#include <memory>

#include "core/dual_string.h"
#include "platform/file_system.h"

class RunLog;

// The pack's own folder in the all-users application data: the install and removal journals,
// the uninstaller's working copy, and each title's uninstaller copy (which its entry and
// shortcut start) and installer copy (which its entry's "Modify" starts). The installer and
// the uninstaller run with administrator rights, and any user may make a folder in the
// all-users application data, or a link there, before the pack's first install; so nothing in
// this folder is trusted until the folder itself is, at every open: not a link, owned by the
// administrators or the system, and no other account may add, change or remove anything in
// it. A folder that fails is set aside unread under a name of its own (and a link removed as
// a link), and a new folder is made with its protection from the creating call on.
namespace pack_folder {

// The folder's path; empty when the system cannot tell the all-users folder.
DualString location();

// The sub-folder that holds the uninstaller copy of a title installed where other accounts
// may change things, which its uninstall entry and shortcut start instead of the copy in its
// own folder; empty when the system cannot tell the all-users folder.
DualString uninstallerFolder(const DualString& recordId);
// The uninstaller copy in that folder; empty likewise.
DualString uninstallerCopy(const DualString& recordId);
// The installer copy in that folder, which the title's entry starts to repair it ("Modify");
// empty likewise.
DualString installerCopy(const DualString& recordId);

// Opens the folder; with `create`, makes it when it is missing or was set aside. Fails with
// kFileNotFound when there is none and none is to be made. What was set aside is logged.
platform::FileResult open(bool create, RunLog* log, std::shared_ptr<platform::OpenFolder>* folder);

// Sets the entry `name` of the open pack folder aside under a new name beside it, unread, and
// logs it: a journal that is no plain file, or cannot be read as one.
void setAside(platform::OpenFolder& folder, const DualString& name, RunLog* log);

}  // namespace pack_folder
