#include "core/removal_journal.h"

#include "core/install_journal.h"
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
  const DualString installJournal = InstallJournal::location();
  if (installJournal.isEmpty()) return installJournal;
  return pathJoin(installJournal.left(installJournal.findLast(u"\\")), u"removal.journal");
}

bool RemovalJournal::read(Contents* contents) {
  *contents = Contents{};
  const DualString path = location();
  std::vector<DualString> records;
  if (path.isEmpty() || !DurableLog::read(path, &records)) return false;
  for (const DualString& record : records) {
    if (record.isEmpty()) continue;
    const DualString text = record.length() > 2 ? record.mid(2) : DualString(u"");
    switch (record.wide()[0]) {
      case kTitle:
        contents->titles.push_back({text, {}});
        break;
      case kFolder:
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

bool RemovalJournal::release(const DualString& recordId) {
  Contents contents;
  if (!read(&contents)) return true;
  bool named = false;
  for (const Title& title : contents.titles) {
    named = named || (title.recordId == recordId && !title.done);
  }
  if (!named) return true;
  DurableLog log;
  return log.reopen(location()) && log.append(DurableLog::record(kDone, recordId));
}

bool RemovalJournal::begin(const std::vector<Title>& titles) {
  const DualString path = location();
  if (path.isEmpty() || titles.empty()) return true;
  // Made by whichever run needs it first; users may only read it, so none can plant a journal.
  const DualString folder = path.left(path.findLast(u"\\"));
  if (!platform::files().isDirectory(folder) && platform::files().createDirectory(folder)) {
    platform::files().protectFolder(folder);
  }
  bool written = false;
  for (const Title& title : titles) {
    const DualString record = DurableLog::record(kTitle, title.recordId);
    written = written ? log_.append(record).ok() : log_.start(path, record).ok();
    if (!written) return false;
    for (const DualString& titleFolder : title.folders) {
      if (!log_.append(DurableLog::record(kFolder, titleFolder))) return false;
    }
  }
  return log_.append(DurableLog::record(kBegun, u"")).ok();
}

bool RemovalJournal::markDone(const DualString& recordId) {
  if (!log_.isOpen()) return true;  // no journal for this run
  return log_.append(DurableLog::record(kDone, recordId)).ok();
}

bool RemovalJournal::end() { return log_.discard().ok(); }
