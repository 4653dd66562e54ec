#pragma once

#include <vector>

#include "core/dual_string.h"

class RunLog;

// At the uninstaller's start: finishes the removal a cut-off run left in its journal. For each
// title not done, the recorded folders that are still the title's own (its install folder as
// its records say, its Start-menu folder, its per-user folder) are deleted as a run deletes
// them, then the pack's Start-menu folder when empty, then the title's registry data; then the
// journal goes, last, so that a start cut off does the rest. True when a removal was finished,
// so that the caller can say so; `left` gets what stayed (folders or files that could not be
// deleted, a title's uninstall key whose entries could not be), each also logged.
bool finishInterruptedRemoval(RunLog& log, std::vector<DualString>* left = nullptr);
