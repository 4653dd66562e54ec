#pragma once

#include "core/dual_string.h"
#include "core/exit_codes.h"
#include "core/run_switches.h"

class RunLog;

// The installer without a window (/silent): the same source search, checks, run and rollback
// as the window's, with the safe answer to every question: an existing title folder, too
// little space or a missing disc is not installed into, and the run ends there. `firstArgument`
// is the source argument as the launcher passes it.
ExitCode installUnattended(const DualString& firstArgument, const RunSwitches& switches,
                           RunLog& log);
