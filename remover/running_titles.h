#pragma once

#include <vector>

#include "core/dual_string.h"
#include "core/ptr_list.h"

class AppInfo;

// The programs that run from the install folders of the titles about to be removed: the full
// path of every running process whose program file lies in one of those folders, at any depth,
// in the order the system lists them. The pack's own uninstaller in a title's folder does not
// count: it is the launch stage of this very removal, which may wait there for its copy.
// A title is running while one of them runs, and then nothing of it may be deleted: the
// removal asks the user to close them ("再試行" looks again) or removes nothing.
std::vector<DualString> programsRunningFrom(const PtrList<AppInfo>& titles);
