#pragma once

#include "core/run_log.h"

// The per-user step of a per-machine install. A title whose settings live in each account's
// hive is installed once for the machine, and its install keeps the settings it wrote in the
// machine's record (AppBase::machineRecord); each account then gets its own copy from there:
// at sign-in, through the component the pack keeps in Windows' Active Setup, and whenever the
// account's launcher starts or sees the titles' state change.
//
// It reads only the machine's record and writes only the current account's hive:
// - a title installed on the machine: each setting the account lacks or holds otherwise is
//   written; settings that agree are left as they are;
// - a title removed: when the account's copy is the pack's (its marker setting is the one the
//   removed install recorded), the settings the templates name go; the account's saved games
//   and every value the title's own program wrote stay.
// A title whose record is damaged, whose folder is gone or whose settings cannot all be written
// is left as it was (a write that failed midway is taken back) and logged. It never asks and
// never shows anything. The system account keeps no copy: there it does nothing.
namespace account_copy {

// Brings the current account's copies in line with the machine; returns how many titles
// it changed. Each change and each title left alone for a fault goes to the log.
int bringUpToDate(RunLog& log);

}  // namespace account_copy
