/*
 * Maps an exit code to a fixed English phrase, a string literal that the caller must not free.
 */
#include "core/exit_codes.h"

const char* exitCodeName(ExitCode code) {
  // There is no default label, so a compiler that warns about unhandled enumerators points out a
  // new code without a phrase; a number outside the enum ends at "unknown".
  switch (code) {
    case ExitCode::kSuccess:
      return "success";
    case ExitCode::kTitleFailed:
      return "title failed";
    case ExitCode::kRefused:
      return "refused before any change";
    case ExitCode::kProgramRunning:
      return "another program of the pack is running";
    case ExitCode::kNoSourceData:
      return "no source data";
    case ExitCode::kStopped:
      return "stopped";
    case ExitCode::kRestartNeeded:
      return "a restart completes the removal";
    case ExitCode::kWhole:
      return "whole";
    case ExitCode::kFaultsFound:
      return "faults found";
    case ExitCode::kRepaired:
      return "repaired";
    case ExitCode::kRepairFailed:
      return "repair failed";
    case ExitCode::kProgramRefused:
      return "a program is not the one this release shipped";
  }
  return "unknown";
}
