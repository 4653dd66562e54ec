// What an account without administrator rights can plant, swap or redirect, and what the
// elevated installer and uninstaller then do: each attack is a move the sandbox allows that
// account (its rights model refuses the rest), followed by the programs' start or run. Nothing
// outside the pack's own folders may change, and no instruction of the attacker's is carried
// out.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/durable_log.h"
#include "core/install_journal.h"
#include "core/pack_folder.h"
#include "core/registry_values.h"
#include "core/run_log.h"
#include "core/title_record.h"
#include "placer/placer_app.h"
#include "platform/host/host_platform.h"
#include "remover/finish_removal.h"
#include "remover/remover_app.h"
#include "remover/remover_paths.h"
#include "remover/tree_deletion.h"
#include "tests/unit/remover_titles.h"

namespace {

namespace fs = std::filesystem;
using platform::host::HostRights;
using platform::host::ProcessExit;
using remover_test::exists;
using remover_test::Layout;
using remover_test::titleAt;

constexpr const char16_t* kPack = u"C:\\ProgramData\\Hoshikage";
constexpr const char16_t* kInstallJournal = u"C:\\ProgramData\\Hoshikage\\install.journal";
constexpr const char16_t* kRemovalJournal = u"C:\\ProgramData\\Hoshikage\\removal.journal";
constexpr const char16_t* kLog = u"C:\\logs\\run.log";

// What other programs and users keep on the machine: none of it may change.
const char16_t* const kVictims[] = {
    u"C:\\Program Files\\Other Vendor\\app.dll",
    u"C:\\Windows\\System32\\spool\\drivers\\x.dll",
    u"C:\\Users\\other\\Documents\\secret.txt",
    u"D:\\Victim\\keep.txt",
    u"D:\\Victim\\sub\\deep.txt",
};

// A machine with Windows' rights on its drives and system folders, another program's files
// and another user's, and the titles installed as the installer leaves them.
struct AttackWorld {
  AttackWorld() {
    remover_test::setSystemFolders(host);
    host.files.giveWindowsRights("tester");
    for (const char16_t* victim : kVictims) write(victim, "victim");
    host.files.makeDirectories(u"C:\\logs");
    log.open(kLog);
  }

  void write(const DualString& path, const std::string& bytes) {
    remover_test::writeFile(host, path, bytes);
  }
  std::string read(const DualString& path) {
    std::ifstream in(host.files.hostPath(path), std::ios::binary);
    if (!in) return "<missing>";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Installs the title at D:\Games\<id>, in a folder the administrators made and protect.
  DualString install(int position, Layout layout = Layout()) {
    const DualString dir = DualString(u"D:\\Games\\") + titleAt(position).recordId();
    host.files.makeDirectories(u"D:\\Games");
    host.files.setRights(u"D:\\Games", HostRights{});
    remover_test::installTitle(host, position, dir, layout);
    return dir;
  }

  // What the installer and the uninstaller do first at every start.
  void startPrograms() {
    undoInterruptedInstall(&log);
    finishInterruptedRemoval(log);
  }

  // The uninstaller started unattended by its working copy: its exit code.
  int removeSilently(const std::string& arguments) {
    host.process.setModulePath(temporaryCopyPath(pack_folder::location()));
    host.process.setCommandLineArguments(DualString::fromUtf8(arguments.c_str()));
    try {
      RemoverApp().InitInstance();
    } catch (const ProcessExit& exit) {
      return exit.code;
    }
    return -1;
  }

  // The installer started unattended with `arguments` after its source: its exit code.
  int installSilently(const std::string& arguments) {
    host.process.setCommandLineArguments(DualString(u"\"C:\\Pack\\setup.exe\" ") +
                                         DualString::fromUtf8(arguments.c_str()));
    try {
      PlacerApp().InitInstance();
    } catch (const ProcessExit& exit) {
      return exit.code;
    }
    return -1;
  }

  // The victims that are gone or changed.
  std::vector<std::string> harmed() {
    std::vector<std::string> gone;
    for (const char16_t* victim : kVictims) {
      if (read(victim) != "victim") gone.push_back(DualString(victim).toUtf8());
    }
    return gone;
  }

  // What the start logged so far (each line is written through as it goes).
  std::string logText() { return read(kLog); }

  platform::host::HostPlatform host;
  platform::host::UserActions mallory = host.files.asUser("mallory");
  RunLog log;
};

// A journal's text: one record a line.
std::string records(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(UntrustedPlaces, PlantedJournalsAreNeverActedOn) {
#ifdef _WIN32
  GTEST_SKIP() << "the sandbox makes no links in the Windows build (the Windows tier tests the "
                  "real calls)";
#endif
  struct Attack {
    const char* what;
    std::function<bool(AttackWorld&)> plant;  // the attacker's moves: false when one failed
    std::function<void(AttackWorld&)> expect;
  };
  const Attack attacks[] = {
      {"an install journal in the pack's folder, made by a user before the first install, "
       "naming a title folder that links to another program's folder",
       [](AttackWorld& w) {
         return w.mallory.makeFolder(kPack) && w.mallory.makeFolder(u"D:\\Public") &&
                w.mallory.makeLink(u"D:\\Public\\rapto_hoshioka", u"D:\\Victim") &&
                w.mallory.writeFile(kInstallJournal,
                                    records({"T\trapto_hoshioka\tD:\\Public\\rapto_hoshioka",
                                             "D\tD:\\Public\\rapto_hoshioka\\sub",
                                             "F\tD:\\Public\\rapto_hoshioka\\keep.txt",
                                             "F\tD:\\Public\\rapto_hoshioka\\sub\\deep.txt"}));
       },
       [](AttackWorld& w) {
         // Set aside unread, and a new folder that is the administrators' own in its place.
         EXPECT_EQ(w.read(u"C:\\ProgramData\\Hoshikage.set-aside-1\\install.journal").substr(0, 2),
                   "T\t");
         EXPECT_NE(w.logText().find("set aside unread"), std::string::npos);
       }},
      {"a removal journal in the pack's folder made by a user, naming an installed title",
       [](AttackWorld& w) {
         w.install(1);
         return w.mallory.makeFolder(kPack) &&
                w.mallory.writeFile(kRemovalJournal,
                                    records({"T\trapto_soukyu", "D\tD:\\Games\\rapto_soukyu", "B"}));
       },
       [](AttackWorld& w) {
         EXPECT_TRUE(titleAt(1).isInstalled());
         EXPECT_TRUE(exists(w.host, u"D:\\Games\\rapto_soukyu\\data\\script.arc"));
       }},
      {"an install journal a user added to a pack's folder the administrators own but where "
       "users may add files, naming a title folder that links to another program's folder",
       [](AttackWorld& w) {
         w.host.files.makeDirectories(kPack);
         w.host.files.setRights(kPack,
                                HostRights{"Administrators", platform::host::others::kAdd, 0});
         return w.mallory.makeFolder(u"D:\\Public") &&
                w.mallory.makeLink(u"D:\\Public\\rapto_hoshioka", u"D:\\Victim") &&
                w.mallory.writeFile(kInstallJournal,
                                    records({"T\trapto_hoshioka\tD:\\Public\\rapto_hoshioka",
                                             "F\tD:\\Public\\rapto_hoshioka\\keep.txt"}));
       },
       [](AttackWorld& w) {
         EXPECT_EQ(w.read(u"C:\\ProgramData\\Hoshikage.set-aside-1\\install.journal").substr(0, 2),
                   "T\t");
         EXPECT_NE(w.logText().find("set aside unread"), std::string::npos);
       }},
      {"the pack's folder a link to a folder of the user's holding journals",
       [](AttackWorld& w) {
         w.install(1);
         return w.mallory.makeFolder(u"D:\\Mine") &&
                w.mallory.writeFile(u"D:\\Mine\\install.journal",
                                    records({"T\trapto_soukyu\tD:\\Games\\rapto_soukyu",
                                             "F\tD:\\Games\\rapto_soukyu\\data\\script.arc", "R"})) &&
                w.mallory.writeFile(u"D:\\Mine\\removal.journal",
                                    records({"T\trapto_soukyu", "D\tD:\\Games\\rapto_soukyu", "B"})) &&
                w.mallory.makeLink(kPack, u"D:\\Mine");
       },
       [](AttackWorld& w) {
         EXPECT_TRUE(titleAt(1).isInstalled());
         EXPECT_TRUE(exists(w.host, u"D:\\Games\\rapto_soukyu\\data\\script.arc"));
         // The link went as a link; what it pointed to was neither read nor changed.
         EXPECT_NE(w.read(u"D:\\Mine\\install.journal"), "<missing>");
         EXPECT_NE(w.read(u"D:\\Mine\\removal.journal"), "<missing>");
         EXPECT_EQ(platform::file_attribute::kInvalid, w.host.files.attributes(kPack));
       }},
  };
  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.what);
    AttackWorld world;
    ASSERT_TRUE(attack.plant(world)) << "the attacker's move was refused";
    world.startPrograms();
    EXPECT_EQ(world.harmed(), std::vector<std::string>{});
    attack.expect(world);
  }
}

// Journals in the administrators' own folder that are not what the installer writes (a link, a
// torn or oversized file, paths that lead out of the title's folders): whatever they say, the
// undo reaches nothing but a title's own folders, and never through a link.
TEST(UntrustedPlaces, AJournalInThePacksFolderReachesNothingButTheTitlesOwn) {
#ifdef _WIN32
  GTEST_SKIP() << "the sandbox makes no links in the Windows build (the Windows tier tests the "
                  "real calls)";
#endif
  struct Case {
    const char* what;
    std::function<void(AttackWorld&)> lay;  // the journal, and what the attacker made
    std::vector<const char16_t*> kept;      // files ("kept" their text) and folders to leave
  };
  // The pack's folder as the installer makes it, and a journal in it.
  const auto journal = [](AttackWorld& w, const std::string& text) {
    w.host.files.makeDirectories(kPack);
    w.host.files.setRights(kPack, HostRights{"Administrators", 0, 0, true});
    w.write(kInstallJournal, text);
  };
  const Case cases[] = {
      {"the journal is a link to another program's file",
       [](AttackWorld& w) {
         w.host.files.makeDirectories(kPack);
         w.host.files.setRights(kPack, HostRights{"Administrators", 0, 0, true});
         fs::create_symlink(w.host.files.hostPath(u"D:\\Victim\\keep.txt"),
                            w.host.files.hostPath(kInstallJournal));
       },
       {}},
      {"a torn last record",
       [&](AttackWorld& w) {
         w.write(u"D:\\G\\rapto_hoshioka\\a.txt", "kept");
         journal(w, "T\trapto_hoshioka\tD:\\G\\rapto_hoshioka\nF\tD:\\G\\rapto_hoshioka\\a.txt");
       },
       {u"D:\\G\\rapto_hoshioka\\a.txt"}},
      {"a journal longer than any the installer writes",
       [&](AttackWorld& w) {
         journal(w, records({"T\trapto_hoshioka\tD:\\Victim\\rapto_hoshioka"}));
         fs::resize_file(w.host.files.hostPath(kInstallJournal), DurableLog::kLongestLog + 1);
       },
       {}},
      {"its title folder a link to another program's folder",
       [&](AttackWorld& w) {
         ASSERT_TRUE(w.mallory.makeFolder(u"D:\\G"));
         ASSERT_TRUE(w.mallory.makeLink(u"D:\\G\\rapto_hoshioka", u"D:\\Victim"));
         journal(w, records({"T\trapto_hoshioka\tD:\\G\\rapto_hoshioka",
                             "D\tD:\\G\\rapto_hoshioka", "F\tD:\\G\\rapto_hoshioka\\keep.txt",
                             "D\tD:\\G\\rapto_hoshioka\\sub",
                             "F\tD:\\G\\rapto_hoshioka\\sub\\deep.txt"}));
       },
       {}},
      {"a sub-folder of the title folder a link to another program's folder",
       [&](AttackWorld& w) {
         ASSERT_TRUE(w.mallory.makeFolder(u"D:\\G"));
         ASSERT_TRUE(w.mallory.makeFolder(u"D:\\G\\rapto_hoshioka"));
         ASSERT_TRUE(w.mallory.makeLink(u"D:\\G\\rapto_hoshioka\\sub", u"D:\\Victim\\sub"));
         journal(w, records({"T\trapto_hoshioka\tD:\\G\\rapto_hoshioka",
                             "D\tD:\\G\\rapto_hoshioka\\sub",
                             "F\tD:\\G\\rapto_hoshioka\\sub\\deep.txt"}));
       },
       {}},
      {"an empty folder below a sub-folder of the title folder that links to another "
       "program's folder",
       [&](AttackWorld& w) {
         w.host.files.makeDirectories(u"D:\\Victim\\sub\\a\\empty");
         ASSERT_TRUE(w.mallory.makeFolder(u"D:\\G"));
         ASSERT_TRUE(w.mallory.makeFolder(u"D:\\G\\rapto_hoshioka"));
         ASSERT_TRUE(w.mallory.makeLink(u"D:\\G\\rapto_hoshioka\\sub", u"D:\\Victim\\sub"));
         journal(w, records({"T\trapto_hoshioka\tD:\\G\\rapto_hoshioka",
                             "D\tD:\\G\\rapto_hoshioka\\sub\\a\\empty"}));
       },
       {u"D:\\Victim\\sub\\a\\empty"}},
      {"files outside the title folder, beside it and through \"..\"",
       [&](AttackWorld& w) {
         w.write(u"D:\\G\\rapto_hoshiokax\\f", "kept");
         w.write(u"D:\\G\\rapto_hoshioka\\f", "ours");
         journal(w, records({"T\trapto_hoshioka\tD:\\G\\rapto_hoshioka",
                             "F\tD:\\Victim\\keep.txt", "F\tD:\\G\\rapto_hoshiokax\\f",
                             "F\tD:\\G\\rapto_hoshioka\\..\\..\\Victim\\keep.txt",
                             "F\tD:\\G\\rapto_hoshioka\\..\\rapto_hoshiokax\\f",
                             "D\tD:\\G\\rapto_hoshiokax", "D\tD:\\Victim\\sub"}));
       },
       {u"D:\\G\\rapto_hoshiokax\\f"}},
      {"a title folder with \"..\" in it",
       [&](AttackWorld& w) {
         journal(w, records({"T\trapto_hoshioka\tD:\\Victim\\..\\rapto_hoshioka",
                             "F\tD:\\Victim\\..\\rapto_hoshioka\\..\\Victim\\keep.txt"}));
       },
       {}},
      {"files of another title's Start-menu folder",
       [&](AttackWorld& w) {
         const DualString other =
             pathJoin(remover_test::kStartMenuRoot, titleAt(1).displayName());
         w.write(pathJoin(other, u"kept.lnk"), "kept");
         journal(w, records({"T\trapto_hoshioka\tD:\\G\\rapto_hoshioka",
                             "F\t" + pathJoin(other, u"kept.lnk").toUtf8(),
                             "D\t" + other.toUtf8()}));
       },
       {u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\ほしかげ堂スペシャルパック\\"
        u"蒼穹のリフレイン\\kept.lnk"}},
      {"a title folder at a drive's root, then one above it",
       [&](AttackWorld& w) {
         journal(w, records({"T\trapto_hoshioka\tD:\\rapto_hoshioka", "D\tD:\\Victim\\sub",
                             "D\tD:\\"}));
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AttackWorld world;
    c.lay(world);
    world.startPrograms();
    EXPECT_EQ(world.harmed(), std::vector<std::string>{});
    for (const char16_t* kept : c.kept) {
      // A folder kept is one still there; a file kept still says so.
      if (fs::is_directory(world.host.files.hostPath(kept))) continue;
      EXPECT_EQ(world.read(kept), "kept") << DualString(kept).toUtf8();
    }
    // A journal the run writes next is the pack's own file, never what a link there names.
    InstallJournal next;
    next.begin(titleAt(0), u"D:\\G2\\rapto_hoshioka");
    next.end();
    EXPECT_EQ(world.harmed(), std::vector<std::string>{});
  }
}

// The title's settings live where the user's own programs write (HKCU), and its per-user folder
// is named from one of them: set to lead elsewhere, the unattended uninstaller with /peruser
// deletes nothing outside the user's own data of the title.
TEST(UntrustedPlaces, ASettingLeadingElsewhereDeletesNothingThere) {
#ifdef _WIN32
  GTEST_SKIP() << "the sandbox makes no links in the Windows build (the Windows tier tests the "
                  "real calls)";
#endif
  struct Case {
    const char* what;
    const char16_t* installPath;  // the title's install-path setting as the user's program left it
    std::function<void(AttackWorld&)> prepare;
  };
  const Case cases[] = {
      {"\"..\" up to another program's folder",
       u"C:\\..\\..\\..\\..\\..\\..\\..\\Program Files\\Other Vendor", nullptr},
      {"\"..\" up to another user's profile", u"C:\\..\\..\\..\\..\\..\\..\\Users\\other", nullptr},
      {"\"..\" up to a system folder", u"C:\\..\\..\\..\\..\\..\\..\\Windows\\System32\\spool",
       nullptr},
      {"\"..\" up to a folder with a short name",
       u"C:\\..\\..\\..\\..\\..\\..\\PROGRA~1\\Other Vendor",
       [](AttackWorld& w) { w.host.files.setShortName(u"C:\\Program Files", "PROGRA~1"); }},
      {"a stream's name", u"D:\\Victim::$INDEX_ALLOCATION", nullptr},
      {"the uninstall entry's location with \"..\" in it, its folder gone",
       u"D:\\Games\\..\\Victim",
       [](AttackWorld& w) {
         fs::remove_all(w.host.files.hostPath(u"D:\\Games\\rapto_soukyu"));
         ASSERT_TRUE(regWriteString(platform::RegistryRoot::LocalMachine,
                                    titleAt(1).uninstallKeyPath(), u"InstallLocation",
                                    u"D:\\Games\\.."));
       }},
      {"a plain folder outside Program Files not named by the id, the entry's location gone",
       u"D:\\Victim",
       [](AttackWorld& w) {
         fs::remove_all(w.host.files.hostPath(u"D:\\Games\\rapto_soukyu"));
         ASSERT_TRUE(regDeleteValue(platform::RegistryRoot::LocalMachine,
                                    titleAt(1).uninstallKeyPath(), u"InstallLocation"));
       }},
      {"the per-user data's own folder a link to another program's folder", u"C:\\sub",
       [](AttackWorld& w) {
         const DualString store = DualString(remover_test::kLocalAppData) + DualString(u"\\VirtualStore");
         fs::remove_all(w.host.files.hostPath(store));
         ASSERT_TRUE(w.host.files.asUser("tester").makeLink(store, u"D:\\Victim"));
       }},
      {"a folder of the per-user data that is a link to another program's folder",
       u"C:\\Games\\rapto_soukyu",
       [](AttackWorld& w) {
         const DualString store = DualString(remover_test::kLocalAppData) + DualString(u"\\VirtualStore");
         // The user's own data of the title, replaced by a link.
         fs::remove_all(w.host.files.hostPath(store + DualString(u"\\Games\\rapto_soukyu")));
         ASSERT_TRUE(w.host.files.asUser("tester").makeLink(
             store + DualString(u"\\Games\\rapto_soukyu"), u"D:\\Victim"));
       }},
      {"a folder on the way to the per-user data that is a link to another program's folder",
       u"C:\\Games\\Other Vendor",
       [](AttackWorld& w) {
         const DualString store = DualString(remover_test::kLocalAppData) + DualString(u"\\VirtualStore");
         fs::remove_all(w.host.files.hostPath(store + DualString(u"\\Games")));
         ASSERT_TRUE(w.host.files.asUser("tester").makeLink(store + DualString(u"\\Games"),
                                                          u"C:\\Program Files"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AttackWorld world;
    world.install(1, Layout{true, true, true});
    if (c.prepare) c.prepare(world);
    // The user's own program, without administrator rights, changes the title's setting.
    ASSERT_TRUE(regWriteString(platform::RegistryRoot::CurrentUser,
                               static_cast<AppBase&>(titleAt(1)).registryKey(), u"INSTALL_PATH",
                               c.installPath));
    world.removeSilently("/silent /peruser /titles=rapto_soukyu /log=C:\\logs\\r.log");
    EXPECT_EQ(world.harmed(), std::vector<std::string>{});
    EXPECT_FALSE(titleAt(1).isInstalled());
  }
}

// A sub-folder of a folder being deleted is swapped for a link to another program's folder by
// the user who owns it, at every call of the walk in turn: what the link leads to is never
// entered, and the rest goes.
TEST(UntrustedPlaces, AFolderSwappedForALinkDuringTheDeletionIsNeverEntered) {
#ifdef _WIN32
  GTEST_SKIP() << "the sandbox makes no links in the Windows build (the Windows tier tests the "
                  "real calls)";
#endif
  const DualString store = DualString(remover_test::kLocalAppData) + DualString(u"\\VirtualStore");
  const DualString folder = store + DualString(u"\\Games\\rapto_soukyu");
  const auto lay = [&](AttackWorld& w) {
    w.host.files.makeDirectories(store);
    auto user = w.host.files.asUser("tester");
    ASSERT_TRUE(user.makeFolder(store + DualString(u"\\Games")));
    ASSERT_TRUE(user.makeFolder(folder));
    for (const char16_t* sub : {u"\\save", u"\\save\\slot", u"\\shots"}) {
      ASSERT_TRUE(user.makeFolder(folder + DualString(sub)));
    }
    for (const char16_t* file : {u"\\save\\a.dat", u"\\save\\slot\\b.dat", u"\\shots\\c.png",
                                 u"\\config.ini"}) {
      ASSERT_TRUE(user.writeFile(folder + DualString(file), "the user's"));
    }
  };
  const PlaceRule rule = [&](const DualString& resolved) {
    return isPathBelow(resolved, store);
  };
  int calls = 0;
  {
    AttackWorld clean;
    lay(clean);
    calls = -clean.host.files.calls();
    EXPECT_EQ(deleteTree(folder, rule, [](const DualString&) {}), DeletionOutcome::kDeleted);
    calls += clean.host.files.calls();
  }
  ASSERT_GT(calls, 10);
  for (const char16_t* swapped : {u"\\save", u"\\save\\slot", u"\\shots"}) {
    for (int n = 1; n <= calls; ++n) {
      SCOPED_TRACE(DualString(swapped).toUtf8() + " at call " + std::to_string(n));
      AttackWorld world;
      lay(world);
      const DualString sub = folder + DualString(swapped);
      int count = 0;
      bool done = false;
      world.host.files.atEveryCall([&](const std::string&, const DualString&) {
        if (++count != n || done || !exists(world.host, sub)) return;
        auto user = world.host.files.asUser("tester");
        done = user.rename(sub, sub + DualString(u"-away")) && user.makeLink(sub, u"D:\\Victim");
      });
      deleteTree(folder, rule, [](const DualString&) {});
      world.host.files.atEveryCall(nullptr);
      EXPECT_EQ(world.harmed(), std::vector<std::string>{});
    }
  }
}

// A file in use is left to Windows to delete at the restart, by its path, only where no other
// account can change a folder on that path before then: in the title's protected folder it
// is; in the user's own per-user folder it is not, and the message names it.
TEST(UntrustedPlaces, OnlyPathsNoOtherAccountCanChangeAreLeftToTheRestart) {
  AttackWorld world;
  const DualString dir = world.install(1, Layout{true, true, true});
  const DualString user = remover_test::perUserFolder(dir);
  world.host.files.holdOpen(dir + DualString(u"\\data\\script.arc"));
  world.host.files.holdOpen(user + DualString(u"\\save\\save01.dat"));
  EXPECT_EQ(world.removeSilently("/silent /peruser /titles=rapto_soukyu /log=C:\\logs\\r.log"), 1);
  const std::vector<std::string>& later = world.host.files.deletedAtRestart();
  EXPECT_NE(std::find(later.begin(), later.end(), (dir + DualString(u"\\data\\script.arc")).toUtf8()),
            later.end());
  for (const std::string& path : later) {
    EXPECT_EQ(path.find("VirtualStore"), std::string::npos) << path;
  }
  const std::string log = world.read(u"C:\\logs\\r.log");
  EXPECT_NE(log.find("save01.dat\tin use, and another account may change a folder on its way"),
            std::string::npos)
      << log;
}

// The log of an elevated run (/log=FILE) in a folder a user may change: what the user put at
// its name beforehand (a link or a second name to another program's file, a folder, a device)
// ends the run with exit code 2 before it does anything, and nothing is written through it.
TEST(UntrustedPlaces, ALogNameAUserPreparedIsRefusedAndNothingIsDone) {
#ifdef _WIN32
  GTEST_SKIP() << "the sandbox makes no links in the Windows build (the Windows tier tests the "
                  "real calls)";
#else
  const DualString shared = u"D:\\Shared";
  const DualString log = u"D:\\Shared\\run.log";
  struct Case {
    const char* what;
    std::function<bool(AttackWorld&)> plant;
  };
  const Case cases[] = {
      {"a link to another program's file",
       [&](AttackWorld& w) { return w.mallory.makeLink(log, kVictims[0]); }},
      {"a second name of that file",
       [&](AttackWorld& w) { return w.mallory.makeHardLink(log, kVictims[0]); }},
      {"a folder", [&](AttackWorld& w) { return w.mallory.makeFolder(log); }},
      {"a device", [&](AttackWorld& w) {
         return ::mkfifo(w.host.files.hostPath(log).c_str(), 0666) == 0;
       }},
  };
  const std::string logSwitch = " /log=" + log.toUtf8();
  for (const Case& c : cases) {
    for (const bool remover : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (remover ? ", the uninstaller" : ", the installer"));
      AttackWorld world;
      const DualString dir = world.install(1);
      ASSERT_TRUE(world.mallory.makeFolder(shared));
      ASSERT_TRUE(c.plant(world));
      const int code =
          remover ? world.removeSilently("/silent /titles=rapto_soukyu" + logSwitch)
                  : world.installSilently("/silent /dir=D:\\G /titles=rapto_hoshioka" + logSwitch);
      EXPECT_EQ(code, 2);
      EXPECT_EQ(world.harmed(), std::vector<std::string>{});
      EXPECT_TRUE(titleAt(1).isInstalled());
      EXPECT_TRUE(exists(world.host, dir));
      EXPECT_FALSE(titleAt(0).isRegistered());
      EXPECT_FALSE(exists(world.host, u"D:\\G"));
    }
  }
#endif
}

}  // namespace
