#pragma once

#include "core/ptr_list.h"

class AppInfo;

// Whether the program of one of the titles is running: its file cannot be opened for deletion.
// Before a run deletes anything the user is asked to close it ("再試行" looks again; "続行", or
// closing the question, goes on, and what is still in use is deleted when Windows restarts).
bool anyTitleRunning(const PtrList<AppInfo>& titles);
