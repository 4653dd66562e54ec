#pragma once

#include "platform/process.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {

class Win32Process : public Process {
 public:
  [[noreturn]] void exit(int code) override;
  DualString modulePath() override;
  DualString commandLineArguments() override;
  bool start(const DualString& commandLine,
             const DualString& workingDirectory = DualString(u"")) override;
  bool startAndWait(const DualString& commandLine, int* exitCode,
                    const DualString& workingDirectory = DualString(u"")) override;
  DualString errorText(uint32_t code) override;
  // From the system's process list; each path as the system gives it where it can (Windows
  // Vista on), else from the process's list of modules (Windows XP).
  std::vector<DualString> runningProgramPaths() override;
};

// A process's program path from its list of modules, whose first is the program: the way
// Windows XP, which cannot ask for the path itself, finds it; empty when the list cannot be
// read. Exposed so that the Windows tests can check it where the newer call exists.
DualString programPathFromModuleList(DWORD processId);

// The text after the program name in a command line, by the rules the C run time uses for
// argv[0]: a quoted name ends at the closing quote, an unquoted one at the first blank.
DualString argumentsAfterProgramName(const DualString& commandLine);

}  // namespace platform::win32
