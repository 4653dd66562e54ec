#pragma once

#include <cstdint>
#include <vector>

#include "core/dual_string.h"

namespace platform {

// The running program: how it was started and how it ends.
class Process {
 public:
  virtual ~Process() = default;

  // Ends the process at once with the exit code; nothing after it runs.
  [[noreturn]] virtual void exit(int code) = 0;

  // Full path of the running executable.
  virtual DualString modulePath() = 0;

  // The command-line text that follows the program name (leading blanks removed).
  virtual DualString commandLineArguments() = 0;

  // Starts a program from a whole command line (the program's path first), in the normal
  // show state, without waiting for it, in workingDirectory (empty: this program's own).
  // True when it started.
  virtual bool start(const DualString& commandLine,
                     const DualString& workingDirectory = DualString(u"")) = 0;

  // Starts a program like start() and waits until it ends. True when it started; `exitCode`
  // then gets the code it ended with.
  virtual bool startAndWait(const DualString& commandLine, int* exitCode,
                            const DualString& workingDirectory = DualString(u"")) = 0;

  // The system's own text for an error code (FormatMessageW), without the trailing line end;
  // empty when the system has none.
  virtual DualString errorText(uint32_t code) = 0;

  // The full paths of the program files of the processes running now, in no particular order;
  // a process whose path cannot be read (one of the system's own, say) is left out.
  virtual std::vector<DualString> runningProgramPaths() = 0;
};

}  // namespace platform
