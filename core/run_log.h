#pragma once

#include <cstdint>
#include <memory>

#include "core/dual_string.h"
#include "core/exit_codes.h"
#include "platform/file_system.h"

// The log of an install or removal run (/log=FILE): UTF-8 lines, each written through to the
// disk as it happens, so a run that is killed leaves its log up to that moment. A line holds,
// separated by tabs: the local time, the title (or "-"), the step, the path, and for a system
// failure "error N: " and the system's text for N. Without an open file nothing is written.
class RunLog {
 public:
  RunLog();
  ~RunLog();

  // Creates or empties the file. False when it cannot be written (the run then logs nothing),
  // and when the path names a link, a folder, a device or a file with a second name (a hard
  // link): the log then writes into nothing but a file of its own.
  bool open(const DualString& path);
  bool isOpen() const { return file_ != nullptr; }

  // One line; `detail` (may be empty) follows the path.
  void line(const DualString& title, const char* step, const DualString& path,
            const DualString& detail = DualString(u""));
  // A failed system call: its step, path, code and the system's text for the code.
  void failure(const DualString& title, const platform::FileResult& failed);
  // A message dialog shown (or, unattended, answered without showing), and the answer.
  void message(const DualString& title, int templateId, const char* name, const char* answer);
  void outcome(ExitCode code);

 private:
  std::unique_ptr<platform::OpenFile> file_;
};
