/*
 * Keeps text records in one file, a line each, so that they can be read back after a crash. start
 * and reopen take a share of the folder and leave file_ at the place where the next record goes;
 * append then writes one line and flushes it before it reports success. The line feed goes out
 * last in each line and marks the record as complete: reopen cuts off what follows the last one,
 * and read ignores it.
 */
#include "core/durable_log.h"

#include <string>

#include "platform/services.h"

namespace {

// A record must hold no line feed of its own, or it would be read back as two.
platform::FileResult writeLine(platform::OpenFile& file, const DualString& record) {
  const std::string line = record.toUtf8() + "\n";
  uint32_t written = 0;
  platform::FileResult result =
      file.write(line.data(), static_cast<uint32_t>(line.size()), &written);
  // A write that succeeds but takes fewer bytes counts as a full disk, so a partial line is not
  // reported as written.
  if (result && written != line.size()) {
    result = platform::FileResult::failure("write", DualString(u""), platform::os_error::kDiskFull);
  }
  return result;
}

}  // namespace

platform::FileResult DurableLog::start(std::shared_ptr<platform::OpenFolder> folder,
                                       const DualString& name, const DualString& firstRecord) {
  file_.reset();
  folder_ = std::move(folder);
  name_ = name;
  platform::FileResult result =
      folder_->openFile(name, platform::FileOpening::kWriteNew, &file_);
  if (result) result = writeLine(*file_, firstRecord);
  if (result) result = file_->flush();
  // The result of discard is dropped on purpose: the caller gets the first failure.
  if (!result) discard();
  return result;
}

platform::FileResult DurableLog::reopen(std::shared_ptr<platform::OpenFolder> folder,
                                        const DualString& name) {
  file_.reset();
  folder_ = std::move(folder);
  name_ = name;
  platform::FileResult result =
      folder_->openFile(name, platform::FileOpening::kWriteExisting, &file_);
  // Read to the end, then step back over a line that has no end.
  uint32_t sinceLineEnd = 0;
  char buffer[16384];
  // read starts at 1 only to enter the loop; a read of 0 bytes is the end of the file.
  for (uint32_t read = 1; result && read > 0;) {
    result = file_->read(buffer, sizeof buffer, &read);
    // The count runs on across buffers. For "T\tx\nF\ty" it ends at 3, so the last three bytes are
    // cut off.
    for (uint32_t i = 0; i < read; ++i) sinceLineEnd = buffer[i] == '\n' ? 0 : sinceLineEnd + 1;
  }
  // The file is cut at the current position, so the step back comes first. Without the cut the
  // next record would be joined to the torn one.
  if (result && sinceLineEnd > 0) result = file_->moveBack(sinceLineEnd);
  if (result && sinceLineEnd > 0) result = file_->setEndOfFile();
  if (!result) {
    file_.reset();
    folder_.reset();  // not this log's to discard
  }
  return result;
}

platform::FileResult DurableLog::append(const DualString& record) {
  if (!file_) {
    return platform::FileResult::failure("write", name_, platform::os_error::kInvalidParameter);
  }
  platform::FileResult result = writeLine(*file_, record);
  if (result) result = file_->flush();
  return result;
}

platform::FileResult DurableLog::discard() {
  if (file_) file_->close();
  file_.reset();
  if (!folder_) return {};
  platform::FileResult deleted = folder_->deleteEntry(name_);
  // A file that is gone already is what discard wants.
  if (!deleted && deleted.code() == platform::os_error::kFileNotFound) deleted = {};
  // The folder is kept when the deletion fails, so that a later call can try again, although file_
  // is already gone and isOpen is false.
  if (deleted) folder_.reset();
  return deleted;
}

DualString DurableLog::record(char16_t kind, const DualString& text) {
  DualString record;
  record.appendChar(kind);
  if (!text.isEmpty()) {
    record.appendChar(u'\t');
    record.append(text);
  }
  return record;
}

DurableLog::Found DurableLog::read(platform::OpenFolder& folder, const DualString& name,
                                   std::vector<DualString>* records) {
  records->clear();
  std::unique_ptr<platform::OpenFile> file;
  const platform::FileResult opened = folder.openFile(name, platform::FileOpening::kRead, &file);
  if (!opened) {
    const uint32_t code = opened.code();
    return code == platform::os_error::kFileNotFound || code == platform::os_error::kPathNotFound
               ? Found::kNone
               : Found::kUnreadable;
  }
  std::string bytes;
  char buffer[16384];
  for (;;) {
    uint32_t read = 0;
    if (!file->read(buffer, sizeof buffer, &read)) return Found::kUnreadable;
    if (read == 0) break;
    bytes.append(buffer, read);
    // Checked after each buffer, so a huge file is given up early and does not fill the memory.
    if (bytes.size() > kLongestLog) return Found::kUnreadable;
  }
  file->close();
  size_t begin = 0;
  // Only text before a line feed becomes a record: "a\nb\nc" gives "a" and "b".
  for (size_t end = bytes.find('\n'); end != std::string::npos; end = bytes.find('\n', begin)) {
    records->push_back(DualString::fromUtf8(bytes.data() + begin, static_cast<int>(end - begin)));
    begin = end + 1;
  }
  return Found::kRead;
}
