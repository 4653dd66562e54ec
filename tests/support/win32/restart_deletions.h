#pragma once

#include <string>
#include <vector>

// The system's own list of what to delete when Windows next starts (PendingFileRenameOperations
// of the session manager), as the Windows tests read it back and clean it up.
namespace test_driver {

// The paths the list deletes (the operations without a new name), in their order, as DOS
// paths ("C:\..."): "\??\" taken off.
std::vector<std::wstring> deletionsAtRestart();

// Takes every operation on a path at or below `folder` out of the list: a test's files are no
// one's to delete when the machine next starts.
void forgetDeletionsAtRestartBelow(const std::wstring& folder);

}  // namespace test_driver
