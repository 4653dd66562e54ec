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

// The repair without a window (/repair /silent): each title the pack installed, or each one
// /titles names, in catalogue order, repaired from the source an install would take, or,
// without a source argument (`sourceGiven` false: the entry's "Modify" with /silent), from the
// source the titles' uninstall entry records. Nobody is asked: a data volume that is not there
// is not waited for. Ends with kWhole, kRepaired, kRepairFailed (the failed title as it was
// before), kNoSourceData or kRefused.
ExitCode repairUnattended(bool sourceGiven, const DualString& firstArgument,
                          const RunSwitches& switches, RunLog& log);
