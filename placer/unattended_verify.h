#pragma once

#include "core/dual_string.h"
#include "core/exit_codes.h"
#include "core/run_switches.h"

class RunLog;

// The check of installed titles without a window (/verify): each title the pack installed, or
// each one /titles names, in catalogue order, checked against its archive in the source that
// an install would take (the download folder or the disc), every fault logged with its cause.
// Nothing is changed. A data volume that is not there is not waited for, and a source that
// cannot be read ends the run: the titles before it are reported. Without a source on the
// command line (`sourceGiven` false), the source the titles' entries record is taken.
ExitCode verifyUnattended(bool sourceGiven, const DualString& firstArgument,
                          const RunSwitches& switches, RunLog& log);
