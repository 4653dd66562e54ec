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
};

// The text after the program name in a command line, by the rules the C run time uses for
// argv[0]: a quoted name ends at the closing quote, an unquoted one at the first blank.
DualString argumentsAfterProgramName(const DualString& commandLine);

}  // namespace platform::win32
