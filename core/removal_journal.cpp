/*
 * Writes, reads and ends the list of titles and folders that a removal works through. One object
 * covers a run: begin writes the whole list through log_, markDone appends to it as titles finish,
 * and end discards it. The static methods deal with what a run left and open the folder afresh:
 * read turns the records back into Contents, release marks one title done, discardLeftOver deletes
 * the file. Record order matters, since a folder belongs to the title record before it and a done
 * mark reaches only titles already read.
 */
#include "core/removal_journal.h"

#include <memory>

#include "core/pack_folder.h"
#include "core/paths.h"
#include "platform/services.h"

namespace {

// Records: "T<tab>record id" with its "D<tab>folder" records after it, "B" once the list is
// complete (nothing is deleted before), "X<tab>record id" when a title is done.
constexpr char16_t kTitle = u'T';
constexpr char16_t kFolder = u'D';
constexpr char16_t kBegun = u'B';
constexpr char16_t kDone = u'X';

}  // namespace

DualString RemovalJournal::location() {
  const DualString folder = pack_folder::location();
  return folder.isEmpty() ? folder : pathJoin(folder, kName);
}

bool RemovalJournal::read(Contents* contents, RunLog* log) {
  *contents = Contents{};
  std::shared_ptr<platform::OpenFolder> folder;
  if (!pack_folder::open(false, log, &folder)) return false;
  std::vector<DualString> records;
  const DurableLog::Found found = DurableLog::read(*folder, kName, &records);
  if (found == DurableLog::Found::kUnreadable) pack_folder::setAside(*folder, kName, log);
  if (found != DurableLog::Found::kRead) return false;
  for (const DualString& record : records) {
    if (record.isEmpty()) continue;
    // Skips the letter and the tab, so a T record for "komet_yunagi" gives just that id. A record
    // of two characters or fewer has no text.
    const DualString text = record.length() > 2 ? record.mid(2) : DualString(u"");
    switch (record.wide()[0]) {
      case kTitle:
        contents->titles.push_back({text, {}});
        break;
      case kFolder:
        // A folder with no title before it has no owner and is dropped.
        if (!contents->titles.empty()) contents->titles.back().folders.push_back(text);
        break;
      case kBegun:
        contents->listComplete = true;
        break;
      case kDone:
        for (Title& title : contents->titles) title.done = title.done || title.recordId == text;
        break;
      default:
        break;
    }
  }
  return true;
}

bool RemovalJournal::discardLeftOver() {
  std::shared_ptr<platform::OpenFolder> folder;
  if (!pack_folder::open(false, nullptr, &folder)) return true;
  const platform::FileResult deleted = folder->deleteEntry(kName);
  // A file that is already gone counts as deleted.
  return deleted || deleted.code() == platform::os_error::kFileNotFound;
}

bool RemovalJournal::release(const DualString& recordId) {
  Contents contents;
  if (!read(&contents)) return true;
  bool named = false;
  for (const Title& title : contents.titles) {
    // A title already marked done needs no second record, so releasing it again writes nothing.
    named = named || (title.recordId == recordId && !title.done);
  }
  if (!named) return true;
  std::shared_ptr<platform::OpenFolder> folder;
  if (!pack_folder::open(false, nullptr, &folder)) return false;
  DurableLog log;
  return log.reopen(folder, kName) && log.append(DurableLog::record(kDone, recordId));
}

bool RemovalJournal::begin(const std::vector<Title>& titles) {
  if (titles.empty()) return true;
  std::shared_ptr<platform::OpenFolder> folder;
  const platform::FileResult opened = pack_folder::open(true, nullptr, &folder);
  // No all-users folder on this system: the removal goes on without a journal.
  if (!opened) return pack_folder::location().isEmpty();
  // A list cut off or not written whole counts for nothing at the next start: no "B" record.
  bool written = false;
  for (const Title& title : titles) {
    const DualString record = DurableLog::record(kTitle, title.recordId);
    // Here written is false only for the first title, since a failure leaves the loop: the first
    // record starts the file and later ones are appended.
    written = written ? log_.append(record).ok() : log_.start(folder, kName, record).ok();
    for (size_t i = 0; written && i < title.folders.size(); ++i) {
      written = log_.append(DurableLog::record(kFolder, title.folders[i])).ok();
    }
    if (!written) break;
  }
  if (written) written = log_.append(DurableLog::record(kBegun, u"")).ok();
  if (!written) log_.discard();
  return written;
}

bool RemovalJournal::markDone(const DualString& recordId) {
  if (!log_.isOpen()) return true;  // no journal for this run
  return log_.append(DurableLog::record(kDone, recordId)).ok();
}

bool RemovalJournal::end() { return log_.discard().ok(); }
