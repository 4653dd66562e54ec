#pragma once

#include "core/ptr_list.h"

class AppInfo;

// Before a run deletes anything: while the program of a title to remove is running (its file
// is in use), asks the user to close it. "再試行" looks again; "続行" (or closing the question)
// goes on, and what is still in use is deleted when Windows restarts.
void askToCloseRunningTitles(const PtrList<AppInfo>& titles);
