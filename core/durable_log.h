#pragma once

#include <memory>
#include <vector>

#include "core/dual_string.h"
#include "platform/file_system.h"

// An append-only list of text records in one file of a folder held open, each written through
// and flushed before append returns, so that what a killed process or a power loss leaves can
// be read at the next start. A record is one line of UTF-8; a last line without its line end
// was cut off while it was written and does not count.
class DurableLog {
 public:
  // How read found the log.
  enum class Found {
    kNone,        // there is no log
    kRead,        // its complete records were read
    kUnreadable,  // something stands there that is no plain file, or is far too long for a log
  };

  // Starts a new log `name` in `folder` with its first record. The file is emptied as it is
  // opened, so that nothing of an older log there survives, whatever is cut off.
  platform::FileResult start(std::shared_ptr<platform::OpenFolder> folder, const DualString& name,
                             const DualString& firstRecord);
  // Opens the log `name` of `folder` to add records after its last complete one (a cut-off
  // last line is dropped); fails when there is no log there.
  platform::FileResult reopen(std::shared_ptr<platform::OpenFolder> folder, const DualString& name);
  bool isOpen() const { return file_ != nullptr; }
  platform::FileResult append(const DualString& record);
  // Closes the log and deletes its file; a log never started is nothing to delete. After a
  // failed deletion a later call tries again.
  platform::FileResult discard();

  // The complete records of the log `name` of `folder`. A link or a folder there is never
  // opened.
  static Found read(platform::OpenFolder& folder, const DualString& name,
                    std::vector<DualString>* records);
  // A record of one kind: the kind's letter, then a tab and the text when there is one.
  static DualString record(char16_t kind, const DualString& text);

  // Longer than any journal the pack writes (a title of a hundred thousand files): what is
  // longer is not read.
  static constexpr uint64_t kLongestLog = uint64_t{64} << 20;

 private:
  std::unique_ptr<platform::OpenFile> file_;
  std::shared_ptr<platform::OpenFolder> folder_;  // where the log lives, while it is open
  DualString name_;
};
