#pragma once

#include <memory>
#include <vector>

#include "core/dual_string.h"
#include "platform/file_system.h"

// An append-only list of text records in one file, each written through and flushed before
// append returns, so that what a killed process or a power loss leaves can be read at the next
// start. A record is one line of UTF-8; a last line without its line end was cut off while it
// was written and does not count.
class DurableLog {
 public:
  // Starts a new log at path (dropping whatever the file held) with its first record. The
  // folder must exist.
  platform::FileResult start(const DualString& path, const DualString& firstRecord);
  // Opens the log at path to add records after its last complete one (a cut-off last line is
  // dropped); fails when there is no log there.
  platform::FileResult reopen(const DualString& path);
  bool isOpen() const { return file_ != nullptr; }
  platform::FileResult append(const DualString& record);
  // Closes the log and deletes its file; a log never started is nothing to delete. After a
  // failed deletion a later call tries again.
  platform::FileResult discard();

  // The complete records of the log at path; false when there is no log there or it cannot be
  // read.
  static bool read(const DualString& path, std::vector<DualString>* records);
  // A record of one kind: the kind's letter, then a tab and the text when there is one.
  static DualString record(char16_t kind, const DualString& text);

 private:
  std::unique_ptr<platform::OpenFile> file_;
  DualString path_;
};
