// The check of installed titles on the host platform: titles installed by the real unattended
// installer from a small edition, then damaged one way at a time; each damage is found with its
// cause and nothing else is reported; files that are not members are never looked at; the check
// writes nothing. Then /verify as scripts run it: its exit codes and its log.

#include "placer/title_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "core/data_volumes.h"
#include "core/exit_codes.h"
#include "core/installed_packages.h"
#include "core/pack_folder.h"
#include "core/program_exclusion.h"
#include "core/registry_values.h"
#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "core/uninstall_entry.h"
#include "placer/placer_app.h"
#include "platform/host/host_platform.h"
#include "tests/support/zip_writer.h"
#include "ui/dialog.h"

namespace {

namespace fs = std::filesystem;
using platform::RegistryRoot;
using title_check::Cause;
using title_check::Fault;
using title_check::Place;

const char16_t* kStartMenu = u"C:\\ProgramData\\Programs";
const char16_t* kGames = u"D:\\Games";

AppBase& titleWithId(const char* id) {
  for (AppInfo* title : titleCatalogue()) {
    if (title->recordId().toUtf8() == id) return *static_cast<AppBase*>(title);
  }
  throw std::logic_error("no such title");
}

// Bytes that differ from block to block, so that a changed byte anywhere changes the CRC-32.
std::string patterned(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// Every title's archive: a few files, one of them `bigSize` bytes long, folders with and
// without files, an empty file. Small by default: each test installs its titles, and every
// block of an install is written through to the disk.
std::vector<ziptest::Member> members(size_t bigSize = 70000) {
  return {
      {"readme.txt", "read me\r\n"},
      {"data/", "", 0},
      {"data/big.arc", patterned(bigSize, 1)},
      {"data/データ.bin", patterned(150000, 2), 0},
      {"empty folder/", "", 0},
      {"empty.dat", ""},
  };
}

uint32_t crcOf(const std::string& bytes) {
  exlib::Crc32 crc;
  crc.update(bytes.data(), bytes.size());
  return crc.value();
}

// Message dialogs must not show in the runs these tests make.
class NoDialogs : public ui::DialogRunner {
 public:
  NoDialogs() : previous_(ui::installRunner(this)) {}
  ~NoDialogs() override { ui::installRunner(previous_); }
  int runModal(ui::Dialog& dialog) override {
    ADD_FAILURE() << "dialog " << dialog.templateId() << " shown";
    return ui::kIdCancel;
  }

 private:
  ui::DialogRunner* previous_;
};

// The download edition in C:\Pack, a Start menu, drive D:, and the installer run as a script
// runs it.
class CheckWorld {
 public:
  explicit CheckWorld(size_t bigSize = 70000) {
    for (int v = 0; v < kDataVolumeCount; ++v) {
      writeFile(DualString(u"C:\\Pack\\") + DualString::fromUtf8(dataVolumes()[v].markerFile),
                dataVolumes()[v].markerText);
    }
    writeFile(u"C:\\Pack\\remover.exe", "the uninstaller");
    writeFile(u"C:\\Pack\\placer.exe", "the installer");
    for (AppInfo* title : titleCatalogue()) {
      writeFile(DualString(u"C:\\Pack\\data\\") + title->archiveName(),
                ziptest::makeArchive(members(bigSize)));
    }
    host.shell.setSpecialFolder(platform::SpecialFolder::CommonPrograms, kStartMenu);
    host.shell.setSpecialFolder(platform::SpecialFolder::ProgramFiles, u"C:\\Program Files (x86)");
    host.shell.setSpecialFolder(platform::SpecialFolder::CommonAppData, u"C:\\ProgramData");
    host.files.makeDirectories(kStartMenu);
    host.files.makeDirectories(u"C:\\ProgramData\\Hoshikage");
    host.files.makeDirectories(u"D:\\");
    host.files.makeDirectories(u"C:\\logs");
    host.files.setFreeSpace('d', uint64_t{1} << 40);
  }

  void writeFile(const DualString& path, const std::string& bytes) {
    const fs::path file = host.files.hostPath(path);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string readFile(const DualString& path) {
    std::ifstream in(host.files.hostPath(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Drive E: a CD/DVD drive with the first disc in it (rapto_hoshioka's volume) and the
  // shipped programs.
  void insertHoshiokaDisc();

  // The installer started with the edition's source argument and `switches`; its exit code.
  // The log (C:\logs\run.log) is kept in log.
  // Without a source (nullptr), the command line is the switches alone, as the title's entry's
  // "Modify" starts the installer copy.
  int placer(const std::string& switches, const char16_t* source = u"C:\\Pack\\setup.exe") {
    NoDialogs none;
    const DualString given =
        source == nullptr ? DualString(u"")
                          : DualString(u"\"") + DualString(source) + DualString(u"\" ");
    host.process.setCommandLineArguments(given + DualString::fromUtf8(switches.c_str()));
    int code = -1;
    try {
      PlacerApp().InitInstance();
      ADD_FAILURE() << "the installer returned instead of ending";
    } catch (const platform::host::ProcessExit& exit) {
      code = exit.code;
    }
    log = readFile(u"C:\\logs\\run.log");
    return code;
  }
  void install(const std::string& ids) {
    ASSERT_EQ(0, placer("/silent /dir=D:\\Games /titles=" + ids));
  }
  int verify(const std::string& more = "") {
    return placer("/verify /log=C:\\logs\\run.log" + (more.empty() ? "" : " " + more));
  }
  int repair(const std::string& more = "") {
    return placer("/repair /silent /log=C:\\logs\\run.log" + (more.empty() ? "" : " " + more));
  }

  // The title's settings, the machine's record of them, its uninstall entry and the pack's
  // list, as text.
  std::string registry(const AppBase& title) {
    std::string out = regReadString(RegistryRoot::LocalMachine, installed_packages::kKey,
                                    installed_packages::kValue)
                          .toUtf8();
    for (const auto& [root, key] :
         {std::pair{title.registryRoot(), title.registryKey()},
          std::pair{RegistryRoot::LocalMachine, title.machineRecordKey()},
          std::pair{RegistryRoot::LocalMachine, title.uninstallKeyPath()}}) {
      out += "\n[" + key.toUtf8() + (host.registry.keyExists(root, key) ? "]" : " absent]");
      for (const std::string& name : host.registry.valueNames(root, key)) {
        RegistryValue value;
        value.name = DualString::fromUtf8(name.c_str());
        DualString found;
        regCompareValue(root, key, value, &found);
        out += " " + name + "=" + found.toUtf8();
      }
    }
    return out;
  }

  // Whether a line of the log holds every one of the texts.
  bool logHas(std::initializer_list<std::string> parts) const {
    size_t start = 0;
    while (start < log.size()) {
      const size_t end = log.find('\n', start);
      const std::string line = log.substr(start, end == std::string::npos ? end : end - start);
      bool all = true;
      for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
      if (all) return true;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return false;
  }

  // Every file and folder of the sandbox with its bytes, but the log.
  std::map<std::string, std::string> files() {
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(host.files.sandbox())) {
      const std::string name = item.path().lexically_relative(host.files.sandbox()).u8string();
      if (name.find("run.log") != std::string::npos) continue;
      std::ifstream in(item.path(), std::ios::binary);
      tree[name] = item.is_directory() ? "<folder>"
                                       : std::string{std::istreambuf_iterator<char>(in),
                                                     std::istreambuf_iterator<char>()};
    }
    return tree;
  }

  // The name files() gives the file or folder at path.
  std::string keyOf(const DualString& path) {
    return host.files.hostPath(path).lexically_relative(host.files.sandbox()).u8string();
  }

  title_check::TitleReport check(const AppBase& title) {
    return title_check::check(title, {u"C:\\Pack\\", kStartMenu});
  }

  platform::host::HostPlatform host;
  std::string log;
};

DualString titleDir(const AppInfo& title) { return title.subPath(kGames); }
DualString inTitle(const AppInfo& title, const char16_t* relative) {
  return titleDir(title) + DualString(u"\\") + DualString(relative);
}

// One way of damaging an installed title, and the one fault it must give (more for a whole
// uninstall entry); `path` ends the fault's path (files) or is its value's name (registry).
struct Damage {
  const char* what;
  std::function<void(CheckWorld&, AppBase&)> apply;
  Place place;
  Cause cause;
  const char16_t* path;
  // Whether a repair can mend it: what another program holds cannot be set aside.
  bool mendable = true;
};

void truncateTo(CheckWorld& world, const DualString& path, size_t size) {
  fs::resize_file(world.host.files.hostPath(path), size);
}

const std::string kBig = members()[2].content;
const std::string kData = members()[3].content;

std::vector<Damage> damages() {
  return {
      {"a member missing",
       [](CheckWorld& w, AppBase& t) { fs::remove(w.host.files.hostPath(inTitle(t, u"readme.txt"))); },
       Place::kMember, Cause::kMissing, u"\\readme.txt"},
      {"a member shorter",
       [](CheckWorld& w, AppBase& t) {
         truncateTo(w, inTitle(t, u"data\\big.arc"), kBig.size() - 10);
       },
       Place::kMember, Cause::kSize, u"\\data\\big.arc"},
      {"a member longer",
       [](CheckWorld& w, AppBase& t) {
         std::ofstream(w.host.files.hostPath(inTitle(t, u"data\\big.arc")),
                       std::ios::binary | std::ios::app)
             << "tail!";
       },
       Place::kMember, Cause::kSize, u"\\data\\big.arc"},
      {"one byte changed",
       [](CheckWorld& w, AppBase& t) {
         std::string bytes = kBig;
         bytes[65536 + 7] ^= 0x20;
         w.writeFile(inTitle(t, u"data\\big.arc"), bytes);
       },
       Place::kMember, Cause::kCrc32, u"\\data\\big.arc"},
      {"a member replaced by a folder",
       [](CheckWorld& w, AppBase& t) {
         const fs::path file = w.host.files.hostPath(inTitle(t, u"data\\データ.bin"));
         fs::remove(file);
         fs::create_directory(file);
       },
       Place::kMember, Cause::kNotAFile, u"\\data\\データ.bin"},
      {"a folder member replaced by a file",
       [](CheckWorld& w, AppBase& t) {
         fs::remove(w.host.files.hostPath(inTitle(t, u"empty folder")));
         w.writeFile(inTitle(t, u"empty folder"), "x");
       },
       Place::kMember, Cause::kNotAFolder, u"\\empty folder"},
      {"a folder member missing",
       [](CheckWorld& w, AppBase& t) {
         fs::remove(w.host.files.hostPath(inTitle(t, u"empty folder")));
       },
       Place::kMember, Cause::kMissing, u"\\empty folder"},
      {"a read-only member changed",
       [](CheckWorld& w, AppBase& t) {
         std::string bytes = kData;
         bytes[0] ^= 1;
         w.writeFile(inTitle(t, u"data\\データ.bin"), bytes);
         w.host.files.setReadOnly(inTitle(t, u"data\\データ.bin"), true);
       },
       Place::kMember, Cause::kCrc32, u"\\data\\データ.bin"},
      {"a member another program holds without sharing it",
       [](CheckWorld& w, AppBase& t) { w.host.files.refuseOpen(inTitle(t, u"data\\big.arc")); },
       Place::kMember, Cause::kUnreadable, u"\\data\\big.arc", false},
      {"a damaged member another program has open (a running game shares it for reading)",
       [](CheckWorld& w, AppBase& t) {
         truncateTo(w, inTitle(t, u"readme.txt"), 3);
         w.host.files.holdOpen(inTitle(t, u"readme.txt"));
       },
       Place::kMember, Cause::kSize, u"\\readme.txt", false},
      {"the uninstaller copy missing",
       [](CheckWorld& w, AppBase& t) { fs::remove(w.host.files.hostPath(inTitle(t, u"remover.exe"))); },
       Place::kRemover, Cause::kMissing, u"\\remover.exe"},
      {"the uninstaller copy of another build",
       [](CheckWorld& w, AppBase& t) { w.writeFile(inTitle(t, u"remover.exe"), "the uninstallex"); },
       Place::kRemover, Cause::kCrc32, u"\\remover.exe"},
      {"the installer copy missing: Modify would start nothing",
       [](CheckWorld& w, AppBase& t) {
         fs::remove(w.host.files.hostPath(DualString(u"C:\\ProgramData\\Hoshikage\\") +
                                          t.recordId() + DualString(u"\\placer.exe")));
       },
       Place::kInstaller, Cause::kMissing, u"\\placer.exe"},
      {"the installer copy of another build",
       [](CheckWorld& w, AppBase& t) {
         w.writeFile(DualString(u"C:\\ProgramData\\Hoshikage\\") + t.recordId() +
                         DualString(u"\\placer.exe"),
                     "the installex");
       },
       Place::kInstaller, Cause::kCrc32, u"\\placer.exe"},
      {"the entry's Modify starting another program",
       [](CheckWorld&, AppBase& t) {
         ASSERT_TRUE(regWriteString(RegistryRoot::LocalMachine, t.uninstallKeyPath(),
                                    u"ModifyPath", u"C:\\Users\\x\\placer.exe /repair"));
       },
       Place::kUninstallEntry, Cause::kDifferent, u"ModifyPath"},
      {"the entry's source missing",
       [](CheckWorld&, AppBase& t) {
         ASSERT_TRUE(regDeleteValue(RegistryRoot::LocalMachine, t.uninstallKeyPath(),
                                    u"InstallSource"));
       },
       Place::kUninstallEntry, Cause::kMissing, u"InstallSource"},
      {"the start shortcut missing",
       [](CheckWorld& w, AppBase& t) {
         fs::remove(w.host.files.hostPath(DualString(kStartMenu) +
                                          DualString(u"\\ほしかげ堂スペシャルパック\\") +
                                          t.displayName() + DualString(u"\\") + t.displayName() +
                                          DualString(u" 実行.lnk")));
       },
       Place::kShortcut, Cause::kMissing, u" 実行.lnk"},
      {"the uninstall shortcut pointing elsewhere",
       [](CheckWorld& w, AppBase& t) {
         const DualString link = DualString(kStartMenu) +
                                 DualString(u"\\ほしかげ堂スペシャルパック\\") + t.displayName() +
                                 DualString(u"\\") + t.displayName() +
                                 DualString(u" アンインストール.lnk");
         fs::remove(w.host.files.hostPath(link));
         ASSERT_TRUE(w.host.shell.createShortcut(link, u"C:\\elsewhere\\remover.exe",
                                                 t.recordId(), u""));
       },
       Place::kShortcut, Cause::kElsewhere, u" アンインストール.lnk"},
      {"a setting missing",
       [](CheckWorld&, AppBase& t) {
         ASSERT_TRUE(
             regDeleteValue(t.machineSettingsRoot(), t.machineSettingsKey(), u"SCRIPT_ARC"));
       },
       Place::kSetting, Cause::kMissing, u"SCRIPT_ARC"},
      {"a setting changed",
       [](CheckWorld&, AppBase& t) {
         ASSERT_TRUE(regWriteString(t.machineSettingsRoot(), t.machineSettingsKey(), u"PICT_ARC",
                                    u"E:\\x"));
       },
       Place::kSetting, Cause::kDifferent, u"PICT_ARC"},
      {"the pack's list without the title",
       [](CheckWorld&, AppBase& t) { ASSERT_TRUE(installed_packages::remove(t.recordId())); },
       Place::kPackList, Cause::kMissing, u"installed_package_list"},
      {"a value of the uninstall entry changed",
       [](CheckWorld&, AppBase& t) {
         ASSERT_TRUE(regWriteString(RegistryRoot::LocalMachine, t.uninstallKeyPath(),
                                    u"DisplayIcon", u"C:\\other.exe"));
       },
       Place::kUninstallEntry, Cause::kDifferent, u"DisplayIcon"},
      {"a value of the uninstall entry missing",
       [](CheckWorld&, AppBase& t) {
         ASSERT_TRUE(regDeleteValue(RegistryRoot::LocalMachine, t.uninstallKeyPath(),
                                    u"DisplayName"));
       },
       Place::kUninstallEntry, Cause::kMissing, u"DisplayName"},
      {"the uninstall shortcut starting its program with other arguments",
       [](CheckWorld& w, AppBase& t) {
         const DualString link = DualString(kStartMenu) +
                                 DualString(u"\\ほしかげ堂スペシャルパック\\") + t.displayName() +
                                 DualString(u"\\") + t.displayName() +
                                 DualString(u" アンインストール.lnk");
         fs::remove(w.host.files.hostPath(link));
         ASSERT_TRUE(w.host.shell.createShortcut(link, pack_folder::uninstallerCopy(t.recordId()),
                                                 t.recordId() + DualString(u" /silent"), u""));
       },
       Place::kShortcut, Cause::kElsewhere, u" アンインストール.lnk"},
  };
}

// The faults that are not the one expected, as text, for the failure message.
std::string others(const std::vector<Fault>& faults, size_t except) {
  std::string text;
  for (size_t i = 0; i < faults.size(); ++i) {
    if (i != except) text += "\n  " + title_check::placeText(faults[i]).toUtf8() + ": " +
                             title_check::describe(faults[i]).toUtf8();
  }
  return text;
}

// The names of the files and folders that differ between two trees, for a short failure message.
std::string differing(const std::map<std::string, std::string>& a,
                      const std::map<std::string, std::string>& b) {
  std::string names;
  for (const auto& [name, bytes] : a) {
    const auto other = b.find(name);
    if (other == b.end()) names += " -" + name;
    else if (other->second != bytes) names += " *" + name;
  }
  for (const auto& [name, bytes] : b) {
    if (a.count(name) == 0) names += " +" + name;
  }
  return names;
}

bool endsWith(const DualString& text, const char16_t* end) {
  const DualString tail(end);
  return text.length() >= tail.length() &&
         text.mid(text.length() - tail.length()) == tail;
}

TEST(TitleCheck, EachDamageIsFoundWithItsCauseAndNothingElse) {
  for (const Damage& damage : damages()) {
    SCOPED_TRACE(damage.what);
    CheckWorld world;
    AppBase& title = titleWithId("rapto_garasu");
    world.install("rapto_garasu");
    ASSERT_TRUE(world.check(title).faults.empty()) << others(world.check(title).faults, -1);
    damage.apply(world, title);

    const title_check::TitleReport report = world.check(title);
    EXPECT_EQ(report.outcome, title_check::Outcome::kChecked);
    EXPECT_EQ(report.titleDir, titleDir(title));
    ASSERT_EQ(report.faults.size(), 1u) << others(report.faults, -1);
    const Fault& fault = report.faults[0];
    EXPECT_EQ(fault.place, damage.place);
    EXPECT_EQ(fault.cause, damage.cause) << title_check::describe(fault).toUtf8();
    const bool registry = damage.place == Place::kSetting ||
                          damage.place == Place::kUninstallEntry ||
                          damage.place == Place::kPackList;
    EXPECT_TRUE(registry ? fault.name == DualString(damage.path) : endsWith(fault.path, damage.path))
        << title_check::placeText(fault).toUtf8();
  }
}

// A file of several read blocks is read to its end: a byte changed in its last block counts,
// and so does a length that is a whole number of blocks.
TEST(TitleCheck, AFileOfManyBlocksIsComparedWhole) {
  const size_t size = 2 * 1048576 + 4321;
  CheckWorld world(size);
  AppBase& title = titleWithId("rapto_garasu");
  world.install("rapto_garasu");
  const DualString big = inTitle(title, u"data\\big.arc");
  EXPECT_TRUE(world.check(title).faults.empty());
  std::string bytes = members(size)[2].content;
  bytes[size - 2] ^= 0x40;
  world.writeFile(big, bytes);
  title_check::TitleReport report = world.check(title);
  ASSERT_EQ(report.faults.size(), 1u);
  EXPECT_EQ(report.faults[0].cause, Cause::kCrc32);
  EXPECT_EQ(report.faults[0].foundCrc, crcOf(bytes));
  truncateTo(world, big, 2 * 1048576);
  report = world.check(title);
  ASSERT_EQ(report.faults.size(), 1u);
  EXPECT_EQ(report.faults[0].cause, Cause::kSize);
  EXPECT_EQ(report.faults[0].foundSize, 2u * 1048576);
}

TEST(TitleCheck, FaultsCarryWhatARepairAndALogNeed) {
  CheckWorld world;
  AppBase& title = titleWithId("rapto_garasu");
  world.install("rapto_garasu");
  truncateTo(world, inTitle(title, u"data\\big.arc"), 1000);
  std::string changed = kData;
  changed[149999] ^= 0x55;
  world.writeFile(inTitle(title, u"data\\データ.bin"), changed);
  world.host.files.refuseOpen(inTitle(title, u"readme.txt"));

  const title_check::TitleReport report = world.check(title);
  ASSERT_EQ(report.faults.size(), 3u) << others(report.faults, -1);
  // In the archive's order, which is by name.
  const Fault& big = report.faults[0];
  EXPECT_EQ(big.name, DualString(u"data/big.arc"));
  EXPECT_EQ(big.path, inTitle(title, u"data\\big.arc"));
  EXPECT_EQ(big.expectedSize, kBig.size());
  EXPECT_EQ(big.foundSize, 1000u);
  EXPECT_EQ(title_check::describe(big).toUtf8(),
            "size: expected " + std::to_string(kBig.size()) + " bytes, found 1000 bytes");
  const Fault& data = report.faults[1];
  EXPECT_EQ(data.cause, Cause::kCrc32);
  EXPECT_EQ(data.expectedCrc, crcOf(kData));
  EXPECT_EQ(data.foundCrc, crcOf(changed));
  char expected[64];
  std::snprintf(expected, sizeof expected, "CRC-32: expected %08x, found %08x", crcOf(kData),
                crcOf(changed));
  EXPECT_EQ(title_check::describe(data).toUtf8(), expected);
  const Fault& readme = report.faults[2];
  EXPECT_EQ(readme.cause, Cause::kUnreadable);
  EXPECT_EQ(readme.errorCode, platform::os_error::kAccessDenied);
  // Each member fault names the member's place in the archive's listing, for its extraction.
  for (const Fault& fault : report.faults) {
    EXPECT_GE(fault.member, 0);
  }
  // Read whole: the changed member, the empty one, the two uninstaller copies (the title's
  // own, and the one its entry starts from the pack's folder) and the installer copy.
  EXPECT_EQ(report.filesRead, 5);
}

// Saved games, a configuration the game wrote, anything that is not a member: never looked at,
// never reported, never changed.
TEST(TitleCheck, FilesThatAreNotMembersAreLeftAlone) {
  CheckWorld world;
  AppBase& title = titleWithId("rapto_garasu");
  world.install("rapto_garasu,rapto_shiosai");
  world.writeFile(inTitle(title, u"save\\slot1.dat"), "a saved game");
  world.writeFile(inTitle(title, u"config.ini"), "volume=3");
  world.writeFile(inTitle(title, u"data\\extra.arc"), "a patch's file");
  world.host.files.refuseOpen(inTitle(title, u"save\\slot1.dat"));
  const title_check::TitleReport report = world.check(title);
  EXPECT_TRUE(report.faults.empty()) << others(report.faults, -1);
  EXPECT_EQ(world.readFile(inTitle(title, u"config.ini")), "volume=3");
  // Nor does another title's damage show in this one's.
  fs::remove(world.host.files.hostPath(inTitle(titleWithId("rapto_shiosai"), u"readme.txt")));
  EXPECT_TRUE(world.check(title).faults.empty());
  EXPECT_EQ(world.check(titleWithId("rapto_shiosai")).faults.size(), 1u);
}

// Names that differ only in case are one file on Windows: the install writes each in turn and
// the one listed last stays (the listing is the archive's index, in the order of the names'
// bytes). The check compares that one, wherever the other stands in the listing, so a fresh
// install is whole and a repair writes nothing.
TEST(TitleCheck, NamesThatDifferOnlyInCaseAreOneFileTheLastListed) {
  struct Case {
    const char* what;
    std::vector<ziptest::Member> added;  // after the ordinary members
  };
  const Case cases[] = {
      {"the next in the listing", {{"readme.TXT", "short"}}},
      {"one further on", {{"README.TXT", "short"}}},
      {"a file in a folder", {{"data/BIG.ARC", "short"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckWorld world;
    std::vector<ziptest::Member> list = members();
    list.insert(list.end(), c.added.begin(), c.added.end());
    AppBase& title = titleWithId("rapto_garasu");
    world.writeFile(DualString(u"C:\\Pack\\data\\") + title.archiveName(),
                    ziptest::makeArchive(list));
    ASSERT_EQ(world.placer("/silent /dir=D:\\Games /titles=rapto_garasu /log=C:\\logs\\run.log"), 0)
        << world.log;
    const title_check::TitleReport report = world.check(title);
    EXPECT_TRUE(report.faults.empty()) << others(report.faults, -1);
    const auto installed = world.files();
    EXPECT_EQ(world.verify("/titles=rapto_garasu"), exitCodeValue(ExitCode::kWhole)) << world.log;
    EXPECT_EQ(world.repair("/titles=rapto_garasu"), exitCodeValue(ExitCode::kWhole)) << world.log;
    EXPECT_EQ(differing(world.files(), installed), "");
  }
}

// The check only reads: no file call but looking and reading, no registry change, whatever
// it finds.
TEST(TitleCheck, WritesNothing) {
  CheckWorld world;
  AppBase& title = titleWithId("rapto_garasu");
  world.install("rapto_garasu");
  const std::vector<Damage> all = damages();
  const size_t applied[] = {0, 3, 4, 6, 10, 12, 14, 16, 17};  // each on another part
  for (size_t i : applied) all[i].apply(world, title);
  const int calls = world.host.files.calls();
  const auto reading = [&] {
    return world.host.files.callsOf("attributes") + world.host.files.callsOf("open for reading") +
           world.host.files.callsOf("read");
  };
  const int readingBefore = reading();
  const int changes = world.host.registry.changes();

  const title_check::TitleReport report = world.check(title);
  EXPECT_EQ(report.faults.size(), std::size(applied)) << others(report.faults, -1);
  EXPECT_EQ(world.host.files.calls() - calls, reading() - readingBefore);
  EXPECT_GT(reading() - readingBefore, 0);
  EXPECT_EQ(world.host.registry.changes(), changes);
}

TEST(TitleCheck, WhereTheRecordsSayTheTitleLies) {
  CheckWorld world;
  AppBase& title = titleWithId("rapto_garasu");
  EXPECT_FALSE(title_check::isInstalledByPack(title));
  world.install("rapto_garasu");
  EXPECT_TRUE(title_check::isInstalledByPack(title));
  EXPECT_EQ(title_check::recordedFolder(title), titleDir(title));

  // Without its uninstall entry, the settings tell; the entry's values are all missing.
  uninstall_entry::remove(title);
  EXPECT_EQ(title_check::recordedFolder(title), titleDir(title));
  const title_check::TitleReport report = world.check(title);
  EXPECT_EQ(report.faults.size(), uninstall_entry::values(title, {}).size());
  for (const Fault& fault : report.faults) {
    EXPECT_EQ(fault.place, Place::kUninstallEntry);
    EXPECT_EQ(fault.cause, Cause::kMissing);
  }
  // Still in the pack's list, though nothing says where: a fault of its own.
  title.undoRegisterInstall();
  ASSERT_TRUE(installed_packages::add(title.recordId()));
  EXPECT_TRUE(title_check::isInstalledByPack(title));
  EXPECT_EQ(world.check(title).outcome, title_check::Outcome::kFolderUnknown);
  // Registered by other means (settings, no list entry, no uninstall entry): not the pack's.
  ASSERT_TRUE(installed_packages::remove(title.recordId()));
  ASSERT_TRUE(title.registerInstall(u"E:\\Other", u"Q:"));
  ASSERT_TRUE(installed_packages::remove(title.recordId()));
  EXPECT_FALSE(title_check::isInstalledByPack(title));
}

TEST(TitleCheck, ADamagedOrMissingSourceIsNotTakenForADamagedTitle) {
  CheckWorld world;
  AppBase& title = titleWithId("rapto_garasu");
  world.install("rapto_garasu");
  const DualString archive = DualString(u"C:\\Pack\\data\\") + title.archiveName();
  world.writeFile(archive, "not an archive");
  EXPECT_EQ(world.check(title).outcome, title_check::Outcome::kArchiveDamaged);
  world.writeFile(archive, ziptest::makeArchive({{"../outside.txt", "x"}}));
  EXPECT_EQ(world.check(title).outcome, title_check::Outcome::kArchiveDamaged);
  fs::remove(world.host.files.hostPath(archive));
  EXPECT_EQ(world.check(title).outcome, title_check::Outcome::kSourceUnreadable);
  world.writeFile(archive, ziptest::makeArchive(members()));
  fs::remove(world.host.files.hostPath(u"C:\\Pack\\placer.exe"));
  EXPECT_EQ(world.check(title).outcome, title_check::Outcome::kSourceUnreadable);
  world.writeFile(u"C:\\Pack\\placer.exe", "the installer");
  fs::remove(world.host.files.hostPath(u"C:\\Pack\\remover.exe"));
  EXPECT_EQ(world.check(title).outcome, title_check::Outcome::kSourceUnreadable);
}

// --- /verify as a script runs it.

TEST(VerifySwitch, WholeTitlesEndWithSevenAndALineEach) {
  CheckWorld world;
  world.install("rapto_garasu,rapto_hoshioka");
  const auto filesBefore = world.host.files.calls();
  EXPECT_EQ(exitCodeValue(ExitCode::kWhole), world.verify());
  EXPECT_GT(world.host.files.calls(), filesBefore);
  EXPECT_TRUE(world.logHas({"星降る丘のアトリエ", "checked", "rapto_hoshioka", "whole"}));
  EXPECT_TRUE(world.logHas({"硝子細工の夏休み", "checked", "rapto_garasu", "whole"}));
  EXPECT_FALSE(world.logHas({"蒼穹のリフレイン"}));  // not installed: not mentioned
  EXPECT_TRUE(world.logHas({"outcome", "exit code 7 (whole)"}));
  EXPECT_FALSE(world.logHas({"fault"}));
}

TEST(VerifySwitch, FaultsEndWithEightAndTheLogSaysWhy) {
  CheckWorld world;
  world.install("rapto_garasu,rapto_hoshioka");
  AppBase& garasu = titleWithId("rapto_garasu");
  fs::remove(world.host.files.hostPath(inTitle(garasu, u"readme.txt")));
  truncateTo(world, inTitle(garasu, u"data\\big.arc"), 100);
  std::string changed = kData;
  changed[5] ^= 1;
  world.writeFile(inTitle(garasu, u"data\\データ.bin"), changed);
  const auto filesBefore = world.files();
  const int changesBefore = world.host.registry.changes();

  EXPECT_EQ(exitCodeValue(ExitCode::kFaultsFound), world.verify());
  // Nothing changed but the log.
  EXPECT_EQ(world.files(), filesBefore);
  EXPECT_EQ(world.host.registry.changes(), changesBefore);
  const std::string dir = titleDir(garasu).toUtf8();
  EXPECT_TRUE(world.logHas({"硝子細工の夏休み", "\tfault\t", dir + "\\readme.txt\tmissing"}));
  EXPECT_TRUE(world.logHas({"\tfault\t", dir + "\\data\\big.arc\tsize: expected " +
                                             std::to_string(kBig.size()) +
                                             " bytes, found 100 bytes"}));
  char crcs[80];
  std::snprintf(crcs, sizeof crcs, "\tCRC-32: expected %08x, found %08x", crcOf(kData),
                crcOf(changed));
  EXPECT_TRUE(world.logHas({"\tfault\t", dir + "\\data\\データ.bin" + crcs}));
  EXPECT_TRUE(world.logHas({"硝子細工の夏休み", "checked", "3 faults"}));
  EXPECT_TRUE(world.logHas({"星降る丘のアトリエ", "checked", "whole"}));
  EXPECT_TRUE(world.logHas({"outcome", "exit code 8 (faults found)"}));

  // Only the title asked for.
  EXPECT_EQ(exitCodeValue(ExitCode::kWhole), world.verify("/titles=rapto_hoshioka"));
  EXPECT_FALSE(world.logHas({"硝子細工の夏休み"}));
  // A title asked for that is not installed is said to be so.
  EXPECT_EQ(exitCodeValue(ExitCode::kWhole), world.verify("/titles=rapto_soukyu"));
  EXPECT_TRUE(world.logHas({"蒼穹のリフレイン", "skip", "not installed"}));
}

TEST(VerifySwitch, RegistryFaultsAreLoggedWithTheirKeyAndValue) {
  CheckWorld world;
  world.install("rapto_garasu");
  AppBase& garasu = titleWithId("rapto_garasu");
  ASSERT_TRUE(regWriteString(garasu.machineSettingsRoot(), garasu.machineSettingsKey(),
                             u"PICT_ARC", u"E:\\x"));
  EXPECT_EQ(exitCodeValue(ExitCode::kFaultsFound), world.verify());
  EXPECT_TRUE(world.logHas({"\tfault\tHKLM\\Software\\Hoshikage\\titles\\rapto_garasu : PICT_ARC\tvalue: "
                            "expected " +
                                titleDir(garasu).toUtf8() + "\\gra.arc, found E:\\x"}));
}

TEST(VerifySwitch, RefusalsAndMissingSourcesHaveTheirCodes) {
  CheckWorld world;
  world.install("rapto_garasu");
  // An unknown title, a folder to choose, a switch of the uninstaller's.
  EXPECT_EQ(exitCodeValue(ExitCode::kRefused), world.verify("/titles=nobody"));
  EXPECT_TRUE(world.logHas({"check titles", "nobody", "no title has this id"}));
  EXPECT_EQ(exitCodeValue(ExitCode::kRefused), world.placer("/verify /dir=D:\\Games"));
  EXPECT_EQ(exitCodeValue(ExitCode::kRefused), world.placer("/verify /peruser"));
  // Another of the pack's programs running.
  world.host.mutexes.holdElsewhere(kRemoverMutex);
  EXPECT_EQ(exitCodeValue(ExitCode::kProgramRunning), world.verify());
  world.host.mutexes.releaseElsewhere(kRemoverMutex);

  // The title's archive damaged: its check cannot be made.
  AppBase& garasu = titleWithId("rapto_garasu");
  const DualString archive = DualString(u"C:\\Pack\\data\\") + garasu.archiveName();
  world.writeFile(archive, "not an archive");
  EXPECT_EQ(exitCodeValue(ExitCode::kTitleFailed), world.verify());
  EXPECT_TRUE(world.logHas({"硝子細工の夏休み", "source", "archive damaged"}));

  // No edition there and no CD/DVD drive: no source at all.
  fs::remove(world.host.files.hostPath(u"C:\\Pack\\disc_s3"));
  EXPECT_EQ(exitCodeValue(ExitCode::kNoSourceData), world.verify());
  EXPECT_TRUE(world.logHas({"source", "no data volumes there and no CD/DVD drive"}));
}

void CheckWorld::insertHoshiokaDisc() {
  host.drives.setDriveType('e', platform::DriveType::CdRom);
  host.drives.insertDisc('e');
  const DataVolume& s1 = dataVolumes()[0];  // rapto_hoshioka's
  writeFile(DualString(u"E:\\") + DualString::fromUtf8(s1.markerFile), s1.markerText);
  writeFile(u"E:\\remover.exe", "the uninstaller");
  writeFile(u"E:\\placer.exe", "the installer");
  writeFile(u"E:\\data\\rapto_hoshioka.zip", ziptest::makeArchive(members()));
}

// From discs: the title's volume must be in the drive, and is not waited for.
TEST(VerifySwitch, ADiscThatIsNotInTheDriveIsNotWaitedFor) {
  CheckWorld world;
  world.install("rapto_garasu,rapto_hoshioka");
  world.insertHoshiokaDisc();
  const std::string verify = "/verify /log=C:\\logs\\run.log";
  EXPECT_EQ(exitCodeValue(ExitCode::kWhole),
            world.placer(verify + " /titles=rapto_hoshioka", u"E:\\setup.exe"));
  EXPECT_EQ(exitCodeValue(ExitCode::kNoSourceData), world.placer(verify, u"E:\\setup.exe"));
  EXPECT_TRUE(world.logHas({"硝子細工の夏休み", "data volume", "disc_s3", "the volume is not there"}));
  EXPECT_TRUE(world.logHas({"星降る丘のアトリエ", "checked", "whole"}));
}

// --- The repair, as a script runs it (/repair /silent).

const char16_t* kSavedGame = u"save\\slot1.dat";

bool journalLeft(CheckWorld& world) {
  return fs::exists(world.host.files.hostPath(u"C:\\ProgramData\\Hoshikage\\install.journal"));
}

// Each damage of the check's table mended: the title whole again, every file and value as the
// install left them and nothing else written; a saved game beside them as it was. What another
// program holds cannot be set aside: the repair fails and the title stays as it was.
TEST(TitleRepair, EachDamageIsMendedAndNothingElseIsWritten) {
  for (const Damage& damage : damages()) {
    SCOPED_TRACE(damage.what);
    CheckWorld world;
    AppBase& title = titleWithId("rapto_garasu");
    world.install("rapto_garasu");
    world.writeFile(inTitle(title, kSavedGame), "a saved game");
    const auto installed = world.files();
    const std::string registryInstalled = world.registry(title);
    damage.apply(world, title);
    const auto damaged = world.files();
    const std::string registryDamaged = world.registry(title);

    const int code = world.repair("/titles=rapto_garasu");
    EXPECT_FALSE(journalLeft(world));
    if (!damage.mendable) {
      EXPECT_EQ(exitCodeValue(ExitCode::kRepairFailed), code);
      EXPECT_EQ(differing(world.files(), damaged), "");
      EXPECT_EQ(world.registry(title), registryDamaged);
      EXPECT_TRUE(world.logHas({"outcome", "exit code 10 (repair failed)"}));
      continue;
    }
    EXPECT_EQ(exitCodeValue(ExitCode::kRepaired), code) << world.log;
    EXPECT_TRUE(world.check(title).faults.empty()) << others(world.check(title).faults, -1);
    EXPECT_EQ(differing(world.files(), installed), "");
    EXPECT_EQ(world.registry(title), registryInstalled);
    // What the repair wrote again is on the disk before it says so.
    for (const auto& [root, key] :
         {std::pair{RegistryRoot::LocalMachine, title.uninstallKeyPath()},
          std::pair{title.machineSettingsRoot(), title.machineSettingsKey()},
          std::pair{RegistryRoot::LocalMachine, DualString(installed_packages::kKey)}}) {
      EXPECT_FALSE(world.host.registry.hasUnflushedChanges(root, key)) << key.toUtf8();
    }
    EXPECT_TRUE(world.logHas({"outcome", "exit code 9 (repaired)"}));
  }
}

// A link where a member belongs is found, and goes as a link: renamed aside and deleted, never
// written through; what it pointed at stays as it was.
TEST(TitleRepair, ALinkWhereAMemberBelongsGoesAsALink) {
  CheckWorld world;
  AppBase& title = titleWithId("rapto_garasu");
  world.install("rapto_garasu");
  const auto installed = world.files();
  world.writeFile(u"C:\\elsewhere\\target.txt", "not the title's");
  const fs::path file = world.host.files.hostPath(inTitle(title, u"readme.txt"));
  fs::remove(file);
  std::error_code error;
  fs::create_symlink(world.host.files.hostPath(u"C:\\elsewhere\\target.txt"), file, error);
  if (error) GTEST_SKIP() << "no symbolic links in this sandbox";
  const title_check::TitleReport report = world.check(title);
  ASSERT_EQ(report.faults.size(), 1u) << others(report.faults, -1);
  EXPECT_EQ(report.faults[0].cause, Cause::kNotAFile);

  EXPECT_EQ(exitCodeValue(ExitCode::kRepaired), world.repair());
  EXPECT_TRUE(world.check(title).faults.empty());
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(world.readFile(u"C:\\elsewhere\\target.txt"), "not the title's");
  auto files = world.files();
  files.erase(world.keyOf(u"C:\\elsewhere"));
  files.erase(world.keyOf(u"C:\\elsewhere\\target.txt"));
  EXPECT_EQ(differing(files, installed), "");
}

// A member folder swapped for a link to a folder that holds the same bytes: the members read
// through it match, yet none of them is in the title's folder. The check names the link and
// each member below it; the repair takes the link away as a link and writes the folder and its
// members again, and what the link pointed at stays as it was.
TEST(TitleRepair, AMemberFolderSwappedForALinkIsFoundAndGoesAsALink) {
  CheckWorld world;
  AppBase& title = titleWithId("rapto_garasu");
  world.install("rapto_garasu");
  const auto installed = world.files();
  const fs::path data = world.host.files.hostPath(inTitle(title, u"data"));
  const fs::path elsewhere = world.host.files.hostPath(u"C:\\elsewhere");
  fs::copy(data, elsewhere, fs::copy_options::recursive);
  fs::remove_all(data);
  std::error_code error;
  fs::create_directory_symlink(elsewhere, data, error);
  if (error) GTEST_SKIP() << "no symbolic links in this sandbox";
  const auto swapped = world.files();
  // The folder is not one, and the members read through it are missing from the title.
  const title_check::TitleReport report = world.check(title);
  std::vector<std::pair<std::string, Cause>> found;
  for (const Fault& fault : report.faults) found.emplace_back(fault.name.toUtf8(), fault.cause);
  EXPECT_EQ(found, (std::vector<std::pair<std::string, Cause>>{{"data/", Cause::kNotAFolder},
                                                               {"data/big.arc", Cause::kMissing},
                                                               {"data/データ.bin", Cause::kMissing}}));

  EXPECT_EQ(exitCodeValue(ExitCode::kRepaired), world.repair());
  EXPECT_TRUE(world.check(title).faults.empty()) << others(world.check(title).faults, -1);
  EXPECT_FALSE(fs::is_symlink(data));
  auto files = world.files();
  const std::string outside = world.keyOf(u"C:\\elsewhere");
  for (auto it = files.begin(); it != files.end();) {
    if (it->first.rfind(outside, 0) != 0) {
      ++it;
      continue;
    }
    EXPECT_EQ(it->second, swapped.at(it->first)) << it->first;
    it = files.erase(it);
  }
  EXPECT_EQ(differing(files, installed), "");
}

// The log names each fault, then what the repair did with it; a second repair finds the title
// whole and changes nothing.
TEST(TitleRepair, TheLogTellsWhatWasMendedAndAWholeTitleIsLeftAlone) {
  CheckWorld world;
  AppBase& title = titleWithId("rapto_garasu");
  world.install("rapto_garasu,rapto_hoshioka");
  fs::remove(world.host.files.hostPath(inTitle(title, u"readme.txt")));
  std::string changed = kData;
  changed[5] ^= 1;
  world.writeFile(inTitle(title, u"data\\データ.bin"), changed);
  ASSERT_TRUE(
      regDeleteValue(title.machineSettingsRoot(), title.machineSettingsKey(), u"SCRIPT_ARC"));

  EXPECT_EQ(exitCodeValue(ExitCode::kRepaired), world.repair());
  const std::string dir = titleDir(title).toUtf8();
  EXPECT_TRUE(world.logHas({"硝子細工の夏休み", "\tfault\t", dir + "\\readme.txt\tmissing"}));
  EXPECT_TRUE(world.logHas({"\tfile\t", dir + "\\readme.txt"}));
  EXPECT_TRUE(world.logHas({"\tset aside\t", dir + "\\data\\データ.bin\tデータ.bin.backup-1"}));
  EXPECT_TRUE(world.logHas({"\tfile\t", dir + "\\data\\データ.bin"}));
  EXPECT_TRUE(world.logHas({"\tdelete backup\t", dir + "\\data\\データ.bin.backup-1"}));
  EXPECT_TRUE(world.logHas({"\tvalue\t", "SCRIPT_ARC", "written again"}));
  EXPECT_TRUE(world.logHas({"硝子細工の夏休み", "repaired", "3 faults mended"}));
  EXPECT_TRUE(world.logHas({"星降る丘のアトリエ", "checked", "whole"}));
  // Only the damaged member was extracted: the others were not written again.
  EXPECT_FALSE(world.logHas({"\tfile\t", "big.arc"}));

  const auto files = world.files();
  const int changes = world.host.registry.changes();
  EXPECT_EQ(exitCodeValue(ExitCode::kWhole), world.repair());
  EXPECT_EQ(differing(world.files(), files), "");
  EXPECT_EQ(world.host.registry.changes(), changes);
  EXPECT_TRUE(world.logHas({"outcome", "exit code 7 (whole)"}));
}

// The source gone or damaged, the disc not in the drive: the title as it was, and why.
TEST(TitleRepair, ASourceMissingOrDamagedLeavesTheTitleAsItWas) {
  CheckWorld world;
  AppBase& title = titleWithId("rapto_garasu");
  world.install("rapto_garasu");
  fs::remove(world.host.files.hostPath(inTitle(title, u"readme.txt")));
  std::string changed = kData;
  changed[7] ^= 1;
  world.writeFile(inTitle(title, u"data\\データ.bin"), changed);
  const auto damaged = world.files();
  const std::string registry = world.registry(title);
  const DualString archive = DualString(u"C:\\Pack\\data\\") + title.archiveName();

  // A member's data damaged in the archive (its listing intact): found while it is extracted,
  // after the first member was mended already; that one goes again.
  std::string bytes = ziptest::makeArchive(members());
  const size_t at = bytes.find(kData.substr(0, 64));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 1000] ^= 0x10;
  world.writeFile(archive, bytes);
  EXPECT_EQ(exitCodeValue(ExitCode::kRepairFailed), world.repair());
  EXPECT_TRUE(world.logHas({"extract", "archive member damaged"}));
  auto now = world.files();
  now.erase(world.keyOf(archive));
  auto before = damaged;
  before.erase(world.keyOf(archive));
  EXPECT_EQ(differing(now, before), "");
  EXPECT_EQ(world.registry(title), registry);
  EXPECT_FALSE(journalLeft(world));

  // The archive gone.
  fs::remove(world.host.files.hostPath(archive));
  EXPECT_EQ(exitCodeValue(ExitCode::kRepairFailed), world.repair());
  EXPECT_TRUE(world.logHas({"source", "cannot be read"}));
  now = world.files();
  EXPECT_EQ(differing(now, before), "");

  // The volume not there: not waited for.
  world.writeFile(archive, ziptest::makeArchive(members()));
  const DataVolume* volume = dataVolumeOf(title);
  ASSERT_NE(volume, nullptr);
  fs::remove(world.host.files.hostPath(DualString(u"C:\\Pack\\") +
                                       DualString::fromUtf8(volume->markerFile)));
  EXPECT_EQ(exitCodeValue(ExitCode::kNoSourceData), world.repair());
  now = world.files();
  now.erase(world.keyOf(archive));
  const std::string marker =
      world.keyOf(DualString(u"C:\\Pack\\") + DualString::fromUtf8(volume->markerFile));
  now.erase(marker);
  before.erase(marker);
  EXPECT_EQ(differing(now, before), "");
}

// Only the folder a record under HKLM names is written into: a title whose uninstall entry is
// gone and whose settings live under HKCU (which any program of the user may change) is not
// repaired; nor is a folder that is not the title's own as the install names it.
TEST(TitleRepair, OnlyTheFolderRecordedUnderHklmIsWrittenInto) {
  CheckWorld world;
  AppBase& title = titleWithId("rapto_garasu");
  ASSERT_EQ(title.registryRoot(), RegistryRoot::CurrentUser);
  world.install("rapto_garasu");
  fs::remove(world.host.files.hostPath(inTitle(title, u"readme.txt")));
  ASSERT_TRUE(uninstall_entry::remove(title));
  const auto files = world.files();
  EXPECT_EQ(exitCodeValue(ExitCode::kRepairFailed), world.repair());
  EXPECT_TRUE(world.logHas({"check folder", "no record under HKLM names the title's folder"}));
  EXPECT_EQ(differing(world.files(), files), "");

  // The entry pointing at another folder, which holds what looks like the title.
  world.install("rapto_hoshioka");
  ASSERT_TRUE(regWriteString(RegistryRoot::LocalMachine, title.uninstallKeyPath(),
                             u"InstallLocation", u"C:\\Windows"));
  const auto files2 = world.files();
  EXPECT_EQ(exitCodeValue(ExitCode::kRepairFailed), world.repair("/titles=rapto_garasu"));
  EXPECT_TRUE(world.logHas({"check folder", "C:\\Windows", "not the title's own folder"}));
  EXPECT_EQ(differing(world.files(), files2), "");
}

// "Modify" copies the uninstaller and the installer into the pack's folder again when they are
// damaged there; from any source, a program that is not the one this release shipped is
// refused (code 11) before anything changes: the recorded download folder, where the user's
// programs may have swapped it, or a disc the user made and put in a drive.
TEST(TitleRepair, ASourceWithAForeignProgramIsRefusedAndNothingChanges) {
  const struct {
    const char* what;
    const char16_t* source;   // the command line's source; nullptr: the recorded one
    const char16_t* foreign;  // the program swapped
    const char* logged;       // as the log names it (a disc's files after its drive's letter)
  } cases[] = {
      {"the recorded folder", nullptr, u"C:\\Pack\\remover.exe", "C:\\Pack\\remover.exe"},
      {"a disc", u"E:\\setup.exe", u"E:\\placer.exe", "E:placer.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CheckWorld world;
    AppBase& title = titleWithId("rapto_hoshioka");
    world.install("rapto_hoshioka");
    world.insertHoshiokaDisc();
    world.writeFile(c.foreign, "mallory's program");
    // Both copies in the pack's folder damaged, so that a repair would write them.
    world.writeFile(pack_folder::uninstallerCopy(title.recordId()), "damaged");
    world.writeFile(pack_folder::installerCopy(title.recordId()), "damaged");
    const auto files = world.files();
    const std::string registry = world.registry(title);
    EXPECT_EQ(exitCodeValue(ExitCode::kProgramRefused),
              world.placer("/repair /silent /log=C:\\logs\\run.log /titles=rapto_hoshioka",
                           c.source));
    EXPECT_TRUE(world.logHas({"\tprove\t", c.logged, "not the program this release shipped"}))
        << world.log;
    EXPECT_EQ(differing(world.files(), files), "");
    EXPECT_EQ(world.registry(title), registry);
  }
}

// A repair cut off at each of its file calls and registry changes in turn, as a power loss ends
// it, then the next start of the installer: the title's files whole, or as they were before
// the repair byte for byte; no fault that was not there before; the saved game as it was.
TEST(TitleRepair, ARepairCutOffAtAnyCallIsFinishedOrPutBackAtTheNextStart) {
  const auto damage = [](CheckWorld& w, AppBase& t) {
    w.writeFile(inTitle(t, kSavedGame), "a saved game");
    fs::remove(w.host.files.hostPath(inTitle(t, u"readme.txt")));
    std::string changed = kData;
    changed[9] ^= 1;
    w.writeFile(inTitle(t, u"data\\データ.bin"), changed);
    w.host.files.setReadOnly(inTitle(t, u"data\\データ.bin"), true);
    const fs::path big = w.host.files.hostPath(inTitle(t, u"data\\big.arc"));
    fs::remove(big);
    fs::create_directory(big);
    w.writeFile(inTitle(t, u"data\\big.arc\\inside.txt"), "kept");
    fs::remove(w.host.files.hostPath(inTitle(t, u"remover.exe")));
    fs::remove(w.host.files.hostPath(DualString(kStartMenu) +
                                     DualString(u"\\ほしかげ堂スペシャルパック\\") +
                                     t.displayName() + DualString(u"\\") + t.displayName() +
                                     DualString(u" 実行.lnk")));
    ASSERT_TRUE(
        regDeleteValue(t.machineSettingsRoot(), t.machineSettingsKey(), u"SCRIPT_ARC"));
  };
  AppBase& title = titleWithId("rapto_garasu");
  int calls = 0;
  int changes = 0;
  {
    CheckWorld world;
    world.install("rapto_garasu");
    damage(world, title);
    calls = -world.host.files.calls();
    changes = -world.host.registry.changes();
    ASSERT_EQ(exitCodeValue(ExitCode::kRepaired), world.repair());
    calls += world.host.files.calls();
    changes += world.host.registry.changes();
  }
  ASSERT_GT(calls, 20);
  ASSERT_GT(changes, 1);
  int putBack = 0;
  int whole = 0;
  int toldUndone = 0;
  for (const bool inRegistry : {false, true}) {
    for (int n = 1; n <= (inRegistry ? changes : calls); ++n) {
      SCOPED_TRACE((inRegistry ? "registry change " : "file call ") + std::to_string(n));
      CheckWorld world;
      world.install("rapto_garasu");
      damage(world, title);
      const auto before = world.files();
      std::vector<std::string> faultsBefore;
      for (const Fault& fault : world.check(title).faults) {
        faultsBefore.push_back(title_check::placeText(fault).toUtf8());
      }
      world.host.files.dropUnflushedAtCrash(true);
      if (inRegistry) {
        world.host.registry.crashAtChange(n);
      } else {
        world.host.files.crashAtCall(n);
      }
      bool cut = false;
      try {
        world.repair();
      } catch (const platform::host::Crash&) {
        cut = true;
      }
      world.host.files.crashAtCall(0);
      world.host.registry.crashAtChange(0);
      world.host.files.loseUnflushedWrites();
      EXPECT_TRUE(cut);
      world.verify();  // the next start; it checks after it finished or undid the repair
      EXPECT_FALSE(journalLeft(world));
      // The title stays installed: an undo is told as the repair's, never as an install's.
      EXPECT_FALSE(world.logHas({"interrupted install undone"}));
      toldUndone += world.logHas({"message 199 (interrupted repair undone)"}) ? 1 : 0;
      EXPECT_EQ(world.readFile(inTitle(title, kSavedGame)), "a saved game");
      const title_check::TitleReport after = world.check(title);
      for (const Fault& fault : after.faults) {
        const std::string place = title_check::placeText(fault).toUtf8();
        EXPECT_NE(std::find(faultsBefore.begin(), faultsBefore.end(), place), faultsBefore.end())
            << place << ": " << title_check::describe(fault).toUtf8();
      }
      auto now = world.files();
      if (now == before) {
        ++putBack;
        continue;
      }
      // Repaired: every file whole; the folder that stood where a member belongs kept aside.
      ++whole;
      EXPECT_TRUE(after.faults.empty()) << others(after.faults, -1);
      EXPECT_EQ(world.readFile(inTitle(title, u"data\\big.arc.backup-1\\inside.txt")), "kept");
    }
  }
  EXPECT_GT(putBack, 0);
  EXPECT_GT(whole, 0);
  EXPECT_GT(toldUndone, 0);
}

// --- The source of a run started without one, as the title's entry's "Modify" starts the
// installer copy in the pack's own folder.

// A copy of the download edition in `folder` (ending with a backslash).
void copyEdition(CheckWorld& world, const DualString& folder) {
  for (int v = 0; v < kDataVolumeCount; ++v) {
    world.writeFile(folder + DualString::fromUtf8(dataVolumes()[v].markerFile),
                    dataVolumes()[v].markerText);
  }
  world.writeFile(folder + DualString(u"remover.exe"), "the uninstaller");
  world.writeFile(folder + DualString(u"placer.exe"), "the installer");
  for (AppInfo* title : titleCatalogue()) {
    world.writeFile(folder + DualString(u"data\\") + title->archiveName(),
                    ziptest::makeArchive(members()));
  }
}

TEST(RecordedSource, ARunWithoutASourceTakesTheOneTheEntryRecords) {
  CheckWorld world;
  world.install("rapto_garasu");
  AppBase& garasu = titleWithId("rapto_garasu");
  ASSERT_EQ(uninstall_entry::installSource(garasu), DualString(u"C:\\Pack\\"));
  const std::string modify = "/verify /titles=rapto_garasu /log=C:\\logs\\run.log";
  EXPECT_EQ(exitCodeValue(ExitCode::kWhole), world.placer(modify, nullptr));
  EXPECT_TRUE(world.logHas({"硝子細工の夏休み", "checked", "whole"}));
  // The entry's own command (with /silent, as a script runs it) repairs from there too.
  const std::string repair = "/repair /titles=rapto_garasu /silent /log=C:\\logs\\run.log";
  fs::remove(world.host.files.hostPath(inTitle(garasu, u"readme.txt")));
  EXPECT_EQ(exitCodeValue(ExitCode::kRepaired), world.placer(repair, nullptr)) << world.log;
  EXPECT_TRUE(world.logHas({"\tsource\tC:\\Pack\\"}));
  EXPECT_TRUE(world.check(garasu).faults.empty());

  // The download folder gone: no source, and nothing waited for.
  fs::rename(world.host.files.hostPath(u"C:\\Pack"), world.host.files.hostPath(u"C:\\Moved"));
  EXPECT_EQ(exitCodeValue(ExitCode::kNoSourceData), world.placer(repair, nullptr));
  EXPECT_EQ(exitCodeValue(ExitCode::kNoSourceData), world.placer(modify, nullptr));
  EXPECT_TRUE(world.logHas({"source", "C:\\Pack\\", "the recorded source is gone"}));
  EXPECT_TRUE(world.logHas({"outcome", "exit code 4"}));

  // The folder there again, but without the title's archive: as good as gone.
  copyEdition(world, u"C:\\Pack\\");
  fs::remove(world.host.files.hostPath(DualString(u"C:\\Pack\\data\\") + garasu.archiveName()));
  EXPECT_EQ(exitCodeValue(ExitCode::kNoSourceData), world.placer(modify, nullptr));

  // A run without a source that would install, or a title nothing recorded a source for.
  EXPECT_EQ(exitCodeValue(ExitCode::kRefused),
            world.placer("/silent /titles=rapto_garasu", nullptr));
  EXPECT_EQ(exitCodeValue(ExitCode::kNoSourceData),
            world.placer("/verify /titles=rapto_soukyu /log=C:\\logs\\run.log", nullptr));
  EXPECT_TRUE(world.logHas({"source", "none recorded in the uninstall entry"}));
}

// The source is read from HKLM only: a folder any program of the user could name (the title's
// settings below HKCU) or a path that names no certain place is never taken.
TEST(RecordedSource, NeverAPathAUserCouldHavePlanted) {
  CheckWorld world;
  world.install("rapto_garasu");
  AppBase& garasu = titleWithId("rapto_garasu");
  const std::string modify = "/verify /titles=rapto_garasu /log=C:\\logs\\run.log";
  copyEdition(world, u"D:\\Mine\\");
  copyEdition(world, u"D:\\");
  fs::remove_all(world.host.files.hostPath(u"C:\\Pack"));
  for (const RegistryValue& value : garasu.settingValues(titleDir(garasu), u"C:\\Pack\\")) {
    if (value.isNumber || value.text.find(u"C:\\Pack") < 0) continue;
    ASSERT_TRUE(regWriteString(garasu.registryRoot(), garasu.registryKey(), value.name,
                               DualString(u"D:\\Mine\\")));
  }
  EXPECT_EQ(exitCodeValue(ExitCode::kNoSourceData), world.placer(modify, nullptr));
  EXPECT_FALSE(world.logHas({"D:\\Mine"}));

  const struct {
    const char16_t* recorded;
    int code;
  } cases[] = {
      {u"D:\\Mine\\", exitCodeValue(ExitCode::kWhole)},     // as an install records it
      {u"D:\\Mine", exitCodeValue(ExitCode::kWhole)},         // without its backslash
      {u"D:\\", exitCodeValue(ExitCode::kWhole)},             // a drive's root
      {u"Mine\\", exitCodeValue(ExitCode::kNoSourceData)},    // relative to whatever folder
      {u"D:\\x\\..\\Mine\\", exitCodeValue(ExitCode::kNoSourceData)},  // a detour
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DualString(c.recorded).toUtf8());
    ASSERT_TRUE(regWriteString(RegistryRoot::LocalMachine, garasu.uninstallKeyPath(),
                               u"InstallSource", c.recorded));
    EXPECT_EQ(c.code, world.placer(modify, nullptr));
  }
}

// Nor a folder another account can change: nobody chose it for this run, and what the run
// copies from it (the programs the entry starts, the titles' files) ends up where an
// administrator starts it. The same edition where only administrators change it is taken.
TEST(RecordedSource, NeverAFolderAnotherAccountCanChange) {
  CheckWorld world;
  world.host.files.giveWindowsRights("tester");
  world.install("rapto_garasu");
  AppBase& garasu = titleWithId("rapto_garasu");
  world.host.files.asUser("tester").makeFolder(u"C:\\Users\\tester\\Pack");
  copyEdition(world, u"C:\\Users\\tester\\Pack\\");
  copyEdition(world, u"C:\\Program Files\\Pack\\");
  const struct {
    const char16_t* recorded;
    ExitCode code;
  } cases[] = {
      {u"C:\\Pack\\", ExitCode::kNoSourceData},  // the install's own, made where users add
      {u"C:\\Users\\tester\\Pack\\", ExitCode::kNoSourceData},  // a user's own folder
      {u"C:\\Program Files\\Pack\\", ExitCode::kWhole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DualString(c.recorded).toUtf8());
    ASSERT_TRUE(regWriteString(RegistryRoot::LocalMachine, garasu.uninstallKeyPath(),
                               u"InstallSource", c.recorded));
    for (const char* run : {"/verify", "/repair /silent"}) {
      EXPECT_EQ(exitCodeValue(c.code),
                world.placer(std::string(run) + " /titles=rapto_garasu /log=C:\\logs\\run.log",
                             nullptr));
      if (c.code == ExitCode::kNoSourceData) {
        EXPECT_TRUE(world.logHas({"source", "can be changed by other accounts"})) << world.log;
      }
    }
  }
}

// A disc drive recorded: the disc in it is the source, and one that is not there is not
// waited for unattended.
TEST(RecordedSource, ADiscDriveRecordedIsTheSourceWhateverDiscIsIn) {
  CheckWorld world;
  world.install("rapto_hoshioka");
  AppBase& hoshioka = titleWithId("rapto_hoshioka");
  world.host.drives.setDriveType('e', platform::DriveType::CdRom);
  ASSERT_TRUE(regWriteString(RegistryRoot::LocalMachine, hoshioka.uninstallKeyPath(),
                             u"InstallSource", u"E:\\"));
  const std::string modify = "/verify /titles=rapto_hoshioka /log=C:\\logs\\run.log";
  EXPECT_EQ(exitCodeValue(ExitCode::kNoSourceData), world.placer(modify, nullptr));
  EXPECT_TRUE(world.logHas({"data volume", "E:", "the volume is not there"}));

  world.host.drives.insertDisc('e');
  const DataVolume& s1 = dataVolumes()[0];  // rapto_hoshioka's
  world.writeFile(DualString(u"E:\\") + DualString::fromUtf8(s1.markerFile), s1.markerText);
  world.writeFile(u"E:\\remover.exe", "the uninstaller");
  world.writeFile(u"E:\\placer.exe", "the installer");
  world.writeFile(u"E:\\data\\rapto_hoshioka.zip", ziptest::makeArchive(members()));
  EXPECT_EQ(exitCodeValue(ExitCode::kWhole), world.placer(modify, nullptr));
}

}  // namespace
