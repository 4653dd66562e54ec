#include "placer/title_check.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "archive/zip_file_extractor.h"
#include "core/installed_packages.h"
#include "core/pack_folder.h"
#include "core/paths.h"
#include "core/registry_values.h"
#include "core/run_log.h"
#include "core/run_switches.h"
#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "core/uninstall_entry.h"
#include "placer/member_names.h"
#include "placer/start_menu.h"
#include "placer/texts.h"
#include "platform/services.h"

namespace title_check {

namespace {

using platform::file_attribute::kDirectory;
using platform::file_attribute::kInvalid;
using platform::file_attribute::kReparsePoint;

// Files are read in blocks this large: few system calls, the system's read-ahead keeps the
// disk busy while a block's CRC-32 is computed, and a block is still in the processor's cache
// when the CRC-32 reads it (measured: 256 KiB reads beat 64 KiB and 1 MiB ones).
constexpr uint32_t kBlock = 256u << 10;

// A file's length and CRC-32, read whole.
struct FileSum {
  uint64_t size = 0;
  uint32_t crc = 0;
};

// Reads the file whole into `sum`. Stops early, with the length found, when the file's length
// is not `expectedSize` (pass UINT64_MAX to read whatever length it has).
platform::FileResult sumOfFile(const DualString& path, uint64_t expectedSize,
                               std::vector<unsigned char>& buffer, FileSum* sum) {
  std::unique_ptr<platform::ReadOnlyFile> file;
  if (auto opened = platform::files().openForReading(path, &file); !opened) return opened;
  sum->size = file->size();
  if (expectedSize != UINT64_MAX && sum->size != expectedSize) return {};
  exlib::Crc32 crc;
  uint64_t total = 0;
  for (;;) {
    uint32_t read = 0;
    if (auto result = file->read(buffer.data(), kBlock, &read); !result) return result;
    crc.update(buffer.data(), read);
    total += read;
    if (read < kBlock) break;  // the end: a read comes back short only there
  }
  sum->size = total;  // what was there to read, should the file have changed meanwhile
  sum->crc = crc.value();
  return {};
}

bool isMissingCode(uint32_t code) {
  return code == platform::os_error::kFileNotFound || code == platform::os_error::kPathNotFound;
}

// Paths compared as Windows compares them: cleaned, without regard to ASCII case.
bool samePath(const DualString& a, const DualString& b) {
  return normalizePath(a).toUpperAscii() == normalizePath(b).toUpperAscii();
}

DualString hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08" PRIx32, value);
  return DualString::fromUtf8(text);
}

DualString decimal(uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIu64, value);
  return DualString::fromUtf8(text);
}

DualString valueText(const RegistryValue& value) {
  if (!value.exact) return DualString(u"(any)");
  return value.isNumber ? decimal(value.number) : value.text;
}

// One title's check as it goes: the report, and the buffer every file is read through.
class Checker {
 public:
  Checker(const AppBase& title, const Sources& sources, TitleReport& report)
      : title_(title), sources_(sources), report_(report), buffer_(kBlock) {}

  // Every member of the archive, in its listing's order.
  void members(const exlib::ZipFile& archive) {
    const int count = archive.entryCount();
    // Names that differ only in ASCII case are one file on Windows: the install writes each
    // in turn, and the last one listed stays. Only that one is checked.
    std::vector<bool> replacedLater(static_cast<size_t>(count), false);
    std::set<std::u16string> seen;
    for (int i = count - 1; i >= 0; --i) {
      DualString key = archive.entry(i)->name.regexReplace(u"/", u"\\").toUpperAscii();
      if (key.findLast(u"\\") == key.length() - 1) key = key.left(key.length() - 1);
      replacedLater[static_cast<size_t>(i)] =
          !seen.insert(std::u16string(key.wide(), static_cast<size_t>(key.length()))).second;
    }
    for (int i = 0; i < count; ++i) {
      if (replacedLater[static_cast<size_t>(i)]) continue;
      const exlib::ZipFile::Entry& entry = *archive.entry(i);
      const DualString name = entry.name.regexReplace(u"/", u"\\");
      Fault fault{Place::kMember, Cause::kMissing};
      fault.name = entry.name;
      fault.member = i;
      const bool isFolder = name.findLast(u"\\") == name.length() - 1;
      const DualString relative = isFolder ? name.left(name.length() - 1) : name;
      fault.path = report_.titleDir + DualString(u"\\") + relative;
      if (reachedThroughLink(relative)) {
        add(fault);  // missing from the title's folder, whatever lies where the link leads
      } else if (isFolder) {
        folder(fault);
      } else {
        file(fault, entry.uncompressedSize, entry.crc32);
      }
    }
  }

  // The uninstaller copies, against the source's: the one in the title's folder, and the one
  // its entry and shortcut start when that is another.
  void remover(const FileSum& source) {
    std::vector<DualString> copies{ownRemoverPath()};
    if (removerPath() != ownRemoverPath()) copies.push_back(removerPath());
    for (const DualString& path : copies) {
      Fault fault{Place::kRemover, Cause::kMissing};
      fault.path = path;
      file(fault, source.size, source.crc);
    }
  }

  // The installer copy the title's entry starts for "Modify", against the source's.
  void installer(const FileSum& source) {
    Fault fault{Place::kInstaller, Cause::kMissing};
    fault.path = placerPath();
    file(fault, source.size, source.crc);
  }

  // The two Start-menu shortcuts: there, and starting what they should.
  void shortcuts() {
    if (sources_.commonProgramsPath.isEmpty()) return;  // the install made none either
    const TitleStartMenu menu =
        titleStartMenu(title_, sources_.commonProgramsPath, title_.programPathIn(report_.titleDir),
                       removerPath());
    for (const TitleShortcut* expected : {&menu.start, &menu.uninstall}) {
      Fault fault{Place::kShortcut, Cause::kMissing};
      fault.path = expected->link;
      fault.expected = command(expected->target, expected->arguments);
      const uint32_t attributes = platform::files().attributes(expected->link);
      if (attributes == kInvalid) {
        add(fault);
        continue;
      }
      platform::Shell::Shortcut found;
      const platform::FileResult read = platform::shell().readShortcut(expected->link, &found);
      if (!read) {
        fault.cause = Cause::kUnreadable;
        fault.errorCode = read.code();
        add(fault);
      } else if (!samePath(found.target, expected->target) ||
                 found.arguments != expected->arguments) {
        fault.cause = Cause::kElsewhere;
        fault.found = command(found.target, found.arguments);
        add(fault);
      }
    }
  }

  // The settings, the uninstall entry's values and the pack's list.
  void registry() {
    // The machine's own: never this account's copy, which other accounts do not have.
    const platform::RegistryRoot settingsRoot = title_.machineSettingsRoot();
    const DualString settingsKey = title_.machineSettingsKey();
    for (const RegistryValue& value :
         title_.settingValues(report_.titleDir, sources_.sourceRoot)) {
      compare(Place::kSetting, settingsRoot, settingsKey, value);
    }
    const uninstall_entry::Details details{report_.titleDir, removerPath(),
                                           title_.programPathIn(report_.titleDir), u"",
                                           placerPath(),        u""};
    for (const RegistryValue& value : uninstall_entry::values(title_, details)) {
      compare(Place::kUninstallEntry, platform::RegistryRoot::LocalMachine,
              title_.uninstallKeyPath(), value);
    }
    if (!installed_packages::contains(title_.recordId())) {
      Fault fault{Place::kPackList, Cause::kMissing};
      fault.root = platform::RegistryRoot::LocalMachine;
      fault.path = installed_packages::kKey;
      fault.name = installed_packages::kValue;
      fault.expected = title_.recordId();
      add(fault);
    }
  }

  // The uninstaller copy the install put in the title's folder.
  DualString ownRemoverPath() const {
    return report_.titleDir + DualString(u"\\") + placer_texts::kRemoverFile;
  }
  // The copy the title's entry and shortcut start: the one in the pack's own folder, where the
  // system has an all-users folder for it.
  DualString removerPath() const {
    const DualString packCopy = pack_folder::uninstallerCopy(title_.recordId());
    return packCopy.isEmpty() ? ownRemoverPath() : packCopy;
  }

  // The installer copy beside the uninstaller copy the entry starts.
  DualString placerPath() const {
    const DualString packCopy = pack_folder::installerCopy(title_.recordId());
    return packCopy.isEmpty()
               ? report_.titleDir + DualString(u"\\") + placer_texts::kPlacerFile
               : packCopy;
  }

  // The buffer files are read through, for reading the source's uninstaller too.
  std::vector<unsigned char>& buffer() { return buffer_; }

 private:
  void add(const Fault& fault) { report_.faults.push_back(fault); }

  static DualString command(const DualString& target, const DualString& arguments) {
    return arguments.isEmpty() ? target : target + DualString(u" ") + arguments;
  }

  // A plain file of `size` bytes with that CRC-32 belongs at fault.path.
  void file(Fault fault, uint64_t size, uint32_t crc) {
    const uint32_t attributes = platform::files().attributes(fault.path);
    if (attributes == kInvalid) return add(fault);
    if ((attributes & (kDirectory | kReparsePoint)) != 0) {
      fault.cause = Cause::kNotAFile;
      return add(fault);
    }
    FileSum sum;
    const platform::FileResult read = sumOfFile(fault.path, size, buffer_, &sum);
    if (!read) {
      fault.cause = isMissingCode(read.code()) ? Cause::kMissing : Cause::kUnreadable;
      fault.errorCode = read.code();
      return add(fault);
    }
    if (sum.size != size) {
      fault.cause = Cause::kSize;
      fault.expectedSize = size;
      fault.foundSize = sum.size;
      return add(fault);
    }
    ++report_.filesRead;
    report_.bytesRead += sum.size;
    if (sum.crc != crc) {
      fault.cause = Cause::kCrc32;
      fault.expectedCrc = crc;
      fault.foundCrc = sum.crc;
      add(fault);
    }
  }

  // True when a folder between the title's folder and `relative` (a member's path in it) is a
  // link: what is read through it lies elsewhere, and a repair that sets the link aside must
  // write the members below it again.
  bool reachedThroughLink(const DualString& relative) const {
    for (int slash = relative.find(u"\\"); slash > 0; slash = relative.find(u"\\", slash + 1)) {
      const uint32_t attributes =
          platform::files().attributes(report_.titleDir + DualString(u"\\") + relative.left(slash));
      if (attributes != kInvalid && (attributes & kReparsePoint) != 0) return true;
    }
    return false;
  }

  // A folder belongs at fault.path.
  void folder(Fault fault) {
    const uint32_t attributes = platform::files().attributes(fault.path);
    if (attributes == kInvalid) return add(fault);
    if ((attributes & kDirectory) == 0 || (attributes & kReparsePoint) != 0) {
      fault.cause = Cause::kNotAFolder;
      add(fault);
    }
  }

  void compare(Place place, platform::RegistryRoot root, const DualString& key,
               const RegistryValue& value) {
    Fault fault{place, Cause::kMissing};
    fault.root = root;
    fault.path = key;
    fault.name = value.name;
    fault.expected = valueText(value);
    const ValueMatch match = regCompareValue(root, key, value, &fault.found);
    if (match == ValueMatch::kSame) return;
    if (match == ValueMatch::kDifferent) fault.cause = Cause::kDifferent;
    add(fault);
  }

  const AppBase& title_;
  const Sources& sources_;
  TitleReport& report_;
  std::vector<unsigned char> buffer_;  // kBlock bytes
};

}  // namespace

bool isInstalledByPack(const AppInfo& title) {
  return installed_packages::contains(title.recordId()) ||
         !uninstall_entry::titleDirectory(title).isEmpty();
}

bool installedTitlesNamed(const RunSwitches& switches, RunLog& log, std::vector<AppInfo*>* out) {
  out->clear();
  const auto isNamed = [&](const DualString& id) {
    return std::find(switches.titles.begin(), switches.titles.end(), id) != switches.titles.end();
  };
  bool allKnown = true;
  for (const DualString& id : switches.titles) {
    const bool isTitle = std::any_of(titleCatalogue().begin(), titleCatalogue().end(),
                                     [&](const AppInfo* title) { return title->recordId() == id; });
    if (isTitle) continue;
    log.line(DualString(u""), "check titles", id, u"no title has this id");
    allKnown = false;
  }
  for (AppInfo* title : titleCatalogue()) {
    if (!switches.allTitles && !isNamed(title->recordId())) continue;
    if (isInstalledByPack(*title)) {
      out->push_back(title);
    } else if (!switches.allTitles) {
      log.line(title->shortName(), "skip", DualString(u""), u"not installed");
    }
  }
  return allKnown;
}

DualString recordedFolder(const AppInfo& title) {
  const DualString recorded = uninstall_entry::titleDirectory(title);
  if (!recorded.isEmpty()) return recorded;
  if (!title.isRegistered()) return DualString(u"");
  const DualString program = title.programPath();
  const int backslash = program.findLast(u"\\");
  return backslash > 0 ? program.left(backslash) : DualString(u"");
}

TitleReport check(const AppBase& title, const Sources& sources) {
  TitleReport report;
  report.titleDir = recordedFolder(title);
  if (report.titleDir.isEmpty()) {
    report.outcome = Outcome::kFolderUnknown;
    return report;
  }
  report.archivePath = sources.sourceRoot + placer_texts::kDataFolder + title.archiveName();
  exlib::ZipFileExtractor archive(true, platform::files().streamPath(report.archivePath));
  if (archive.entryCount() == 0) {
    // As for an install: one that cannot be opened is unreadable, one that opens but lists
    // nothing is damaged.
    exlib::ZipFile::FileReader& reader = archive;
    report.outcome = reader.open() ? Outcome::kArchiveDamaged : Outcome::kSourceUnreadable;
    reader.close();
    return report;
  }
  for (int i = 0; i < archive.entryCount(); ++i) {
    if (!isPlaceableMember(*archive.entry(i))) {
      report.outcome = Outcome::kArchiveDamaged;
      return report;
    }
  }
  Checker checker(title, sources, report);
  FileSum sourceRemover;
  const DualString sourceRemoverPath = sources.sourceRoot + placer_texts::kRemoverFile;
  if (!sumOfFile(sourceRemoverPath, UINT64_MAX, checker.buffer(), &sourceRemover)) {
    report.outcome = Outcome::kSourceUnreadable;
    return report;
  }
  FileSum sourcePlacer;
  const DualString sourcePlacerPath = sources.sourceRoot + placer_texts::kPlacerFile;
  if (!sumOfFile(sourcePlacerPath, UINT64_MAX, checker.buffer(), &sourcePlacer)) {
    report.outcome = Outcome::kSourceUnreadable;
    return report;
  }
  checker.members(archive);
  checker.remover(sourceRemover);
  checker.installer(sourcePlacer);
  checker.shortcuts();
  checker.registry();
  return report;
}

DualString describe(const Fault& fault) {
  switch (fault.cause) {
    case Cause::kMissing:
      return fault.place == Place::kPackList ? DualString(u"missing: ") + fault.expected
                                             : DualString(u"missing");
    case Cause::kNotAFile:
      return DualString(u"not a file");
    case Cause::kNotAFolder:
      return DualString(u"not a folder");
    case Cause::kSize:
      return DualString(u"size: expected ") + decimal(fault.expectedSize) +
             DualString(u" bytes, found ") + decimal(fault.foundSize) + DualString(u" bytes");
    case Cause::kCrc32:
      return DualString(u"CRC-32: expected ") + hex(fault.expectedCrc) + DualString(u", found ") +
             hex(fault.foundCrc);
    case Cause::kUnreadable:
      return DualString(u"cannot be read: error ") + decimal(fault.errorCode) +
             DualString(u": ") + platform::process().errorText(fault.errorCode);
    case Cause::kElsewhere:
      return DualString(u"starts ") + fault.found + DualString(u", expected ") + fault.expected;
    case Cause::kDifferent:
      return DualString(u"value: expected ") + fault.expected + DualString(u", found ") +
             fault.found;
  }
  return DualString(u"");
}

DualString placeText(const Fault& fault) {
  switch (fault.place) {
    case Place::kSetting:
    case Place::kUninstallEntry:
    case Place::kPackList:
      return DualString(fault.root == platform::RegistryRoot::LocalMachine ? u"HKLM\\" : u"HKCU\\") +
             fault.path + DualString(u" : ") + fault.name;
    default:
      return fault.path;
  }
}

}  // namespace title_check
