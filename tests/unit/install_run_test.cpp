// The install run on the host platform, with real files in the sandbox: the target rules, the
// copy with its verification, the registration, the rollback, the member-name check, and every
// platform call of a title's install failed in turn.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/pack_folder.h"
#include "core/paths.h"
#include "core/data_volumes.h"
#include "core/installed_packages.h"
#include "core/registry_values.h"
#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "core/uninstall_entry.h"
#include "core/exit_codes.h"
#include "core/program_exclusion.h"
#include "placer/format_text.h"
#include "placer/member_names.h"
#include "placer/placer_app.h"
#include "placer/placer_dlg.h"
#include "placer/resource.h"
#include "placer/texts.h"
#include "placer_resources.h"
#include "remover/remover_app.h"
#include "remover/remover_paths.h"
#include "remover_resources.h"
#include "setup/setup_app.h"
#include "tests/unit/launcher_view.h"
#include "tests/unit/remover_titles.h"
#include "platform/host/host_platform.h"
#include "tests/support/held_threads.h"
#include "tests/support/shipped_programs.h"
#include "tests/support/zip_writer.h"
#include "tests/unit/session_end.h"
#include "ui/host/host_dialog_runner.h"

namespace {

namespace fs = std::filesystem;
using platform::RegistryRoot;
using ui::host::HostWindow;

AppBase& titleAt(int position) { return *static_cast<AppBase*>(titleCatalogue().at(position)); }

const char16_t* kStartMenu = u"C:\\ProgramData\\Programs";

// The uninstaller's list window and its message for an undone install, whose resource header
// cannot be included beside the installer's.
constexpr int kRemoverList = 105;
constexpr int kRemoverInstallUndone = 136;  // the uninstaller's IDD_INSTALL_UNDONE

// Message dialogs answered from a table (1 unless told otherwise) and recorded; the main window
// goes to the host runner, which the test scripts.
class AnsweringRunner : public ui::DialogRunner {
 public:
  explicit AnsweringRunner(ui::host::HostDialogRunner& windows, int mainWindow = IDD_PLACER)
      : windows_(windows), mainWindow_(mainWindow), previous_(ui::installRunner(this)) {}
  ~AnsweringRunner() override { ui::installRunner(previous_); }

  int runModal(ui::Dialog& dialog) override {
    if (dialog.templateId() == mainWindow_) return windows_.runModal(dialog);
    shown.push_back(dialog.templateId());
    const auto it = answers.find(dialog.templateId());
    return it == answers.end() ? ui::kIdOk : it->second;
  }

  std::map<int, int> answers;
  std::vector<int> shown;

 private:
  ui::host::HostDialogRunner& windows_;
  int mainWindow_;
  ui::DialogRunner* previous_;
};

std::vector<ziptest::Member> ordinaryMembers() {
  return {
      {"readme.txt", "read me\r\n"},
      {"sub/", "", 0},
      {"sub/データ.bin", std::string(150000, 'd') + "end"},
      {"sub/inner folder/", "", 0},
      {"sub/inner folder/x y.txt", "inner blank"},
      {"empty.dat", ""},
  };
}

std::string zipOf(const std::vector<ziptest::Member>& members) {
  ziptest::ZipWriter zip;
  for (const auto& member : members) zip.add(member);
  zip.centralDirectory();
  zip.endRecord();
  return zip.bytes();
}

// Every file and folder of the sandbox with its bytes, for before-and-after comparisons.
using Tree = std::map<std::string, std::string>;

// An edition in C:\Pack with every title's archive, a Start menu, drives C: and D:, and the
// installer's window ready to be scripted. Tests may make more than one, one after another.
struct InstallWorld {
  InstallWorld() {
    host_.process.setCommandLineArguments(u"\"C:\\Pack\\setup.exe\"");
    for (int v = 0; v < kDataVolumeCount; ++v) {
      writeFile(DualString(u"C:\\Pack\\") + DualString::fromUtf8(dataVolumes()[v].markerFile),
                dataVolumes()[v].markerText);
    }
    writeFile(u"C:\\Pack\\remover.exe", "the uninstaller");
    writeFile(u"C:\\Pack\\placer.exe", "the installer");
    for (int i = 0; i < titleCatalogue().count(); ++i) setArchive(i, zipOf(ordinaryMembers()));
    host_.shell.setSpecialFolder(platform::SpecialFolder::CommonPrograms, kStartMenu);
    host_.shell.setSpecialFolder(platform::SpecialFolder::ProgramFiles, u"C:\\Program Files (x86)");
    host_.shell.setEnvironment("ProgramW6432", u"C:\\Program Files");
    host_.files.makeDirectories(kStartMenu);
    host_.files.makeDirectories(u"D:\\");
    // The install journal's folder, there from an earlier run, so that snapshots compare alike.
    host_.shell.setSpecialFolder(platform::SpecialFolder::CommonAppData, u"C:\\ProgramData");
    host_.files.makeDirectories(u"C:\\ProgramData\\Hoshikage");
    host_.files.setFreeSpace('c', uint64_t{1} << 44);
    host_.files.setFreeSpace('d', uint64_t{1} << 44);
  }

  void writeFile(const DualString& path, const std::string& bytes) {
    const auto host = host_.files.hostPath(path);
    fs::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string readFile(const DualString& path) {
    std::ifstream in(host_.files.hostPath(path), std::ios::binary);
    if (!in) return "<missing>";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool exists(const DualString& path) { return fs::exists(host_.files.hostPath(path)); }

  void setArchive(int position, const std::string& bytes) {
    writeFile(DualString(u"C:\\Pack\\data\\") + titleAt(position).archiveName(), bytes);
  }

  // Ticks the titles, types the target, presses "実行" and returns the message dialogs shown.
  // `before` runs just before the click (to arm a fault), `during` at every message pump.
  std::vector<int> install(const std::vector<int>& positions, const DualString& target,
                           const std::function<void()>& before = {},
                           const std::function<void(HostWindow&)>& during = {}) {
    AnsweringRunner answering(runner_);
    answering.answers = answers_;
    runner_.expect(IDD_PLACER, [&](HostWindow& window) {
      for (int position : positions) window.click(titleAt(position).controlId());
      window.setText(IDC_TARGET_DIR, target);
      window.atEveryPump = during;
      if (before) before();
      window.click(IDC_EXECUTE);
      window.atEveryPump = nullptr;
      targetText_ = window.text(IDC_TARGET_DIR).toUtf8();
      window.endDialog(0);
    });
    dialog_ = std::make_unique<PlacerDlg>(windowLog_);
    dialog_->DoModal();
    EXPECT_TRUE(runner_.allStepsUsed());
    return answering.shown;
  }

  // Runs the installer unattended: the edition's source argument, then `switches`. Returns
  // the exit code; no dialog may show. The log, when asked for, is read into log_.
  int installSilently(const std::string& switches) {
    AnsweringRunner answering(runner_);
    host_.process.setCommandLineArguments(DualString(u"\"C:\\Pack\\setup.exe\" ") +
                                          DualString::fromUtf8(switches.c_str()));
    int code = -1;
    try {
      PlacerApp app;
      app.InitInstance();
      ADD_FAILURE() << "the unattended installer returned instead of ending";
    } catch (const platform::host::ProcessExit& exit) {
      code = exit.code;
    }
    EXPECT_EQ(answering.shown, std::vector<int>{}) << switches;
    log_ = readFile(u"C:\\logs\\install.log");
    return code;
  }
  // Whether a line of the log holds every one of the texts.
  bool logHas(std::initializer_list<std::string> parts) const {
    size_t start = 0;
    while (start < log_.size()) {
      const size_t end = log_.find('\n', start);
      const std::string line = log_.substr(start, end == std::string::npos ? end : end - start);
      bool all = true;
      for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
      if (all) return true;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return false;
  }

  // The sandbox's files without the unattended run's log (C:\logs\install.log).
  Tree filesWithoutLog() {
    Tree tree = files();
    for (auto it = tree.begin(); it != tree.end();) {
      it = it->first.find("install.log") != std::string::npos ? tree.erase(it) : std::next(it);
    }
    return tree;
  }

  Tree files() {
    Tree tree;
    for (const auto& item : fs::recursive_directory_iterator(host_.files.sandbox())) {
      const std::string name = item.path().lexically_relative(host_.files.sandbox()).u8string();
      if (item.is_directory()) {
        tree[name] = "<folder>";
      } else {
        std::ifstream in(item.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        const bool readOnly =
            (item.status().permissions() & fs::perms::owner_write) == fs::perms::none;
        tree[name] = std::to_string(bytes.size()) + " bytes #" +
                     std::to_string(std::hash<std::string>()(bytes) % 1000000) +
                     (readOnly ? " read-only" : "");
      }
    }
    return tree;
  }

  // The title's start shortcut, and its uninstall shortcut.
  static DualString shortcut(int position, bool uninstall) {
    const DualString name = titleAt(position).displayName();
    return DualString(kStartMenu) + DualString(u"\\ほしかげ堂スペシャルパック\\") + name +
           DualString(u"\\") + name +
           DualString(uninstall ? u" アンインストール.lnk" : u" 実行.lnk");
  }

  // What a title's folder may hold before the run (an earlier install of the title, or a
  // folder the user told the installer to install into): older copies of two members with
  // other bytes and longer, a read-only older uninstaller, a saved game the archive does not
  // hold; and an older start shortcut.
  void layFilesFromBefore(int position, const DualString& titleDir) {
    writeFile(titleDir + DualString(u"\\readme.txt"), std::string(500, 'o'));
    writeFile(titleDir + DualString(u"\\sub\\データ.bin"), std::string(200000, 'p'));
    writeFile(titleDir + DualString(u"\\remover.exe"), "an older uninstaller, longer than the new");
    host_.files.setReadOnly(titleDir + DualString(u"\\remover.exe"), true);
    writeFile(titleDir + DualString(u"\\save\\game.sav"), "a saved game");
    writeFile(shortcut(position, false), "older\n\n\n");
  }
  // The title installed over those files: the saved game kept, no backup left.
  void expectInstalledOverFilesFromBefore(int position, const DualString& titleDir,
                                          bool ownCopyAllowed = false) {
    expectInstalled(position, titleDir, ownCopyAllowed);
    EXPECT_EQ("a saved game", readFile(titleDir + DualString(u"\\save\\game.sav")));
    for (const auto& entry : files()) {
      EXPECT_EQ(entry.first.find(".backup-"), std::string::npos) << entry.first;
    }
  }

  // The registry the run touches: each title's own key, the machine's record of it, its
  // uninstall entry and the pack's list.
  std::string registry() {
    std::string out = regReadString(RegistryRoot::LocalMachine, u"Software\\Hoshikage\\hkset",
                                    u"installed_package_list")
                          .toUtf8();
    for (int i = 0; i < titleCatalogue().count(); ++i) {
      AppBase& title = titleAt(i);
      for (const auto& [root, key] :
           {std::pair{title.registryRoot(), title.registryKey()},
            std::pair{RegistryRoot::LocalMachine, title.machineRecordKey()},
            std::pair{RegistryRoot::LocalMachine, title.uninstallKeyPath()}}) {
        out += "\n[" + key.toUtf8() + (host_.registry.keyExists(root, key) ? "]" : " absent]");
        for (const std::string& name : host_.registry.valueNames(root, key)) {
          out += " " + name + "=" +
                 regReadString(root, key, DualString::fromUtf8(name.c_str())).toUtf8();
        }
      }
    }
    return out;
  }

  // The title's files, uninstaller copy, settings, uninstall entry and shortcuts are there.
  // The title installed whole in titleDir. Its entry and shortcut start the uninstaller copy
  // in the pack's own folder; the copy in the title's folder when that folder is known to be
  // out of other accounts' reach and the pack's folder could not be used (`ownCopyAllowed`).
  void expectInstalled(int position, const DualString& titleDir, bool ownCopyAllowed = false) {
    AppBase& title = titleAt(position);
    SCOPED_TRACE(title.recordId().toUtf8());
    for (const auto& member : ordinaryMembers()) {
      DualString path = titleDir + DualString(u"\\") + DualString::fromUtf8(member.name.c_str());
      path.slashesToBackslashes();
      if (member.name.back() == '/') {
        EXPECT_TRUE(host_.files.isDirectory(path)) << path.toUtf8();
      } else {
        const std::string found = readFile(path);
        EXPECT_TRUE(found == member.content)
            << path.toUtf8() << ": " << found.size() << " bytes, not the member's "
            << member.content.size();
      }
    }
    const DualString ownCopy = titleDir + DualString(u"\\remover.exe");
    EXPECT_EQ("the uninstaller", readFile(ownCopy));
    DualString remover = DualString(u"C:\\ProgramData\\Hoshikage\\") + title.recordId() +
                         DualString(u"\\remover.exe");
    const DualString started = regReadString(RegistryRoot::LocalMachine,
                                             title.uninstallKeyPath(), u"UninstallString");
    if (ownCopyAllowed && started.find(u"ProgramData") < 0) remover = ownCopy;
    EXPECT_EQ("the uninstaller", readFile(remover));
    EXPECT_TRUE(title.isInstalled());
    const DualString entry = title.uninstallKeyPath();
    EXPECT_EQ("ほしかげ堂スペシャルパック " + title.displayName().toUtf8(),
              regReadString(RegistryRoot::LocalMachine, entry, u"DisplayName").toUtf8());
    const DualString command =
        remover.find(u" ") >= 0 ? DualString(u"\"") + remover + DualString(u"\"") : remover;
    EXPECT_EQ(command, regReadString(RegistryRoot::LocalMachine, entry, u"UninstallString"));
    // "Modify": the installer copy beside the uninstaller copy repairs the title from the
    // folder the install ran from.
    const DualString placer = remover.left(remover.findLast(u"\\") + 1) + DualString(u"placer.exe");
    EXPECT_EQ("the installer", readFile(placer));
    const DualString modify = placer.find(u" ") >= 0 ? DualString(u"\"") + placer + DualString(u"\"")
                                                     : placer;
    EXPECT_EQ(modify + DualString(u" /repair /titles=") + title.recordId(),
              regReadString(RegistryRoot::LocalMachine, entry, u"ModifyPath"));
    EXPECT_EQ(DualString(u"C:\\Pack\\"),
              regReadString(RegistryRoot::LocalMachine, entry, u"InstallSource"));

    const DualString folder = DualString(kStartMenu) +
                              DualString(u"\\ほしかげ堂スペシャルパック\\") + title.displayName() +
                              DualString(u"\\") + title.displayName();
    platform::Shell::Shortcut start, uninstall;
    ASSERT_TRUE(host_.shell.readShortcut(folder + DualString(u" 実行.lnk"), &start));
    EXPECT_EQ(title.programPath(), start.target);
    EXPECT_EQ(DualString(u""), start.arguments);
    ASSERT_TRUE(
        host_.shell.readShortcut(folder + DualString(u" アンインストール.lnk"), &uninstall));
    EXPECT_EQ(remover, uninstall.target);
    EXPECT_EQ(title.recordId(), uninstall.arguments);
  }

  // Starts the installer (or the uninstaller) anew, as after a kill, and closes its window at
  // once: the message dialogs it showed first.
  std::vector<int> restartInstaller() {
    AnsweringRunner answering(runner_);
    host_.process.setCommandLineArguments(u"\"C:\\Pack\\setup.exe\"");
    runner_.expect(IDD_PLACER, [](HostWindow& window) { window.endDialog(0); });
    PlacerApp().InitInstance();
    return answering.shown;
  }
  std::vector<int> restartUninstaller() {
    ui::host::HostDialogRunner runner{removerResources()};
    AnsweringRunner answering(runner, kRemoverList);
    runner.expect(kRemoverList, [](HostWindow& window) { window.endDialog(0); });
    host_.process.setModulePath(temporaryCopyPath(pack_folder::location()));
    host_.process.setCommandLineArguments(u"");
    RemoverApp().InitInstance();
    // The uninstaller's message has its own number there.
    for (int& id : answering.shown) id = id == kRemoverInstallUndone ? IDD_INSTALL_UNDONE : -id;
    return answering.shown;
  }

  void expectNothingOf(int position, const DualString& dir) {
    SCOPED_TRACE(titleAt(position).recordId().toUtf8());
    AppBase& title = titleAt(position);
    EXPECT_FALSE(exists(title.subPath(dir)));
    EXPECT_FALSE(title.isRegistered());
    EXPECT_FALSE(host_.registry.keyExists(RegistryRoot::LocalMachine, title.uninstallKeyPath()));
    EXPECT_FALSE(exists(DualString(kStartMenu) + DualString(u"\\ほしかげ堂スペシャルパック\\") +
                        title.displayName()));
  }

  platform::host::HostPlatform host_;
  ui::host::HostDialogRunner runner_{placerResources()};
  std::map<int, int> answers_;
  std::unique_ptr<PlacerDlg> dialog_;  // the last run's window, for its state afterwards
  RunLog* windowLog_ = nullptr;        // where the window's runs log; none when null
  std::string targetText_;
  std::string log_;  // the unattended run's log
};

class InstallRunTest : public testing::Test, public InstallWorld {};

TEST_F(InstallRunTest, AllSevenTitlesInstallRegisterAndGetTheirShortcuts) {
  EXPECT_EQ(install({0, 1, 2, 3, 4, 5, 6}, u"D:\\Games"), std::vector<int>{IDD_INSTALL_DONE});
  for (int i = 0; i < 7; ++i) expectInstalled(i, titleAt(i).subPath(u"D:\\Games"));
  EXPECT_EQ(0u, dialog_->requiredBytes);
  EXPECT_EQ(0u, dialog_->lastRun->verifyBufferSize());
}

struct TargetCase {
  const char16_t* typed;
  const char* shown;    // the edit box afterwards
  const char16_t* dir;  // where the title lands
};

class TargetText : public InstallRunTest, public testing::WithParamInterface<TargetCase> {};

TEST_P(TargetText, DecidesTheTitleDirectory) {
  EXPECT_EQ(install({0}, GetParam().typed), std::vector<int>{IDD_INSTALL_DONE});
  EXPECT_EQ(GetParam().shown, targetText_);
  expectInstalled(0, titleAt(0).subPath(GetParam().dir));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TargetText,
    testing::Values(
        TargetCase{u"D:\\Games", "D:\\Games", u"D:\\Games"},
        TargetCase{u"  D:\\Games\\  ", "  D:\\Games\\  ", u"D:\\Games"},
        TargetCase{u"D:\\", "D:\\ほしかげ堂スペシャルパック", u"D:\\ほしかげ堂スペシャルパック"},
        TargetCase{u"D:", "D:\\ほしかげ堂スペシャルパック", u"D:\\ほしかげ堂スペシャルパック"},
        TargetCase{u"C:Games", "C:Games\\ほしかげ堂スペシャルパック",
                   u"C:\\Games\\ほしかげ堂スペシャルパック"},
        // Without a backslash the product folder is added; slashes then count as backslashes.
        TargetCase{u"D:/Games/Pack", "D:\\Games\\Pack\\ほしかげ堂スペシャルパック",
                   u"D:\\Games\\Pack\\ほしかげ堂スペシャルパック"},
        // UninstallString is quoted here, as it holds a blank.
        TargetCase{u"D:\\My Games", "D:\\My Games", u"D:\\My Games"},
        // Any character, whatever the code page holds.
        TargetCase{u"D:\\게임 🎮\\パック", "D:\\게임 🎮\\パック", u"D:\\게임 🎮\\パック"},
        TargetCase{u"D:/게임 🎮", "D:\\게임 🎮\\ほしかげ堂スペシャルパック",
                   u"D:\\게임 🎮\\ほしかげ堂スペシャルパック"}));

TEST_F(InstallRunTest, RefusedTargetsShowTheirDialogAndLeaveNothing) {
  const Tree before = files();
  EXPECT_EQ(install({0, 1}, u"C:\\Program Files\\Games"),
            std::vector<int>{IDD_PROGRAM_FILES_REFUSED});
  EXPECT_EQ(install({0, 1}, u"c:\\program files (x86)\\x"),
            std::vector<int>{IDD_PROGRAM_FILES_REFUSED});
  EXPECT_EQ(before, files());
  EXPECT_EQ(install({}, u"D:\\Games"), std::vector<int>{});  // nothing ticked: nothing shown
  // C:Program Files is C:\Program Files, found by the check of each title.
  EXPECT_FALSE(titleAt(0).allowsProgramFiles());
  EXPECT_EQ(install({0}, u"C:Program Files"), std::vector<int>{IDD_BAD_TARGET});
  EXPECT_EQ(before, files());
  // A short name of Program Files leads there: the title's check judges where a path leads.
  // (The sandbox models short names on the host only: under Windows its folders have the
  // system's own.)
#ifndef _WIN32
  host_.files.makeDirectories(u"C:\\Program Files");
  host_.files.setShortName(u"C:\\Program Files", "PROGRA~1");
  const Tree withProgramFiles = files();
  EXPECT_EQ(install({0}, u"C:\\PROGRA~1\\Games"), std::vector<int>{IDD_BAD_TARGET});
  EXPECT_EQ(withProgramFiles, files());
#endif
}

// A target without a drive letter lies on the current drive, and is named with its letter
// (which the next start's undo needs); one that is no plain path on a drive is refused.
TEST_F(InstallRunTest, AnEmptyBoxMeansTheRootOfTheCurrentDrive) {
  host_.files.makeDirectories(u"C:\\");
  EXPECT_EQ(install({0}, u""), std::vector<int>{IDD_INSTALL_DONE});
  EXPECT_EQ("", targetText_);
  const DualString dir = DualString(u"C:\\") + titleAt(0).recordId();
  expectInstalled(0, dir);
  EXPECT_EQ(dir, uninstall_entry::titleDirectory(titleAt(0)));
  EXPECT_EQ(install({1}, u"\\G"), std::vector<int>{IDD_INSTALL_DONE});
  expectInstalled(1, titleAt(1).subPath(u"C:\\G"));

  const Tree before = files();
  for (const char16_t* target : {u"\\\\server\\share\\G", u"D:\\G\\..\\H", u"D:\\G.\\H"}) {
    SCOPED_TRACE(DualString(target).toUtf8());
    EXPECT_EQ(install({2}, target), std::vector<int>{IDD_BAD_TARGET});
  }
  EXPECT_EQ(before, files());
  EXPECT_FALSE(titleAt(2).isRegistered());
}

TEST_F(InstallRunTest, LowSpaceWarnsAndGoesOnOnlyWhenForced) {
  host_.files.setFreeSpace('d', 1000);
  answers_[IDD_LOW_SPACE] = ui::kIdCancel;
  EXPECT_EQ(install({0}, u"D:\\New\\Deeper"), std::vector<int>{IDD_LOW_SPACE});
  EXPECT_FALSE(exists(u"D:\\New"));  // the missing parents go with the title directory

  answers_[IDD_LOW_SPACE] = ui::kIdOk;  // "強制実行"
  EXPECT_EQ(install({0}, u"D:\\New\\Deeper"), (std::vector<int>{IDD_LOW_SPACE, IDD_INSTALL_DONE}));
  expectInstalled(0, titleAt(0).subPath(u"D:\\New\\Deeper"));
}

// The free space written files take is gone for what follows: exactly enough is enough, and a
// title already installed no longer counts.
TEST_F(InstallRunTest, ExactlyEnoughSpaceIsEnoughAndInstalledTitlesNoLongerCount) {
  host_.files.setFreeSpace('d', titleAt(0).installSize());
  EXPECT_EQ(install({0}, u"D:\\A"), std::vector<int>{IDD_INSTALL_DONE});
  host_.files.setFreeSpace('d', titleAt(1).installSize() + titleAt(2).installSize());
  EXPECT_EQ(install({1, 2}, u"D:\\B"), std::vector<int>{IDD_INSTALL_DONE});
  host_.files.setFreeSpace('d', titleAt(3).installSize() - 1);
  answers_[IDD_LOW_SPACE] = ui::kIdCancel;
  EXPECT_EQ(install({3}, u"D:\\C"), std::vector<int>{IDD_LOW_SPACE});
}

// Folders above a title's that another account made before the first install (the default
// folder may be made by any user) are that account's: it may rename the title's folder away
// and put a program of its own there. What the uninstall entry and the shortcut start with
// administrator rights lies in the pack's own folder, out of its reach all the same.
TEST_F(InstallRunTest, AFolderAUserMadeAboveTheTitleCannotChangeWhatItsEntryStarts) {
  host_.files.giveWindowsRights();
  platform::host::UserActions mallory = host_.files.asUser("mallory");
  for (const char16_t* made : {u"D:\\Games", u"C:\\ほしかげ堂スペシャルパック"}) {
    SCOPED_TRACE(DualString(made).toUtf8());
    ASSERT_TRUE(mallory.makeFolder(made));
    EXPECT_EQ(install({1}, made), std::vector<int>{IDD_INSTALL_DONE});
    const DualString titleDir = titleAt(1).subPath(made);
    expectInstalled(1, titleDir);
    const DualString copy = DualString(u"C:\\ProgramData\\Hoshikage\\rapto_soukyu\\remover.exe");
    platform::Security security;
    bool isLink = true;
    ASSERT_TRUE(host_.files.security(u"C:\\ProgramData\\Hoshikage\\rapto_soukyu", &security,
                                     &isLink));
    EXPECT_TRUE(security.keepsOthersOut());
    // What the account can do, and what it cannot.
    EXPECT_TRUE(mallory.rename(titleDir, titleDir + DualString(u"-away")));
    EXPECT_TRUE(mallory.makeFolder(titleDir));
    EXPECT_TRUE(mallory.writeFile(titleDir + DualString(u"\\remover.exe"), "mallory's program"));
    EXPECT_FALSE(mallory.writeFile(copy, "mallory's program"));
    EXPECT_FALSE(mallory.rename(u"C:\\ProgramData\\Hoshikage", u"C:\\ProgramData\\Mine"));
    EXPECT_EQ("the uninstaller", readFile(copy));
    EXPECT_EQ(copy, regReadString(RegistryRoot::LocalMachine, titleAt(1).uninstallKeyPath(),
                                  u"UninstallString"));
    titleAt(1).unregisterInstall();
  }
}

// A title folder a user owns (one that was there, and the run was told to use it): at each
// open of the title's copy in turn, the user puts a second name of another program's file at
// the name the run has just looked at and found free, or has just set a file aside from. The
// run never opens what it did not make: that goes aside too and the file is made again. The
// other program's file keeps its bytes, and the title installs whole.
TEST(InstallAttack, ASecondNamePlantedAfterTheLookIsNeverWrittenThrough) {
#ifdef _WIN32
  GTEST_SKIP() << "the sandbox makes no links in the Windows build";
#else
  const DualString victim = u"C:\\Program Files\\Other Vendor\\app.dll";
  const DualString target = u"D:\\Games";
  const DualString titleDir = titleAt(1).subPath(target);
  const auto lay = [&](InstallWorld& w) {
    w.host_.files.giveWindowsRights();
    w.writeFile(victim, "victim");
    platform::host::UserActions mallory = w.host_.files.asUser("mallory");
    ASSERT_TRUE(mallory.makeFolder(target));
    ASSERT_TRUE(mallory.makeFolder(titleDir));
    w.layFilesFromBefore(1, titleDir);
  };
  // The opens of the title's files, each a look or the open that follows it (not the looks
  // for a free backup name: what the user puts there is left alone).
  const auto opensIn = [&](const std::string& step, const DualString& path) {
    return step == "open" && isPathBelow(path, titleDir) && path.find(u".backup-") < 0;
  };
  int opens = 0;
  {
    InstallWorld clean;
    lay(clean);
    clean.host_.files.atEveryCall([&](const std::string& step, const DualString& path) {
      if (opensIn(step, path)) ++opens;
    });
    EXPECT_EQ(clean.install({1}, target),
              (std::vector<int>{IDD_DIRECTORY_EXISTS, IDD_INSTALL_DONE}));
  }
  ASSERT_GT(opens, 6);
  int plants = 0;
  for (int n = 1; n <= opens; ++n) {
    SCOPED_TRACE("at open " + std::to_string(n));
    InstallWorld world;
    lay(world);
    platform::host::UserActions mallory = world.host_.files.asUser("mallory");
    int count = 0;
    world.host_.files.atEveryCall([&](const std::string& step, const DualString& path) {
      if (!opensIn(step, path) || ++count != n || world.exists(path)) return;
      if (mallory.makeHardLink(path, victim)) ++plants;
    });
    EXPECT_EQ(world.install({1}, target),
              (std::vector<int>{IDD_DIRECTORY_EXISTS, IDD_INSTALL_DONE}));
    world.host_.files.atEveryCall(nullptr);
    EXPECT_EQ("victim", world.readFile(victim));
    world.expectInstalledOverFilesFromBefore(1, titleDir);
  }
  EXPECT_GT(plants, opens / 3);
#endif
}

// A link a user put at the target folder or on the way to it is never followed: the title's
// folder is refused (179) whether the link leads into Program Files (judged on where the path
// leads) or elsewhere, and nothing is written where it leads.
TEST(InstallAttack, ALinkAtTheTargetOrOnTheWayIsNeverFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "the sandbox makes no links in the Windows build";
#else
  struct Case {
    const char* what;
    const char16_t* link;
    const char16_t* leadsTo;
    const char16_t* target;  // typed in the window
    int shown;
  };
  const Case cases[] = {
      {"the default folder, to another program's folder in Program Files",
       u"C:\\ほしかげ堂スペシャルパック", u"C:\\Program Files\\Other Vendor", u"C:\\",
       IDD_BAD_TARGET},
      {"the title's folder", u"D:\\Games\\rapto_soukyu", u"D:\\Victim", u"D:\\Games",
       IDD_BAD_TARGET},
      {"a folder on the way", u"D:\\Games\\Mid", u"D:\\Victim", u"D:\\Games\\Mid\\Deeper",
       IDD_BAD_TARGET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallWorld world;
    world.host_.files.giveWindowsRights();
    world.writeFile(DualString(c.leadsTo) + DualString(u"\\keep.txt"), "victim");
    platform::host::UserActions mallory = world.host_.files.asUser("mallory");
    ASSERT_TRUE(mallory.makeFolder(u"D:\\Games"));
    ASSERT_TRUE(mallory.makeLink(c.link, c.leadsTo));
    EXPECT_EQ(world.install({1}, c.target), std::vector<int>{c.shown});
    std::vector<std::string> there;
    for (const auto& entry : fs::directory_iterator(world.host_.files.hostPath(c.leadsTo))) {
      there.push_back(entry.path().filename().u8string());
    }
    EXPECT_EQ(there, std::vector<std::string>{"keep.txt"});
    EXPECT_EQ("victim", world.readFile(DualString(c.leadsTo) + DualString(u"\\keep.txt")));
    EXPECT_FALSE(titleAt(1).isRegistered());
  }
#endif
}

// The title's folder made in a folder a user owns can be renamed away by that user and a link
// put in its place after the run made it: every file of the title is reached from the drive's
// root again, so the link stops the title (rolled back) and nothing is written where it leads.
TEST(InstallAttack, ATitleFolderSwappedForALinkAfterItWasMadeIsNeverWrittenThrough) {
#ifdef _WIN32
  GTEST_SKIP() << "the sandbox makes no links in the Windows build";
#else
  InstallWorld world;
  world.host_.files.giveWindowsRights();
  world.writeFile(u"D:\\Victim\\keep.txt", "victim");
  platform::host::UserActions mallory = world.host_.files.asUser("mallory");
  ASSERT_TRUE(mallory.makeFolder(u"D:\\Games"));
  const DualString titleDir = titleAt(1).subPath(u"D:\\Games");
  bool swapped = false;
  world.host_.files.atEveryCall([&](const std::string& step, const DualString& path) {
    if (swapped || step != "open" || !isPathBelow(path, titleDir)) return;
    swapped = mallory.rename(titleDir, u"D:\\Games\\moved") && mallory.makeLink(titleDir, u"D:\\Victim");
  });
  EXPECT_EQ(world.install({1}, u"D:\\Games"), std::vector<int>{IDD_WRITE_FAILED});
  world.host_.files.atEveryCall(nullptr);
  ASSERT_TRUE(swapped);
  std::vector<std::string> there;
  for (const auto& entry : fs::directory_iterator(world.host_.files.hostPath(u"D:\\Victim"))) {
    there.push_back(entry.path().filename().u8string());
  }
  EXPECT_EQ(there, std::vector<std::string>{"keep.txt"});
  EXPECT_EQ("victim", world.readFile(u"D:\\Victim\\keep.txt"));
  EXPECT_FALSE(titleAt(1).isRegistered());
#endif
}

// The first folder the run makes for a title outside Program Files is protected (what it
// makes below inherits that); a folder that was there keeps what it has.
TEST_F(InstallRunTest, TheFirstFolderMadeOutsideProgramFilesIsProtected) {
  host_.files.makeDirectories(u"D:\\Old");
  writeFile(titleAt(2).subPath(u"D:\\Old\\New") + DualString(u"\\keep.txt"), "before");
  EXPECT_EQ(install({0, 1, 2}, u"D:\\Old\\New"),
            (std::vector<int>{IDD_DIRECTORY_EXISTS, IDD_INSTALL_DONE}));
  EXPECT_FALSE(host_.files.rights(u"D:\\Old").madeProtected);
  EXPECT_FALSE(host_.files.rights(u"D:\\Old\\New").madeProtected);  // made by the test
  EXPECT_TRUE(host_.files.rights(titleAt(0).subPath(u"D:\\Old\\New")).madeProtected);
  EXPECT_TRUE(host_.files.rights(titleAt(1).subPath(u"D:\\Old\\New")).madeProtected);
  EXPECT_FALSE(host_.files.rights(titleAt(2).subPath(u"D:\\Old\\New")).madeProtected);
  EXPECT_FALSE(host_.files.rights(titleAt(0).subPath(u"D:\\Old\\New") + DualString(u"\\sub"))
                   .madeProtected);

  EXPECT_EQ(install({3}, u"D:\\Fresh\\Deeper"), std::vector<int>{IDD_INSTALL_DONE});
  EXPECT_TRUE(host_.files.rights(u"D:\\Fresh").madeProtected);
  EXPECT_FALSE(host_.files.rights(u"D:\\Fresh\\Deeper").madeProtected);
}

TEST_F(InstallRunTest, AnExistingTitleDirectoryIsAskedForOncePerTitle) {
  for (int i : {0, 1}) writeFile(titleAt(i).subPath(u"D:\\G") + DualString(u"\\keep.txt"), "keep");
  EXPECT_EQ(install({0, 1, 2}, u"D:\\G"),
            (std::vector<int>{IDD_DIRECTORY_EXISTS, IDD_DIRECTORY_EXISTS, IDD_INSTALL_DONE}));
  for (int i : {0, 1, 2}) expectInstalled(i, titleAt(i).subPath(u"D:\\G"));
  EXPECT_EQ("keep", readFile(titleAt(0).subPath(u"D:\\G") + DualString(u"\\keep.txt")));
}

TEST_F(InstallRunTest, RefusingAnExistingDirectoryEndsTheRunThere) {
  writeFile(titleAt(1).subPath(u"D:\\G") + DualString(u"\\keep.txt"), "keep");
  answers_[IDD_DIRECTORY_EXISTS] = ui::kIdCancel;
  EXPECT_EQ(install({0, 1, 2}, u"D:\\G"), std::vector<int>{IDD_DIRECTORY_EXISTS});
  expectInstalled(0, titleAt(0).subPath(u"D:\\G"));
  EXPECT_EQ("keep", readFile(titleAt(1).subPath(u"D:\\G") + DualString(u"\\keep.txt")));
  EXPECT_FALSE(titleAt(1).isRegistered());
  expectNothingOf(2, u"D:\\G");
}

TEST_F(InstallRunTest, AFailureInTheThirdOfFiveLeavesTwoInstalledAndTwoUntouched) {
  auto members = ordinaryMembers();
  members[2].crc = 1234;  // sub/データ.bin does not match its CRC-32
  setArchive(2, zipOf(members));
  EXPECT_EQ(install({0, 1, 2, 3, 4}, u"D:\\G"), std::vector<int>{IDD_SOURCE_DAMAGED});
  expectInstalled(0, titleAt(0).subPath(u"D:\\G"));
  expectInstalled(1, titleAt(1).subPath(u"D:\\G"));
  for (int i : {2, 3, 4}) expectNothingOf(i, u"D:\\G");
  EXPECT_TRUE(exists(u"D:\\G"));  // made for the first title, which stays
}

TEST_F(InstallRunTest, StopDuringALongFileRollsTheTitleBack) {
  setArchive(0, zipOf({{"big.bin", std::string(5 * 65536 + 7, 'b')}, {"z.txt", "after"}}));
  const Tree before = files();
  int blocksSeen = 0;
  int writesAtStop = -1;
  EXPECT_EQ(install({0}, u"D:\\G", {},
                    [&](HostWindow& window) {
                      // Stop once the file bar has moved: in the middle of big.bin.
                      if (window.progressPosition(IDC_PROGRESS_FILE) > 0 && ++blocksSeen == 2) {
                        writesAtStop = host_.files.callsOf("write");
                        window.click(IDC_STOP);
                      }
                    }),
            std::vector<int>{IDD_INSTALL_STOPPED});
  // Not one block more: the stop does not wait for the end of the file.
  EXPECT_EQ(writesAtStop, host_.files.callsOf("write"));
  EXPECT_EQ(before, files());
  expectNothingOf(0, u"D:\\G");
}

// A disk that lies about any one write of a title's install: where the write was a block of a
// file, the block read back from the disk differs, the title fails with 186 and is rolled back.
// Other writes (the journal's) are not read back, and the title installs.
TEST_F(InstallRunTest, ADiskThatLiesAboutAnyBlockFailsTheTitleWith186) {
  int writes = 0;
  {
    InstallWorld clean;
    clean.install({0}, u"D:\\G", [&] { writes = -clean.host_.files.callsOf("write"); });
    writes += clean.host_.files.callsOf("write");
  }
  int caught = 0;
  for (int n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    InstallWorld world;
    world.host_.files.makeDirectories(u"D:\\G");
    const Tree before = world.files();
    const auto shown =
        world.install({0}, u"D:\\G", [&] { world.host_.files.loseOnTheWayToTheDisk(n); });
    if (shown == std::vector<int>{IDD_INSTALL_DONE}) {
      world.expectInstalled(0, titleAt(0).subPath(u"D:\\G"));
      continue;
    }
    ++caught;
    EXPECT_EQ(shown, std::vector<int>{IDD_VERIFY_FAILED});
    EXPECT_EQ(before, world.files());
  }
  EXPECT_EQ(3, caught);  // the one block of each file with bytes in it
}

// Bytes that differ from block to block, so that a block read back from the wrong place shows.
std::string patternOf(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
  return bytes;
}

// A file of three blocks with its blocks held in flight by the test's workers, so that a stop
// comes at each stage of the pipeline: while a block is filled and the one before is on its
// way to the disk, while the run waits for a block at a hand-over, while it waits for the last
// blocks, and between two files. Each ends the title with 175 and leaves nothing; no block is
// started after the stop. Without a stop the file is installed whole.
TEST_F(InstallRunTest, AStopAtEachStageOfThePipelineStartsNoFurtherBlock) {
  const std::string big = patternOf(2 * InstallRun::kCopyBlockBytes + 1000);
  const auto members = std::vector<ziptest::Member>{{"big.bin", big}, {"z.txt", "after"}};
  const DualString copyingBig = formatText(placer_texts::kCopyingFormat, {DualString(u"big.bin")});
  const DualString copyingLast = formatText(placer_texts::kCopyingFormat, {DualString(u"z.txt")});
  enum Stage { kNone, kFilling, kHandOver, kLastBlocks, kBetweenFiles };
  for (const Stage stage : {kNone, kFilling, kHandOver, kLastBlocks, kBetweenFiles}) {
    SCOPED_TRACE(stage);
    InstallWorld world;
    world.setArchive(0, zipOf(members));
    HeldThreads threads(3);  // the run listens twice while it waits for a block
    const Tree before = world.files();
    int startedAtStop = -1;
    const auto shown = world.install({0}, u"D:\\G", {}, [&](HostWindow& window) {
      const DualString text = window.text(IDC_PROGRESS_TOTAL_TEXT);
      const bool waiting = threads.jobPending() && threads.waitsForPendingJob() > 0;
      const bool delivered = window.progressPosition(IDC_PROGRESS_FILE) == 100;
      bool now = false;
      switch (stage) {
        case kNone: break;
        case kFilling: now = text == copyingBig && threads.jobPending() && !waiting; break;
        case kHandOver: now = text == copyingBig && waiting && !delivered; break;
        case kLastBlocks: now = text == copyingBig && waiting && delivered; break;
        case kBetweenFiles: now = text == copyingLast && !threads.jobPending(); break;
      }
      if (!now || startedAtStop >= 0) return;
      startedAtStop = threads.jobsStarted();
      window.click(IDC_STOP);
    });
    if (stage == kNone) {
      EXPECT_EQ(shown, std::vector<int>{IDD_INSTALL_DONE});
      EXPECT_EQ(big, world.readFile(titleAt(0).subPath(u"D:\\G") + DualString(u"\\big.bin")));
      EXPECT_EQ(3, threads.jobsStarted() - 1);  // and one for z.txt
      continue;
    }
    ASSERT_GE(startedAtStop, 1) << "the stage never came";
    EXPECT_EQ(shown, std::vector<int>{IDD_INSTALL_STOPPED});
    EXPECT_EQ(startedAtStop, threads.jobsStarted());
    EXPECT_EQ(before, world.files());
    world.expectNothingOf(0, u"D:\\G");
  }
}

// A title half-registered however it happened is offered again, and installing it makes it
// whole; one registered and listed is done.
TEST_F(InstallRunTest, AHalfRegisteredTitleIsOfferedAgainAndInstallsWhole) {
  const struct {
    const char* what;
    bool settings, listed, uninstallerCopy;
    std::vector<int> shown;
  } cases[] = {
      {"settings without the list entry", true, false, true, {IDD_INSTALL_DONE}},
      {"the list entry without settings", false, true, false, {IDD_INSTALL_DONE}},
      {"neither", false, false, false, {IDD_INSTALL_DONE}},
      // Its box cannot be ticked: nothing to install.
      {"both", true, true, true, {}},
      {"settings by other means (no uninstaller copy)", true, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstallWorld world;
    AppBase& title = titleAt(0);
    if (c.uninstallerCopy) world.writeFile(u"D:\\Old\\x\\remover.exe", "the uninstaller");
    if (c.settings) {
      ASSERT_TRUE(title.registerInstall(u"D:\\Old\\x", u"C:\\Pack"));
      if (!c.listed) {
        ASSERT_TRUE(installed_packages::remove(title.recordId()));
      }
    } else if (c.listed) {
      ASSERT_TRUE(installed_packages::add(title.recordId()));
    }
    EXPECT_EQ(world.install({0}, u"D:\\G"), c.shown);
    if (!c.shown.empty()) world.expectInstalled(0, title.subPath(u"D:\\G"));
    EXPECT_EQ(c.listed || !c.shown.empty() ? title.recordId() : DualString(u""),
              regReadString(RegistryRoot::LocalMachine, u"Software\\Hoshikage\\hkset",
                            u"installed_package_list"));
  }
}

TEST_F(InstallRunTest, StopBetweenTitlesHasNoEffect) {
  bool stopped = false;
  EXPECT_EQ(install({0, 1}, u"D:\\G", {},
                    [&](HostWindow& window) {
                      if (!stopped && titleAt(0).isRegistered()) {
                        stopped = true;
                        window.click(IDC_STOP);
                      }
                    }),
            std::vector<int>{IDD_INSTALL_DONE});
  EXPECT_TRUE(stopped);
  expectInstalled(1, titleAt(1).subPath(u"D:\\G"));
}

struct FailureCase {
  const char* what;
  std::function<void(InstallWorld&)> arm;
  int dialog;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

const DualString kReadme = u"\\readme.txt";

// Each failure of one title's copy: its own dialog, shown after the rollback, and the files
// and registry as they were before the run.
class CopyFailure : public InstallRunTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(CopyFailure, ShowsItsDialogAfterTheRollback) {
  GetParam().arm(*this);
  const Tree before = files();
  const std::string registryBefore = registry();
  EXPECT_EQ(install({0}, u"D:\\G"), std::vector<int>{GetParam().dialog});
  EXPECT_EQ(before, files());
  EXPECT_EQ(registryBefore, registry());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyFailure,
    testing::Values(
        FailureCase{"read-back differs",
                    [](InstallWorld& world) { world.host_.files.corruptRead(1); },
                    IDD_VERIFY_FAILED},
        FailureCase{"read-back differs in its last byte",
                    [](InstallWorld& world) { world.host_.files.corruptRead(1, -1); },
                    IDD_VERIFY_FAILED},
        FailureCase{"read-back differs in a later block",
                    [](InstallWorld& world) { world.host_.files.corruptRead(3, 1000); },
                    IDD_VERIFY_FAILED},
        FailureCase{"read-back comes back one byte short",
                    [](InstallWorld& world) { world.host_.files.shortenRead(1); },
                    IDD_READ_FAILED},
        FailureCase{"disk full",
                    [](InstallWorld& world) { world.host_.files.fillDiskAfter(70000); },
                    IDD_WRITE_FAILED},
        FailureCase{"target locked",
                    [](InstallWorld& world) {
                      world.host_.files.refuseOpen(titleAt(0).subPath(u"D:\\G") + kReadme);
                    },
                    IDD_WRITE_FAILED},
        FailureCase{"archive missing",
                    [](InstallWorld& world) {
                      fs::remove(world.host_.files.hostPath(DualString(u"C:\\Pack\\data\\") +
                                                            titleAt(0).archiveName()));
                    },
                    IDD_READ_FAILED},
        FailureCase{"archive is junk",
                    [](InstallWorld& world) { world.setArchive(0, "this is no archive"); },
                    IDD_SOURCE_DAMAGED},
        FailureCase{"archive lists no member",
                    [](InstallWorld& world) { world.setArchive(0, zipOf({})); },
                    IDD_SOURCE_DAMAGED},
        FailureCase{"a member's data is cut short",
                    [](InstallWorld& world) {
                      auto members = ordinaryMembers();
                      members[0].uncompressedSize = 3;
                      world.setArchive(0, zipOf(members));
                    },
                    IDD_SOURCE_DAMAGED},
        FailureCase{"uninstaller missing",
                    [](InstallWorld& world) {
                      fs::remove(world.host_.files.hostPath(u"C:\\Pack\\remover.exe"));
                    },
                    IDD_WRITE_FAILED},
        FailureCase{"installer missing: no copy for the entry's Modify",
                    [](InstallWorld& world) {
                      fs::remove(world.host_.files.hostPath(u"C:\\Pack\\placer.exe"));
                    },
                    IDD_WRITE_FAILED},
        FailureCase{"a file inside a folder the archive does not list",
                    [](InstallWorld& world) {
                      world.setArchive(0, zipOf({{"a.txt", "a"}, {"nodir/b.txt", "b"}}));
                    },
                    IDD_WRITE_FAILED}));

TEST_F(InstallRunTest, ALongerFileFromBeforeEndsWhereTheEntryEnds) {
  const DualString dir = titleAt(0).subPath(u"D:\\G");
  writeFile(dir + kReadme, std::string(100000, 'x'));
  EXPECT_EQ(install({0}, u"D:\\G"), (std::vector<int>{IDD_DIRECTORY_EXISTS, IDD_INSTALL_DONE}));
  expectInstalled(0, dir);  // readme.txt holds exactly the entry's bytes
}

TEST_F(InstallRunTest, AFileFromBeforeIsNotTheRollbacksToDelete) {
  const DualString dir = titleAt(0).subPath(u"D:\\G");
  writeFile(dir + DualString(u"\\empty.dat"), "older");
  host_.files.corruptRead(3);
  EXPECT_EQ(install({0}, u"D:\\G"), (std::vector<int>{IDD_DIRECTORY_EXISTS, IDD_VERIFY_FAILED}));
  EXPECT_TRUE(exists(dir + DualString(u"\\empty.dat")));
  EXPECT_FALSE(exists(dir + kReadme));
  EXPECT_TRUE(exists(dir));  // it was there before
}

// A read-only file in the way is set aside like any other: back, read-only, after a failure;
// replaced once the title is installed.
TEST_F(InstallRunTest, AReadOnlyFileInTheWayIsSetAsideAndReplaced) {
  const DualString dir = titleAt(0).subPath(u"D:\\G");
  writeFile(dir + kReadme, "old");
  host_.files.setReadOnly(dir + kReadme, true);
  const Tree before = files();
  host_.files.corruptRead(3);
  EXPECT_EQ(install({0}, u"D:\\G"), (std::vector<int>{IDD_DIRECTORY_EXISTS, IDD_VERIFY_FAILED}));
  EXPECT_EQ(before, files());
  EXPECT_EQ(install({0}, u"D:\\G"), (std::vector<int>{IDD_DIRECTORY_EXISTS, IDD_INSTALL_DONE}));
  expectInstalled(0, dir);
  EXPECT_EQ(0u, host_.files.attributes(dir + kReadme) & platform::file_attribute::kReadOnly);
  for (const auto& [name, content] : files()) EXPECT_EQ(name.find(".backup"), std::string::npos);
}

TEST_F(InstallRunTest, TheRollbackKeepsAShortcutAndAnUninstallerCopyFromBefore) {
  const DualString dir = titleAt(0).subPath(u"D:\\G");
  const DualString prefix = DualString(kStartMenu) + DualString(u"\\ほしかげ堂スペシャルパック\\") +
                            titleAt(0).displayName() + DualString(u"\\") + titleAt(0).displayName();
  writeFile(prefix + DualString(u" 実行.lnk"), "older\n\n\n");
  writeFile(dir + DualString(u"\\remover.exe"), "older uninstaller");
  host_.files.refuseOpen(prefix + DualString(u" アンインストール.lnk"));
  EXPECT_EQ(install({0}, u"D:\\G"),
            (std::vector<int>{IDD_DIRECTORY_EXISTS, IDD_REGISTRY_FAILED}));
  EXPECT_TRUE(exists(prefix + DualString(u" 実行.lnk")));
  EXPECT_TRUE(exists(dir + DualString(u"\\remover.exe")));
  EXPECT_FALSE(exists(dir + kReadme));
}

// A backup never takes the name of a member of the archive: a file from before is set aside
// under the next free name, put back from there, and once the title is installed the member of
// that name stays while the backup goes.
TEST_F(InstallRunTest, ABackupTakesNoMembersName) {
  const DualString dir = titleAt(0).subPath(u"D:\\G");
  auto members = ordinaryMembers();
  members.push_back({"readme.txt.backup-1", "a member"});
  members.push_back({"remover.exe.backup-1", "another member"});
  setArchive(0, zipOf(members));
  writeFile(dir + kReadme, "the older readme");
  writeFile(dir + DualString(u"\\remover.exe"), "the older uninstaller");
  const Tree before = files();
  EXPECT_EQ(install({0}, u"D:\\G", [&] { host_.registry.failWritesFrom(1); }),
            (std::vector<int>{IDD_DIRECTORY_EXISTS, IDD_REGISTRY_FAILED}));
  host_.registry.failWritesFrom(0);
  EXPECT_EQ(before, files());
  EXPECT_EQ(install({0}, u"D:\\G"), (std::vector<int>{IDD_DIRECTORY_EXISTS, IDD_INSTALL_DONE}));
  expectInstalled(0, dir);
  EXPECT_EQ("a member", readFile(dir + DualString(u"\\readme.txt.backup-1")));
  EXPECT_EQ("another member", readFile(dir + DualString(u"\\remover.exe.backup-1")));
  EXPECT_FALSE(exists(dir + DualString(u"\\readme.txt.backup-2")));
  EXPECT_FALSE(exists(dir + DualString(u"\\remover.exe.backup-2")));
}

// On a disc the uninstaller is read-only. Its copy in the title folder is the run's own file:
// a rollback, and the next start's undo of a run cut off after the copy, delete it and its
// folder, and the title then installs (unattended too).
TEST_F(InstallRunTest, AReadOnlyUninstallerSourceIsUndoneAndTheTitleInstallsAgain) {
  host_.files.setReadOnly(u"C:\\Pack\\remover.exe", true);
  const DualString titleDir = titleAt(0).subPath(u"D:\\G");
  host_.files.makeDirectories(u"D:\\G");
  host_.files.makeDirectories(u"C:\\logs");
  const Tree before = files();
  const std::string registryBefore = registry();
  EXPECT_EQ(install({0}, u"D:\\G", [&] { host_.registry.failWritesFrom(1); }),
            std::vector<int>{IDD_REGISTRY_FAILED});
  host_.registry.failWritesFrom(0);
  EXPECT_EQ(before, files());
  EXPECT_EQ(registryBefore, registry());
  // Cut off at its registration's first change: the next start undoes it.
  host_.registry.crashAtChange(1);
  EXPECT_THROW(install({0}, u"D:\\G"), platform::host::Crash);
  host_.registry.crashAtChange(0);
  dialog_.reset();
  EXPECT_TRUE(exists(titleDir + DualString(u"\\remover.exe")));
  EXPECT_EQ(restartInstaller(), std::vector<int>{IDD_INSTALL_UNDONE});
  EXPECT_EQ(before, files());
  EXPECT_EQ(registryBefore, registry());
  EXPECT_EQ(installSilently("/silent /dir=D:\\G /titles=" + titleAt(0).recordId().toUtf8()), 0);
  expectInstalled(0, titleDir);
}

// A removal of the title cut off earlier is released when its install begins, so that the
// uninstaller's next start leaves the new install alone. When that cannot be written, nothing
// of the install begins and its journal goes again: the next start undoes nothing.
TEST_F(InstallRunTest, AnInstallWhoseEarlierRemovalCannotBeReleasedDoesNotBegin) {
  const DualString removal = u"C:\\ProgramData\\Hoshikage\\removal.journal";
  writeFile(removal, "T\t" + titleAt(0).recordId().toUtf8() + "\nD\tD:\\G\\" +
                         titleAt(0).recordId().toUtf8() + "\nB\n");
  host_.files.setReadOnly(removal, true);
  const Tree before = files();
  EXPECT_EQ(install({0}, u"D:\\G"), std::vector<int>{IDD_WRITE_FAILED});
  EXPECT_EQ(before, files());
  EXPECT_FALSE(exists(InstallJournal::location()));
  EXPECT_FALSE(titleAt(0).isRegistered());
  EXPECT_EQ(restartInstaller(), std::vector<int>{});
  // Released, the same install goes ahead, and the removal no longer concerns the title.
  host_.files.setReadOnly(removal, false);
  EXPECT_EQ(install({0}, u"D:\\G"), std::vector<int>{IDD_INSTALL_DONE});
  EXPECT_EQ(restartUninstaller(), std::vector<int>{});
  expectInstalled(0, titleAt(0).subPath(u"D:\\G"));
}

TEST_F(InstallRunTest, NoStartMenuMeansNoShortcutsButAnInstalledTitle) {
  host_.shell.setSpecialFolder(platform::SpecialFolder::CommonPrograms, u"");
  EXPECT_EQ(install({0}, u"D:\\G"), std::vector<int>{IDD_INSTALL_DONE});
  EXPECT_TRUE(titleAt(0).isInstalled());
  EXPECT_TRUE(host_.registry.keyExists(RegistryRoot::LocalMachine, titleAt(0).uninstallKeyPath()));
  EXPECT_FALSE(exists(DualString(kStartMenu) + DualString(u"\\ほしかげ堂スペシャルパック")));
}

TEST_F(InstallRunTest, AFailedShortcutUndoesTheUninstallerCopyTheShortcutsAndTheirFolders) {
  const DualString folder = DualString(kStartMenu) + DualString(u"\\ほしかげ堂スペシャルパック\\") +
                            titleAt(0).displayName() + DualString(u"\\") + titleAt(0).displayName();
  host_.files.refuseOpen(folder + DualString(u" アンインストール.lnk"));
  const Tree before = files();
  const std::string registryBefore = registry();
  EXPECT_EQ(install({0}, u"D:\\G"), std::vector<int>{IDD_REGISTRY_FAILED});
  EXPECT_EQ(before, files());
  EXPECT_EQ(registryBefore, registry());
}

// Every registry write of the registration failed in turn: 177, and nothing of the title left.
TEST_F(InstallRunTest, EveryFailedRegistryWriteFailsTheRegistrationAndIsUndone) {
  for (int n = 1;; ++n) {
    SCOPED_TRACE("registry write " + std::to_string(n));
    InstallWorld world;
    world.host_.files.makeDirectories(u"D:\\G");
    const Tree before = world.files();
    const std::string registryBefore = world.registry();
    const auto shown =
        world.install({0}, u"D:\\G", [&] { world.host_.registry.failWritesFrom(n); });
    world.host_.registry.failWritesFrom(0);
    if (shown == std::vector<int>{IDD_INSTALL_DONE}) {
      EXPECT_GT(n, 3);  // the settings, the list, DisplayName and UninstallString were written
      world.expectInstalled(0, titleAt(0).subPath(u"D:\\G"));
      break;
    }
    EXPECT_EQ(shown, std::vector<int>{IDD_REGISTRY_FAILED});
    EXPECT_EQ(before, world.files());
    EXPECT_EQ(registryBefore, world.registry());
    ASSERT_LT(n, 50);
  }
}

// The dialog the run names for a failed platform call, by the call's step and path.
int dialogFor(const platform::FileResult& failure, const DualString& titleDir) {
  const std::string step = failure.step();
  if (step == "attributes") return IDD_INSTALL_DONE;  // read as "not there": the run goes on
  // Rights of the pack's folder that cannot be read: nothing in it is trusted or written.
  if (step == "read rights") return IDD_WRITE_FAILED;
  if (failure.path().toUtf8().rfind(DualString(kStartMenu).toUtf8(), 0) == 0) {
    return IDD_REGISTRY_FAILED;
  }
  if (step == "create folder") {
    return failure.path() == titleDir ? IDD_MAKE_DIRECTORY_FAILED : IDD_WRITE_FAILED;
  }
  if (step == "free space") return IDD_LOW_SPACE;
  // The uninstaller's and the installer's copies: any of their calls fails the copy.
  if (failure.path() == DualString(u"C:\\Pack\\remover.exe") ||
      failure.path() == DualString(u"C:\\Pack\\placer.exe")) {
    return IDD_WRITE_FAILED;
  }
  if (step == "open to read back" || step == "move back" || step == "read") return IDD_READ_FAILED;
  return IDD_WRITE_FAILED;  // open, write, flush, end of file, close, copy
}

// A call on the pack's folder, the folder that holds it or a journal in it (not on a title's
// uninstaller copy there, whose calls fail the copy as any other file's).
bool isPackFolderCall(const platform::FileResult& call) {
  const std::string path = call.path().toUtf8();
  const std::string pack = "C:\\ProgramData\\Hoshikage";
  const std::string journal = ".journal";
  return path == "C:\\ProgramData" || path == pack ||
         (path.rfind(pack + "\\", 0) == 0 && path.size() > journal.size() &&
          path.compare(path.size() - journal.size(), journal.size(), journal) == 0);
}

// Every platform file call of one title's install failed in turn, until the run makes no more
// calls: each failure shows its dialog, and files and registry are as before the run. The same
// into a title folder that holds files from before (182 first): they come back as they were,
// byte for byte, read-only where they were; or the title is installed over them.
TEST_F(InstallRunTest, EveryFailedFileCallShowsItsDialogAndLeavesNothing) {
  const DualString titleDir = titleAt(0).subPath(u"D:\\G");
  for (const bool fromBefore : {false, true}) {
    SCOPED_TRACE(fromBefore ? "files from before" : "a new folder");
    const auto lay = [&](InstallWorld& world) {
      world.host_.files.makeDirectories(u"D:\\G");
      if (fromBefore) world.layFilesFromBefore(0, titleDir);
    };
    int calls = 0;
    int installedAt = 0;  // the call that writes the journal's record of the installed title
    {
      InstallWorld clean;
      lay(clean);
      clean.install({0}, u"D:\\G", [&] {
        calls = -clean.host_.files.calls();
        clean.host_.files.atEveryCall([&](const std::string& step, const DualString& path) {
          if (step == "write" && path == InstallJournal::location()) {
            installedAt = calls + clean.host_.files.calls() + 1;
          }
        });
      });
      calls += clean.host_.files.calls();
    }
    ASSERT_GT(calls, 20);
    const std::vector<int> first =
        fromBefore ? std::vector<int>{IDD_DIRECTORY_EXISTS} : std::vector<int>{};
    for (int n = 1; n <= calls; ++n) {
      InstallWorld world;
      world.answers_[IDD_LOW_SPACE] = ui::kIdCancel;
      lay(world);
      const Tree before = world.files();
      const std::string registryBefore = world.registry();
      auto shown = world.install({0}, u"D:\\G", [&] { world.host_.files.failCall(n); });
      const platform::FileResult failed = world.host_.files.injectedFailure();
      SCOPED_TRACE("call " + std::to_string(n) + ": " + failed.step() + " " +
                   failed.path().toUtf8());
      ASSERT_FALSE(failed.ok());
      // The question, unless the folder's attributes could not be read (then it counts as
      // missing, and what it holds is set aside all the same), or the run was refused before
      // its first title, while it proved the source's programs.
      const bool sourceProgram = failed.path() == DualString(u"C:\\Pack\\remover.exe") ||
                                 failed.path() == DualString(u"C:\\Pack\\placer.exe") ||
                                 failed.path() == DualString(u"C:\\Pack\\setup.exe");
      if (std::vector<int>(shown.begin(), shown.begin() + std::min(shown.size(), first.size())) ==
          first) {
        shown.erase(shown.begin(), shown.begin() + first.size());
      } else if (!sourceProgram) {
        EXPECT_STREQ(failed.step(), "attributes");
      }
      int expected = dialogFor(failed, titleDir);
      // The journal's record guards the step it names: its failure fails that step (except its
      // closing, as it is deleted next). A call of the pack's folder at the start, while it is
      // looked at for a journal left behind, changes nothing of the run.
      if (isPackFolderCall(failed)) {
        expected = std::string(failed.step()) == "close" ? IDD_INSTALL_DONE : shown.at(0);
        EXPECT_TRUE(expected == IDD_INSTALL_DONE || expected == IDD_WRITE_FAILED ||
                    expected == IDD_MAKE_DIRECTORY_FAILED || expected == IDD_REGISTRY_FAILED)
            << expected;
      }
      // A folder on the way that cannot be opened fails what was being made: the title's
      // folder (173), a member's folder or the pack's (184), the Start-menu folder (177).
      // (Once the title is installed, what follows is the backups' deletion, below.)
      if (std::string(failed.step()) == "open folder" && !isPackFolderCall(failed) &&
          !shown.empty() && shown.at(0) != IDD_INSTALL_DONE) {
        EXPECT_TRUE(shown.at(0) == IDD_MAKE_DIRECTORY_FAILED || shown.at(0) == IDD_WRITE_FAILED ||
                    shown.at(0) == IDD_REGISTRY_FAILED)
            << shown.at(0);
        expected = shown.at(0);
      }
      // A folder that could not be made at the first try is tried again once its parent is
      // there, and then it may be made after all.
      if (std::string(failed.step()) == "create folder" &&
          shown == std::vector<int>{IDD_INSTALL_DONE}) {
        expected = IDD_INSTALL_DONE;
      }
      // A backup's name that cannot be looked at counts as taken: the next one is used. Once
      // the title is installed (its journal says so) a failure no longer undoes it: a backup
      // that cannot be deleted stays beside its file, a journal that cannot be deleted only
      // finishes the title at the next start.
      const bool installed = n > installedAt + 1;
      const bool backup = failed.path().toUtf8().find(".backup-") != std::string::npos;
      if (backup || installed) expected = IDD_INSTALL_DONE;
      // A folder from before whose attributes cannot be read counts as missing: making it then
      // fails (the title folder, or its Start-menu folder).
      if (std::string(failed.step()) == "attributes" &&
          (shown == std::vector<int>{IDD_MAKE_DIRECTORY_FAILED} ||
           shown == std::vector<int>{IDD_REGISTRY_FAILED})) {
        expected = shown.at(0);
      }
      EXPECT_EQ(shown, std::vector<int>{expected});
      if (expected != IDD_INSTALL_DONE) {
        EXPECT_EQ(before, world.files());
        EXPECT_EQ(registryBefore, world.registry());
      } else if (fromBefore && !backup && !installed) {
        world.expectInstalledOverFilesFromBefore(0, titleDir, isPackFolderCall(failed));
      } else {
        world.expectInstalled(0, titleDir, isPackFolderCall(failed));
      }
    }
  }
}

TEST(MemberNames, UnsafeNamesAreRefusedAndOrdinaryOnesPass) {
  const char* const unsafe[] = {
      "\\evil.txt",
      "\\\\server\\share\\x",
      "C:\\Windows\\x.dll",
      "C:x.txt",
      "..\\up.txt",
      "a\\..\\..\\up.txt",
      "a\\..",
      "..",
      ".",
      "a\\.\\b",
      "file.txt:stream",
      "a:b\\c",
      "CON",
      "con.txt",
      "sub\\NUL",
      "nul.tar.gz",
      "PRN.log",
      "AUX",
      "COM1",
      "com9.txt",
      "LPT1",
      "lpt9.dat",
      "CON .txt",
      "name.",
      "name ",
      "dir.\\x",
      "dir \\x",
      "a\tb",
      "line\nbreak",
      "bell\x07",
      "a<b",
      "a>b",
      "a\"b",
      "a|b",
      "what?",
      "star*.txt",
      "sub\\..\\",
      "trailing dot.\\",
      "\\",
      "C:",
      "",  // a member the run could not name
  };
  for (const char* name : unsafe) {
    EXPECT_FALSE(isSafeMemberName(DualString::fromUtf8(name))) << name;
  }
  const char* const ordinary[] = {
      "readme.txt",   "データ\\セーブ.dat", "My Documents\\x y.txt",
      "sub\\",        "a\\b\\c\\d.bin",     ".hidden",
      "COM10.txt",    "console.txt",        "LPT0",
      "nullable.dat", "～波ダッシュ～.txt", "게임\\🎮.txt",
  };
  for (const char* name : ordinary) {
    EXPECT_TRUE(isSafeMemberName(DualString::fromUtf8(name))) << name;
  }
}

// A title whose archive holds an unsafe name: 187 before any byte is written, for each name.
TEST_F(InstallRunTest, AnArchiveWithAnUnsafeNameWritesNothing) {
  const char* const names[] = {"../escape.txt", "/abs.txt",  "C:/x.txt", "sub/../../x.txt",
                               "CON",           "a.txt:ads", "name.",    "what?.txt",
                               // not UTF-8, or no name at all: never skipped, the title fails
                               "bad\xFF.txt",   "sub/\xC0\xAF", ""};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    InstallWorld world;
    world.host_.files.makeDirectories(u"D:\\G\\deep");
    auto members = ordinaryMembers();
    members.push_back({name, "payload"});
    world.setArchive(0, zipOf(members));
    const Tree before = world.files();
    EXPECT_EQ(world.install({0}, u"D:\\G\\deep"), std::vector<int>{IDD_SOURCE_DAMAGED});
    EXPECT_EQ(before, world.files());
  }
}

// A path longer than the system takes is found before the first byte: the message naming it,
// and nothing of the title left. The longest paths that fit install.
TEST_F(InstallRunTest, APathTooLongForTheSystemIsRefusedBeforeAnyByte) {
  const DualString titleDir = titleAt(0).subPath(u"D:\\G");
  const int room = 259 - (titleDir.length() + 1);  // for a member name below the title folder
  const struct {
    std::string name;
    bool fits;
  } cases[] = {
      {std::string(room, 'f'), true},
      {std::string(room + 1, 'f'), false},
      {std::string(room - 12, 'd') + "/", true},
      {std::string(room - 11, 'd') + "/", false},
      {std::string(room - 12, 'd') + "/x", true},
      {std::string(room - 11, 'd') + "/x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallWorld world;
    world.host_.files.makeDirectories(u"D:\\G");
    auto members = ordinaryMembers();
    const auto slash = c.name.find('/');
    if (slash != std::string::npos && slash + 1 < c.name.size()) {
      members.push_back({c.name.substr(0, slash + 1), "", 0});
    }
    members.push_back({c.name, c.name.back() == '/' ? "" : "long", 0});
    world.setArchive(0, zipOf(members));
    const Tree before = world.files();
    if (c.fits) {
      EXPECT_EQ(world.install({0}, u"D:\\G"), std::vector<int>{IDD_INSTALL_DONE});
      continue;
    }
    EXPECT_EQ(world.install({0}, u"D:\\G"), std::vector<int>{IDD_PATH_TOO_LONG});
    std::string expected = titleDir.toUtf8() + "\\" + c.name;
    for (char& ch : expected) ch = ch == '/' ? '\\' : ch;
    // The path named, or its folder's, when the folder member comes first.
    const std::string named = world.dialog_->lastRun->lastSystemFailure().path().toUtf8();
    EXPECT_TRUE(!named.empty() && expected.rfind(named, 0) == 0) << named;
    EXPECT_EQ(before, world.files());
  }
}

TEST_F(InstallRunTest, OrdinaryNamesInstall) {
  setArchive(0, zipOf({{"日本語/", "", 0},
                       {"日本語/セーブ データ.dat", "save"},
                       {"게임/", "", 0},
                       {"게임/🎮.txt", "play"},
                       {"a/", "", 0},
                       {"a/b/", "", 0},
                       {"a/b/c d.txt", "deep"},
                       {".hidden", "h"},
                       {"zero.bin", ""}}));
  EXPECT_EQ(install({0}, u"D:\\G"), std::vector<int>{IDD_INSTALL_DONE});
  const DualString dir = titleAt(0).subPath(u"D:\\G");
  EXPECT_EQ("save", readFile(dir + DualString(u"\\日本語\\セーブ データ.dat")));
  EXPECT_EQ("deep", readFile(dir + DualString(u"\\a\\b\\c d.txt")));
  EXPECT_EQ("play", readFile(dir + DualString(u"\\게임\\🎮.txt")));
  EXPECT_EQ("", readFile(dir + DualString(u"\\zero.bin")));
  EXPECT_EQ("h", readFile(dir + DualString(u"\\.hidden")));
}

TEST(InstallProgress, FileTextInWholeMegabytesRoundedUp) {
  // Through a window with the real template: 3,000,000 bytes half written show 2M/3M.
  platform::host::HostPlatform host;
  ui::host::HostDialogRunner runner{placerResources()};
  host.process.setCommandLineArguments(u"\"C:\\Pack\\setup.exe\"");
  for (int v = 0; v < kDataVolumeCount; ++v) {
    const auto path = host.files.hostPath(DualString(u"C:\\Pack\\") +
                                          DualString::fromUtf8(dataVolumes()[v].markerFile));
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << dataVolumes()[v].markerText;
  }
  PlacerDlg dialog;
  runner.expect(IDD_PLACER, [&](HostWindow& window) {
    const struct {
      int32_t current, total;
      const char* text;
      int position;
    } cases[] = {{1500000, 3000000, "2M/3M", 50},
                 {0, 1, "0M/1M", 0},
                 {1048576, 1048576, "1M/1M", 100},
                 {1048577, 1048576, "2M/1M", 100},
                 {0, 0, "", 0}};
    for (const auto& c : cases) {
      dialog.showFileProgress(c.current, c.total, false);
      EXPECT_EQ(c.text, window.text(IDC_PROGRESS_FILE_TEXT).toUtf8());
      EXPECT_EQ(c.position, window.progressPosition(IDC_PROGRESS_FILE));
    }
    window.endDialog(0);
  });
  dialog.DoModal();
}

}  // namespace

namespace {

// --- The same run without a window (/silent): fixed answers, exit codes and the log.

const std::string kLog = " /log=C:\\logs\\install.log";

class UnattendedInstall : public InstallRunTest {
 protected:
  void SetUp() override { host_.files.makeDirectories(u"C:\\logs"); }
};

TEST_F(UnattendedInstall, InstallsTheChosenTitlesWithWhatTheyNeedAndLogsEachStep) {
  // Title 6 builds on title 3 here: asking for 6 brings 3, as a tick in the window would.
  const int needed = 3;
  titleAt(6).setPrerequisite(&titleAt(needed));
  struct Restore {
    ~Restore() { titleAt(6).setPrerequisite(nullptr); }
  } restore;
  const std::string ids = titleAt(0).recordId().toUtf8() + "," + titleAt(6).recordId().toUtf8();
  EXPECT_EQ(installSilently("/silent /dir=D:\\Games /titles=" + ids + kLog), 0);
  for (int i : {0, needed, 6}) expectInstalled(i, titleAt(i).subPath(u"D:\\Games"));
  for (int i = 1; i < 6; ++i) {
    if (i != needed) expectNothingOf(i, u"D:\\Games");
  }
  const std::string dir0 = titleAt(0).subPath(u"D:\\Games").toUtf8();
  EXPECT_TRUE(logHas({"\tinstall\tD:\\Games\t"}));
  EXPECT_TRUE(logHas({titleAt(0).shortName().toUtf8(), "\tfile\t", dir0 + "\\sub\\データ.bin"}));
  EXPECT_TRUE(logHas({"\tshortcut\t", " アンインストール.lnk"}));
  EXPECT_TRUE(logHas({"\toutcome\t", "exit code 0 (success)"}));
  EXPECT_TRUE(logHas({"message 172 (install finished)"}));
}

// What the run copies into the pack's folder, for the uninstall entry and "Modify" to start
// with administrator rights later, must be the program this release shipped: one that the
// user (or a program of theirs) swapped in the download folder before the run, or between the
// run's proof and its copy, is never copied. The run is refused (201, code 11), and nothing of
// the title stays, in its folder, the pack's folder or the registry.
TEST_F(UnattendedInstall, AProgramSwappedInTheSourceIsNeverCopiedForLaterStarts) {
  const struct {
    const char16_t* program;
    bool duringTheRun;  // swapped after the run proved the source, before it copies from it
  } cases[] = {{u"C:\\Pack\\remover.exe", false},
               {u"C:\\Pack\\placer.exe", false},
               {u"C:\\Pack\\setup.exe", false},  // every account's sign-in starts its copy
               {u"C:\\Pack\\remover.exe", true},
               {u"C:\\Pack\\placer.exe", true}};
  writeFile(u"C:\\Pack\\setup.exe", kShippedLauncher);
  const Tree before = filesWithoutLog();
  const std::string registryBefore = registry();
  for (const auto& c : cases) {
    SCOPED_TRACE(DualString(c.program).toUtf8() + (c.duringTheRun ? " during the run" : ""));
    const std::string shipped = readFile(c.program);
    int reads = 0;
    if (c.duringTheRun) {
      host_.files.atEveryCall([&](const std::string& step, const DualString& path) {
        if (step == "open for reading" && path == DualString(c.program) && ++reads == 2) {
          writeFile(c.program, "mallory's program");
        }
      });
    } else {
      writeFile(c.program, "mallory's program");
    }
    EXPECT_EQ(installSilently("/silent /dir=D:\\Games /titles=" +
                              titleAt(1).recordId().toUtf8() + kLog),
              exitCodeValue(ExitCode::kProgramRefused));
    host_.files.atEveryCall(nullptr);
    EXPECT_TRUE(logHas({"\tprove\t", DualString(c.program).toUtf8(),
                        "not the program this release shipped"}));
    EXPECT_TRUE(logHas({"message 201 (program refused)"}));
    EXPECT_EQ(logHas({"\ttitle\t"}), c.duringTheRun);  // refused before any title began
    writeFile(c.program, shipped);
    EXPECT_EQ(before, filesWithoutLog());
    EXPECT_EQ(registry(), registryBefore);
    expectNothingOf(1, u"D:\\Games");
  }
}

TEST_F(UnattendedInstall, AllTitlesGoBelowTheDefaultFolderWithoutADir) {
  EXPECT_EQ(installSilently("/SILENT"), 0);
  for (int i = 0; i < 7; ++i) expectInstalled(i, titleAt(i).subPath(u"C:\\ほしかげ堂スペシャルパック"));
  EXPECT_FALSE(exists(u"C:\\logs\\install.log"));  // no /log, no log
  EXPECT_EQ(installSilently("/silent"), 0);        // nothing left to install
}

// What would have been asked gets the safe answer: the title is not installed, the run ends.
TEST_F(UnattendedInstall, QuestionsGetTheSafeAnswerAndTheRunEndsWithItsCode) {
  const struct {
    const char* what;
    std::function<void(InstallWorld&)> arm;
    std::string switches;
    int code;
    std::string logged;
  } cases[] = {
      {"existing title folder",
       [](InstallWorld& w) {
         w.writeFile(titleAt(1).subPath(u"D:\\G") + DualString(u"\\keep.txt"), "keep");
       },
       "/dir=D:\\G", 2, "message 182 (folder exists)\t\tno"},
      {"too little space", [](InstallWorld& w) { w.host_.files.setFreeSpace('d', 1000); },
       "/dir=D:\\G", 2, "message 171 (not enough space)\t\tno"},
      {"Program Files", [](InstallWorld&) {}, "\"/dir=C:\\Program Files\\G\"", 2,
       "Program Files refused"},
      {"a drive root as the title folder", [](InstallWorld&) {}, "/dir=D:\\G\\ /titles=all", 0,
       "\tinstalled\t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstallWorld world;
    world.host_.files.makeDirectories(u"C:\\logs");
    c.arm(world);
    const Tree before = world.files();
    EXPECT_EQ(world.installSilently("/silent " + c.switches + kLog), c.code);
    EXPECT_TRUE(world.logHas({c.logged})) << world.log_;
    if (c.code == 2 && std::string(c.what) != "existing title folder") {
      EXPECT_EQ(before, world.filesWithoutLog());
    }
    if (std::string(c.what) == "existing title folder") {
      world.expectInstalled(0, titleAt(0).subPath(u"D:\\G"));  // the title before it stays
      EXPECT_FALSE(titleAt(1).isRegistered());
      EXPECT_EQ("keep", world.readFile(titleAt(1).subPath(u"D:\\G") + DualString(u"\\keep.txt")));
    }
  }
}

// Each copy failure of the window's table: exit code 1, the rollback, and a log line that
// names the path and the cause.
TEST_P(CopyFailure, UnattendedEndsWithCode1AndLogsTheCause) {
  host_.files.makeDirectories(u"C:\\logs");
  GetParam().arm(*this);
  const Tree before = files();
  const std::string registryBefore = registry();
  EXPECT_EQ(installSilently("/silent /dir=D:\\G /titles=" + titleAt(0).recordId().toUtf8() + kLog),
            exitCodeValue(ExitCode::kTitleFailed));
  EXPECT_EQ(before, filesWithoutLog());
  EXPECT_EQ(registryBefore, registry());
  // A full disk takes the log's drive with it.
  if (std::string(GetParam().what) != "disk full") {
    EXPECT_TRUE(logHas({"\toutcome\t", "exit code 1 (title failed)"})) << log_;
    EXPECT_TRUE(logHas({"rollback"}) || !logHas({"\tfile\t"})) << log_;
  }
}

// A file whose block the disk holds other than written never counts as installed: no log
// line names it installed, the one that says why names it.
TEST_F(UnattendedInstall, AFileIsLoggedOnlyOnceReadBackFromTheDisk) {
  const std::string switches =
      "/silent /dir=D:\\G /titles=" + titleAt(0).recordId().toUtf8() + kLog;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    ASSERT_LT(n, 100) << "no write was a block of a file";
    InstallWorld world;
    world.host_.files.makeDirectories(u"C:\\logs");
    world.host_.files.loseOnTheWayToTheDisk(n);
    if (world.installSilently(switches) == 0) continue;
    const size_t at = world.log_.find("\tverify\t");
    ASSERT_NE(at, std::string::npos) << world.log_;
    const size_t start = at + 8;
    const std::string file = world.log_.substr(start, world.log_.find('\t', start) - start);
    EXPECT_TRUE(world.logHas({"\tverify\t" + file, "differ"})) << world.log_;
    EXPECT_FALSE(world.logHas({"\tfile\t" + file})) << world.log_;
    EXPECT_TRUE(world.logHas({"message 186 (verification failed)"})) << world.log_;
    break;
  }
}

TEST_F(UnattendedInstall, ADamagedMemberIsNamedWithItsReason) {
  auto members = ordinaryMembers();
  members[2].crc = 1234;
  setArchive(0, zipOf(members));
  EXPECT_EQ(installSilently("/silent /dir=D:\\G /titles=" + titleAt(0).recordId().toUtf8() + kLog),
            1);
  EXPECT_TRUE(logHas({"\textract\tsub/データ.bin\t", "CRC-32"})) << log_;
  EXPECT_TRUE(logHas({"message 187 (source damaged)"})) << log_;
}

TEST_F(UnattendedInstall, ASystemFailureCarriesItsCodeAndTheSystemsText) {
  const DualString readme = titleAt(0).subPath(u"D:\\G") + kReadme;
  host_.files.refuseOpen(readme);
  EXPECT_EQ(installSilently("/silent /dir=D:\\G" + kLog), 1);
  EXPECT_TRUE(logHas({"\topen\t" + readme.toUtf8() + "\terror 5: system text 5"})) << log_;
  EXPECT_TRUE(logHas({"\trollback folder\t" + titleAt(0).subPath(u"D:\\G").toUtf8()})) << log_;
}

TEST_F(UnattendedInstall, EveryFailedFileCallEndsWithItsCodeAndLeavesNothing) {
  int calls = 0;
  {
    InstallWorld clean;
    clean.host_.files.makeDirectories(u"D:\\G");
    clean.host_.files.makeDirectories(u"C:\\logs");
    clean.installSilently("/silent /dir=D:\\G /titles=" + titleAt(0).recordId().toUtf8());
    calls = clean.host_.files.calls();
  }
  const DualString titleDir = titleAt(0).subPath(u"D:\\G");
  for (int n = 1; n <= calls; ++n) {
    InstallWorld world;
    world.host_.files.makeDirectories(u"D:\\G");
    const Tree before = world.files();
    const std::string registryBefore = world.registry();
    world.host_.files.failCall(n);
    const int code =
        world.installSilently("/silent /dir=D:\\G /titles=" + titleAt(0).recordId().toUtf8());
    const platform::FileResult failed = world.host_.files.injectedFailure();
    SCOPED_TRACE("call " + std::to_string(n) + ": " + failed.step() + " " + failed.path().toUtf8());
    if (failed.ok()) continue;  // the run made fewer calls this time
    const int dialog = dialogFor(failed, titleDir);
    const int expected = dialog == IDD_INSTALL_DONE ? 0 : dialog == IDD_LOW_SPACE ? 2 : 1;
    if (code == 0 && std::string(failed.step()) == "create folder") continue;  // made at retry
    // A folder member whose journal record failed is made, and recorded, with the file inside
    // it; a journal that cannot be closed is deleted all the same.
    // A journal that cannot be written fails the title before its first change.
    const bool journal = isPackFolderCall(failed);
    if (code == 0 && journal) {
      world.expectInstalled(0, titleDir, isPackFolderCall(failed));
      continue;
    }
    EXPECT_EQ(code, journal ? 1 : expected);
    if (code == 0) {
      world.expectInstalled(0, titleDir, isPackFolderCall(failed));
    } else {
      EXPECT_EQ(before, world.files());
      EXPECT_EQ(registryBefore, world.registry());
    }
  }
}

TEST_F(UnattendedInstall, MissingDataRunningProgramsAndBadSwitchesChangeNothing) {
  const Tree before = files();
  // A running program of the pack, the installer itself included.
  for (const char16_t* mutex : {kRemoverMutex, kPlacerMutex}) {
    host_.mutexes.holdElsewhere(mutex);
    EXPECT_EQ(installSilently("/silent /dir=D:\\G" + kLog), 3);
    EXPECT_TRUE(logHas({"exit code 3"})) << log_;
    host_.mutexes.releaseElsewhere(mutex);
  }
  for (const char* bad : {"/silent /dir=", "/silent /bogus", "/silent /dir=D:\\A /dir=D:\\B",
                          "/silent /titles=nosuchtitle", "/silent /titles=a,,b",
                          "/silent /peruser", "/silent D:\\stray", "/silent /log=Q:\\no\\x.log"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(installSilently(bad), 2);
  }
  EXPECT_EQ(before, filesWithoutLog());
  EXPECT_FALSE(titleAt(0).isRegistered());

  // Without the data volumes and without a CD/DVD drive.
  fs::remove(host_.files.hostPath(DualString(u"C:\\Pack\\") +
                                  DualString::fromUtf8(dataVolumes()[0].markerFile)));
  EXPECT_EQ(installSilently("/silent /dir=D:\\G" + kLog), 4);
  EXPECT_TRUE(logHas({"\tsource\t", "no CD/DVD drive"})) << log_;
}

TEST_F(UnattendedInstall, AMissingDiscIsNotWaitedFor) {
  // The edition on a disc in drive X:, the volume of the first title not in it.
  host_.drives.setDriveType('X', platform::DriveType::CdRom);
  host_.drives.insertDisc('X');
  host_.process.setCommandLineArguments(u"X:\\setup.exe /silent");
  const DataVolume& other =
      dataVolumes()[dataVolumeOf(titleAt(0)) == &dataVolumes()[0] ? 1 : 0];
  writeFile(DualString(u"X:\\") + DualString::fromUtf8(other.markerFile), other.markerText);
  // Each disc holds the programs, which the run proves before it asks for any volume.
  writeFile(u"X:\\remover.exe", "the uninstaller");
  writeFile(u"X:\\placer.exe", "the installer");
  int code = -1;
  AnsweringRunner answering(runner_);
  try {
    PlacerApp app;
    app.InitInstance();
  } catch (const platform::host::ProcessExit& exit) {
    code = exit.code;
  }
  EXPECT_EQ(code, exitCodeValue(ExitCode::kNoSourceData));
  EXPECT_EQ(answering.shown, std::vector<int>{});
}

// The window ends with the code of its last run.
TEST_F(InstallRunTest, TheWindowKeepsTheOutcomeOfItsLastRun) {
  EXPECT_EQ(install({0}, u"C:\\Program Files\\G"), std::vector<int>{IDD_PROGRAM_FILES_REFUSED});
  EXPECT_EQ(dialog_->lastOutcome, ExitCode::kRefused);
  host_.files.corruptRead(1);
  EXPECT_EQ(install({0}, u"D:\\G"), std::vector<int>{IDD_VERIFY_FAILED});
  EXPECT_EQ(dialog_->lastOutcome, ExitCode::kTitleFailed);
  EXPECT_EQ(install({0}, u"D:\\G"), std::vector<int>{IDD_INSTALL_DONE});
  EXPECT_EQ(dialog_->lastOutcome, ExitCode::kSuccess);
}

// A log-off or shutdown is answered "not now", with the reason the system shows, only while a
// run goes on. When the session ends all the same at any pump in the second title's turn, the process
// ends with "stopped" and nothing of that title is left unless it was complete; the first stays.
TEST(InstallSessionEnd, TheTitleCutOffByTheSessionsEndIsRolledBack) {
  const std::string reason = "インストール中です。終了するとインストール中のアプリは元に戻されます。";
  const DualString dir = u"D:\\G";
  // The second title's turn: the first is complete then.
  const auto secondsTurn = [](HostWindow& window) {
    return window.text(IDC_STATUS).toUtf8().find("(2/2)") != std::string::npos;
  };
  int pumps = 0;  // pumps in the second title's turn
  {
    InstallWorld world;
    world.runner_.expect(IDD_PLACER, [](HostWindow& window) {
      EXPECT_EQ(window.sendMessage(ui::kMessageQueryEndSession), 1);
      window.endDialog(0);
    });
    PlacerDlg().DoModal();
    world.install({0, 1}, dir, {}, [&](HostWindow& window) {
      EXPECT_EQ(window.sendMessage(ui::kMessageQueryEndSession), 0);
      EXPECT_EQ(window.sessionEndBlockReason(), reason);
      if (secondsTurn(window)) ++pumps;
    });
    world.expectInstalled(1, titleAt(1).subPath(dir));
    world.runner_.expect(IDD_PLACER, [](HostWindow& window) {
      EXPECT_EQ(window.sessionEndBlockReason(), "");
      EXPECT_EQ(window.sendMessage(ui::kMessageQueryEndSession), 1);
      window.endDialog(0);
    });
    PlacerDlg().DoModal();
  }
  ASSERT_GT(pumps, 5);
  for (int cut = 1; cut <= pumps; ++cut) {
    SCOPED_TRACE(cut);
    InstallWorld world;
    world.host_.files.makeDirectories(u"C:\\logs");
    RunLog log;
    ASSERT_TRUE(log.open(u"C:\\logs\\install.log"));
    world.windowLog_ = &log;
    int seen = 0;
    bool secondComplete = false;
    int code = -1;
    try {
      world.install({0, 1}, dir, {}, [&](HostWindow& window) {
        if (!secondsTurn(window) || ++seen != cut) return;
        // Complete: registered and its journal ended.
        secondComplete = titleAt(1).isInstalled() && !world.exists(InstallJournal::location());
        // Only the end of the session for real (wParam non-zero) ends the run.
        window.sendMessage(ui::kMessageEndSession, 0);
        window.sendMessage(ui::kMessageEndSession, 1);
      });
    } catch (const platform::host::ProcessExit& exit) {
      code = exit.code;
    }
    EXPECT_EQ(code, exitCodeValue(ExitCode::kStopped));
    world.log_ = world.readFile(u"C:\\logs\\install.log");
    EXPECT_TRUE(world.logHas({"stop", "the session ended"})) << world.log_;
    EXPECT_TRUE(world.logHas({"outcome", "exit code 5"})) << world.log_;
    world.expectInstalled(0, titleAt(0).subPath(dir));
    if (secondComplete) {
      world.expectInstalled(1, titleAt(1).subPath(dir));
    } else {
      world.expectNothingOf(1, dir);
    }
    // No journal is left to undo anything at the next start.
    EXPECT_EQ(world.restartInstaller(), std::vector<int>{});
  }
}


// The main window goes to the host runner. At the first message dialog the session ends, as a
// log-off does. Unless `endAtMessage`, messages are answered with 1 and the session goes on.
class SessionEndingRunner : public ui::DialogRunner {
 public:
  explicit SessionEndingRunner(ui::host::HostDialogRunner& windows)
      : windows_(windows), previous_(ui::installRunner(this)) {}
  ~SessionEndingRunner() override { ui::installRunner(previous_); }

  int runModal(ui::Dialog& dialog) override {
    if (dialog.templateId() == IDD_PLACER) return windows_.runModal(dialog);
    if (!endAtMessage) return ui::kIdOk;
    message = dialog.templateId();
    session_end_test::endSessionAt(*main);
    return ui::kIdOk;
  }

  HostWindow* main = nullptr;  // the installer's window, once it is open
  bool endAtMessage = true;
  int message = 0;             // the message that showed when the session ended

 private:
  ui::host::HostDialogRunner& windows_;
  ui::DialogRunner* previous_;
};

// Once the run has told how it ended (its closing message, or the message of a failure) the
// run has decided: a log-off is not held up, and the process ends with the run's own code,
// "stopped" nowhere in the log. A title whose registration failed is rolled back all the same
// (its message comes before its rollback); the title installed before it stays. After the
// run, with its message answered, the same.
TEST(InstallSessionEnd, OnceTheRunHasToldItsOutcomeTheSessionEndsAtOnceWithTheRunsCode) {
  const DualString dir = u"D:\\G";
  const struct {
    const char* name;
    const char16_t* target;
    std::function<void(InstallWorld&)> fault;
    int message;
    ExitCode code;
  } cases[] = {
      {"installed", u"D:\\G", {}, IDD_INSTALL_DONE, ExitCode::kSuccess},
      {"Program Files refused", u"C:\\Program Files\\G", {}, IDD_PROGRAM_FILES_REFUSED,
       ExitCode::kRefused},
      {"a block read back differs", u"D:\\G",
       [](InstallWorld& world) { world.host_.files.corruptRead(1); }, IDD_VERIFY_FAILED,
       ExitCode::kTitleFailed},
      {"the registration failed", u"D:\\G",
       [](InstallWorld& world) {
         // The second title's first registry write: the first title is installed by then.
         world.host_.registry.failWritesFrom(1);
       },
       IDD_REGISTRY_FAILED, ExitCode::kTitleFailed},
  };
  for (const auto& c : cases) {
    for (const bool afterTheRun : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (afterTheRun ? ", after the run" : ", at its message"));
      InstallWorld world;
      world.host_.files.makeDirectories(u"C:\\logs");
      RunLog log;
      ASSERT_TRUE(log.open(u"C:\\logs\\install.log"));
      SessionEndingRunner ending(world.runner_);
      ending.endAtMessage = !afterTheRun;
      const bool registrationFails = c.message == IDD_REGISTRY_FAILED;
      world.runner_.expect(IDD_PLACER, [&](HostWindow& window) {
        ending.main = &window;
        window.click(titleAt(0).controlId());
        window.click(titleAt(1).controlId());
        window.setText(IDC_TARGET_DIR, c.target);
        if (c.fault && !registrationFails) c.fault(world);
        if (registrationFails) {
          // Armed once the first title is complete, at a pump of the second title's turn.
          window.atEveryPump = [&](HostWindow& w) {
            if (w.text(IDC_STATUS).toUtf8().find("(2/2)") == std::string::npos) return;
            c.fault(world);
            w.atEveryPump = nullptr;
          };
        }
        window.click(IDC_EXECUTE);
        EXPECT_TRUE(afterTheRun) << "the run ended with the session going on";
        session_end_test::endSessionAt(window);
        window.endDialog(0);
      });
      int code = -1;
      try {
        PlacerDlg(&log).DoModal();
      } catch (const platform::host::ProcessExit& exit) {
        code = exit.code;
      }
      world.host_.registry.failWritesFrom(0);
      EXPECT_EQ(code, exitCodeValue(c.code));
      if (!afterTheRun) {
        EXPECT_EQ(ending.message, c.message);
      }
      world.log_ = world.readFile(u"C:\\logs\\install.log");
      EXPECT_TRUE(world.logHas({"outcome", "exit code " + std::to_string(exitCodeValue(c.code))}))
          << world.log_;
      EXPECT_EQ(world.log_.find("stopped"), std::string::npos) << world.log_;
      EXPECT_FALSE(world.logHas({"the session ended"})) << world.log_;
      if (c.code == ExitCode::kSuccess) {
        world.expectInstalled(1, titleAt(1).subPath(dir));
      } else {
        world.expectNothingOf(1, dir);
      }
      if (registrationFails || c.code == ExitCode::kSuccess) {
        world.expectInstalled(0, titleAt(0).subPath(dir));
      } else {
        world.expectNothingOf(0, dir);
      }
      // No journal is left to undo anything at the next start.
      EXPECT_EQ(world.restartInstaller(), std::vector<int>{});
    }
  }
}

// A road of the programs (an install, a start), cut off at the n-th file call or registry
// change from where it calls `arm`, as a power loss ends it: the program gone without its
// rollback, and what no flush had made durable lost. The step it was cut at (empty: not cut).
using Road = std::function<void(const std::function<void()>& arm)>;

std::string cutAt(InstallWorld& world, bool inRegistry, int n, const Road& road) {
  world.host_.files.dropUnflushedAtCrash(true);
  std::string crash;
  try {
    road([&] {
      if (inRegistry) {
        world.host_.registry.crashAtChange(n);
      } else {
        world.host_.files.crashAtCall(n);
      }
    });
  } catch (const platform::host::Crash& cut) {
    crash = cut.step;
  }
  world.dialog_.reset();
  world.host_.files.crashAtCall(0);
  world.host_.registry.crashAtChange(0);
  world.host_.files.loseUnflushedWrites();
  return crash;
}

// How many file calls and registry changes a road makes from where it calls `arm`.
std::pair<int, int> callsOf(InstallWorld& world, const Road& road) {
  int calls = 0;
  int changes = 0;
  road([&] {
    calls = -world.host_.files.calls();
    changes = -world.host_.registry.changes();
  });
  return {calls + world.host_.files.calls(), changes + world.host_.registry.changes()};
}

// Each cut of a table: the file calls from first.first to last.first, then the registry
// changes from first.second to last.second, each met by the uninstaller or the installer in
// turn; `cut` makes one and looks at what the start after it left.
void forEachCut(std::pair<int, int> first, std::pair<int, int> last,
                const std::function<void(bool inRegistry, int n, bool uninstaller)>& cut) {
  for (const bool inRegistry : {false, true}) {
    for (int n = inRegistry ? first.second : first.first;
         n <= (inRegistry ? last.second : last.first); ++n) {
      const bool uninstaller = n % 2 == 0;
      SCOPED_TRACE((inRegistry ? "registry change " : "file call ") + std::to_string(n) +
                   (uninstaller ? ", then the uninstaller" : ", then the installer"));
      cut(inRegistry, n, uninstaller);
    }
  }
}

// A new start after a cut: of the uninstaller when `uninstaller`, else of the installer.
std::vector<int> startAgain(InstallWorld& world, bool uninstaller) {
  return uninstaller ? world.restartUninstaller() : world.restartInstaller();
}

// A kill or power loss at each platform call of one title's install in turn (a file call, or
// a registry change), the run abandoned there without its rollback; then a new start of the
// installer or of the uninstaller. What the run had changed is undone (with the message), or
// the title was complete before the cut; nothing else is touched. The same into a title
// folder that holds files from before: they come back byte for byte, or the title is
// installed over them.
TEST(InstallCrash, AnInstallCutOffAtAnyCallIsUndoneAtTheNextStart) {
  const DualString titleDir = titleAt(0).subPath(u"D:\\G");
  for (const bool fromBefore : {false, true}) {
    const auto lay = [&](InstallWorld& world) {
      world.host_.files.makeDirectories(u"D:\\G");
      if (fromBefore) world.layFilesFromBefore(0, titleDir);
    };
    std::pair<int, int> calls;
    {
      InstallWorld clean;
      lay(clean);
      calls = callsOf(clean, [&](const auto& arm) { clean.install({0}, u"D:\\G", arm); });
    }
    ASSERT_GT(calls.first, 20);
    ASSERT_GT(calls.second, 5);
    int undoneCount = 0;
    for (const bool inRegistry : {false, true}) {
      for (int n = 1; n <= (inRegistry ? calls.second : calls.first); ++n) {
        // Each cut is met by one of the two programs, in turn; the other variant swaps them.
        const bool uninstaller = (n % 2 == 0) != fromBefore;
        SCOPED_TRACE(std::string(fromBefore ? "files from before, " : "") +
                     (inRegistry ? "registry change " : "file call ") + std::to_string(n) +
                     (uninstaller ? ", then the uninstaller" : ", then the installer"));
        InstallWorld world;
        lay(world);
        const Tree before = world.files();
        const std::string registryBefore = world.registry();
        const std::string crash =
            cutAt(world, inRegistry, n, [&](const auto& arm) { world.install({0}, u"D:\\G", arm); });
        ASSERT_FALSE(crash.empty());
        SCOPED_TRACE("cut at " + crash);
        const auto shown = startAgain(world, uninstaller);
        const bool undone = shown == std::vector<int>{IDD_INSTALL_UNDONE};
        undoneCount += undone ? 1 : 0;
        EXPECT_TRUE(undone || shown.empty());
        EXPECT_FALSE(world.exists(InstallJournal::location()));
        if (world.files() == before && world.registry() == registryBefore) continue;
        EXPECT_FALSE(undone);
        if (fromBefore) {
          world.expectInstalledOverFilesFromBefore(0, titleDir);
        } else {
          world.expectInstalled(0, titleDir);
        }
      }
    }
    // Nearly every cut falls inside the journal's span.
    EXPECT_GT(undoneCount, (calls.first + calls.second) * 3 / 4);
  }
}

// A failed title's rollback cut off at each of its file calls and registry changes in turn,
// after each kind of failure, in a title folder that holds files from before; then a new start
// of the installer or the uninstaller. The start finishes the rollback: the files and the
// registry are as before the run, the files from before byte for byte and read-only where
// they were.
TEST(InstallCrash, ARollbackCutOffAtAnyStepIsFinishedAtTheNextStart) {
  const DualString titleDir = titleAt(0).subPath(u"D:\\G");
  const struct {
    const char* what;
    std::function<void(InstallWorld&)> arm;  // before the run
    bool sessionEnds;                        // the session ends as the last member is written
  } failures[] = {
      {"a later member is damaged",
       [](InstallWorld& world) {
         auto members = ordinaryMembers();
         members[2].crc = 1234;  // sub/データ.bin, the last member written
         world.setArchive(0, zipOf(members));
       },
       false},
      {"a shortcut cannot be saved",
       [](InstallWorld& world) {
         world.host_.files.refuseOpen(InstallWorld::shortcut(0, true));
       },
       false},
      {"the session ends", [](InstallWorld&) {}, true},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.what);
    const auto lay = [&](InstallWorld& world) {
      world.host_.files.makeDirectories(u"D:\\G");
      world.layFilesFromBefore(0, titleDir);
      failure.arm(world);
    };
    // The failing run, its rollback beginning where the stop button goes off.
    const auto run = [&](InstallWorld& world, const std::function<void()>& arm,
                         const std::function<void(HostWindow&)>& atEveryPump) {
      try {
        world.install({0}, u"D:\\G", arm, [&](HostWindow& window) {
          if (atEveryPump) atEveryPump(window);
          if (failure.sessionEnds && window.progressPosition(IDC_PROGRESS_FILE) > 0 &&
              window.text(IDC_PROGRESS_TOTAL_TEXT).toUtf8().find("データ") != std::string::npos) {
            window.sendMessage(ui::kMessageEndSession, 1);
          }
        });
      } catch (const platform::host::ProcessExit&) {
      }
    };
    int calls = 0, changes = 0, rollbackCall = 0, rollbackChange = 0;
    {
      InstallWorld clean;
      lay(clean);
      HostWindow* window = nullptr;
      run(
          clean,
          [&] {
            calls = -clean.host_.files.calls();
            changes = -clean.host_.registry.changes();
            clean.host_.files.atEveryCall([&](const std::string&, const DualString&) {
              if (window != nullptr && rollbackCall == 0 && !window->isEnabled(IDC_STOP)) {
                rollbackCall = calls + clean.host_.files.calls() + 1;
                rollbackChange = changes + clean.host_.registry.changes() + 1;
              }
            });
          },
          [&](HostWindow& pumped) { window = &pumped; });
      calls += clean.host_.files.calls();
      changes += clean.host_.registry.changes();
    }
    ASSERT_GT(rollbackCall, 20);
    ASSERT_GT(calls - rollbackCall, 10);
    int finished = 0;
    forEachCut({rollbackCall, rollbackChange}, {calls, changes},
               [&](bool inRegistry, int n, bool uninstaller) {
                 InstallWorld world;
                 lay(world);
                 const Tree before = world.files();
                 const std::string registryBefore = world.registry();
                 const std::string crash = cutAt(world, inRegistry, n, [&](const auto& arm) {
                   run(world, arm, {});
                 });
                 if (crash.empty()) return;  // the rollback made fewer of these
                 SCOPED_TRACE("cut at " + crash);
                 const auto shown = startAgain(world, uninstaller);
                 finished += shown == std::vector<int>{IDD_INSTALL_UNDONE} ? 1 : 0;
                 EXPECT_TRUE(shown.empty() || shown == std::vector<int>{IDD_INSTALL_UNDONE});
                 EXPECT_EQ(before, world.files());
                 EXPECT_EQ(registryBefore, world.registry());
               });
    // The journal ends last: nearly every cut leaves the rollback to the next start.
    EXPECT_GT(finished, (calls - rollbackCall) / 2);
  }
}

// The next start's undo of a cut-off install, itself cut off at each of its file calls and
// registry changes in turn, then another start: the undo is finished, files and registry as
// before the run. Likewise the finish of a title that was installed, cut off before its
// backups of the files from before were deleted: it stays installed, and they go.
TEST(InstallCrash, AnUndoOrAFinishCutOffAtAnyStepIsCompletedByTheStartAfter) {
  const DualString titleDir = titleAt(0).subPath(u"D:\\G");
  const auto lay = [&](InstallWorld& world) {
    world.host_.files.makeDirectories(u"D:\\G");
    world.layFilesFromBefore(0, titleDir);
  };
  // The call that writes the journal's record of the installed title, and the title's files
  // and registry once it is installed.
  int installedAt = 0;
  Tree installed;
  std::string registryInstalled;
  {
    InstallWorld clean;
    lay(clean);
    int base = 0;
    bool registryDurable = false;  // when the installed title's record is written
    clean.install({0}, u"D:\\G", [&] {
      base = clean.host_.files.calls();
      clean.host_.files.atEveryCall([&](const std::string& step, const DualString& path) {
        if (step == "write" && path == InstallJournal::location()) {
          installedAt = clean.host_.files.calls() - base + 1;
          platform::host::HostRegistry& registry = clean.host_.registry;
          registryDurable =
              !registry.hasUnflushedChanges(titleAt(0).registryRoot(), titleAt(0).registryKey()) &&
              !registry.hasUnflushedChanges(RegistryRoot::LocalMachine, installed_packages::kKey) &&
              !registry.hasUnflushedChanges(RegistryRoot::LocalMachine,
                                            titleAt(0).uninstallKeyPath());
        }
      });
    });
    clean.host_.files.atEveryCall({});
    installed = clean.files();
    registryInstalled = clean.registry();
    // What registers the title is on the disk before its journal lets go of it; the files
    // are (they survive the cut below, which drops what was not flushed).
    EXPECT_TRUE(registryDurable);
  }
  ASSERT_GT(installedAt, 20);
  const struct {
    const char* what;
    int cut;           // the install's cut
    bool keepsTitle;   // what the undo leaves: the title installed, or as before
  } cases[] = {
      {"the undo of a title cut off before it was installed", installedAt, false},
      {"the finish of a title installed", installedAt + 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto cutInstall = [&](InstallWorld& world) {
      ASSERT_FALSE(cutAt(world, false, c.cut, [&](const auto& arm) {
                     world.install({0}, u"D:\\G", arm);
                   }).empty());
    };
    std::pair<int, int> calls;
    {
      InstallWorld clean;
      lay(clean);
      cutInstall(clean);
      calls = callsOf(clean, [&](const auto& arm) {
        arm();
        clean.restartInstaller();
      });
    }
    ASSERT_GT(calls.first, c.keepsTitle ? 5 : 20);
    forEachCut({1, 1}, calls, [&](bool inRegistry, int n, bool uninstaller) {
      InstallWorld world;
      lay(world);
      const Tree before = world.files();
      const std::string registryBefore = world.registry();
      cutInstall(world);
      const std::string crash = cutAt(world, inRegistry, n, [&](const auto& arm) {
        arm();
        startAgain(world, !uninstaller);
      });
      ASSERT_FALSE(crash.empty());
      SCOPED_TRACE("cut at " + crash);
      const auto shown = startAgain(world, uninstaller);
      EXPECT_TRUE(shown.empty() ||
                  (!c.keepsTitle && shown == std::vector<int>{IDD_INSTALL_UNDONE}));
      EXPECT_FALSE(world.exists(InstallJournal::location()));
      EXPECT_EQ(c.keepsTitle ? installed : before, world.files());
      EXPECT_EQ(c.keepsTitle ? registryInstalled : registryBefore, world.registry());
    });
  }
}

// A journal the installer did not write (planted, or left by something else) undoes only what
// it can be verified to name: a title's own folder and Start-menu folder, never another path.
TEST(InstallCrash, AJournalUndoesNothingOutsideTheTitlesFolders) {
  InstallWorld world;
  const DualString titleDir = titleAt(0).subPath(u"D:\\G");
  const DualString id = titleAt(0).recordId();
  world.writeFile(u"C:\\Windows\\system.dll", "system");
  world.writeFile(titleDir + DualString(u"\\made.txt"), "made");
  world.writeFile(u"D:\\G\\other\\keep.txt", "keep");
  const DualString journal = u"C:\\ProgramData\\Hoshikage\\install.journal";
  const struct {
    std::string records;
    bool undone;
  } cases[] = {
      // A title folder that is not the title's own sub-folder: nothing is touched.
      {"T\t" + id.toUtf8() + "\tC:\\Windows\nF\tC:\\Windows\\system.dll\n", false},
      {"T\tno_such_title\tD:\\G\\no_such_title\nF\tC:\\Windows\\system.dll\n", false},
      // The title's folder, but files outside it or leading out of it.
      {"T\t" + id.toUtf8() + "\t" + titleDir.toUtf8() +
           "\nF\tC:\\Windows\\system.dll\nF\t" + titleDir.toUtf8() +
           "\\..\\other\\keep.txt\nF\tD:\\G\\other\\keep.txt\nD\tC:\\Windows\n",
       true},
      // Cut off in its first record: nothing was changed yet.
      {"T\t" + id.toUtf8(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    world.writeFile(journal, c.records);
    EXPECT_EQ(world.restartInstaller(), c.undone ? std::vector<int>{IDD_INSTALL_UNDONE}
                                                 : std::vector<int>{});
    EXPECT_EQ("system", world.readFile(u"C:\\Windows\\system.dll"));
    EXPECT_EQ("keep", world.readFile(u"D:\\G\\other\\keep.txt"));
    EXPECT_EQ("made", world.readFile(titleDir + DualString(u"\\made.txt")));  // not recorded
    EXPECT_FALSE(world.exists(journal));
  }
}

}  // namespace

namespace {

// The journal's folder, made by the first run that needs it, is the administrators' to change.
TEST(InstallCrash, TheJournalsFolderIsMadeProtected) {
  InstallWorld world;
  fs::remove_all(world.host_.files.hostPath(u"C:\\ProgramData\\Hoshikage"));
  EXPECT_EQ(world.install({0}, u"D:\\G"), std::vector<int>{IDD_INSTALL_DONE});
  EXPECT_TRUE(world.host_.files.rights(u"C:\\ProgramData\\Hoshikage").madeProtected);
  EXPECT_FALSE(world.exists(u"C:\\ProgramData\\Hoshikage\\install.journal"));
}

}  // namespace

namespace {

// The uninstaller's unattended removal of one title: remover.exe /silent /titles=<id>.
ExitCode removeSilently(const AppInfo& title, RunLog& log) {
  RunSwitches removal;
  removal.silent = true;
  removal.allTitles = false;
  removal.titles = {title.recordId()};
  return removeUnattended(u"", removal, log);
}

// Whether the account's copy of the title's settings is the machine's record, value for value.
bool accountCopyIsTheMachines(const AppBase& title) {
  const AppBase::MachineRecord record = title.machineRecord();
  if (record.state != AppBase::MachineRecord::State::kInstalled) return false;
  for (const RegistryValue& value : record.values) {
    DualString found;
    if (regCompareValue(platform::RegistryRoot::CurrentUser, title.registryKey(), value, &found) !=
        ValueMatch::kSame) {
      return false;
    }
  }
  return true;
}

// Who installs × who plays: the installing account, an account that existed before the install
// and one made after it, each signing in as Windows signs in (running the pack's Active Setup
// step through the launcher's copy), then a removal by an administrator and each one's next
// sign-in.
TEST(Accounts, ATitleInstalledByAnyAccountServesEveryAccountAndItsRemovalReachesThemAll) {
  const struct {
    const char* name;
    std::string installer;  // who the elevated installer runs as
    std::string starter;    // whose launcher started it, who plays at once
  } cases[] = {
      {"the same account", "tester", "tester"},
      {"an administrator for a standard user", "admin", "tester"},
      {"the system account", platform::host::HostPlatform::kSystemAccount, "tester"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallWorld world;
    auto& host = world.host_;
    remover_test::setSystemFolders(host);
    host.shell.setSpecialFolder(platform::SpecialFolder::CommonPrograms, kStartMenu);
    world.writeFile(u"C:\\Pack\\setup.exe", "the launcher");
    host.files.makeDirectories(u"C:\\logs");
    const AppBase& title = titleAt(0);
    ASSERT_TRUE(title.settingsPerAccount());
    // What Windows runs at sign-in: the stub's command line, as that account.
    std::vector<std::string> stubs;
    host.runAtSignIn = [&](const DualString& commandLine) {
      stubs.push_back(commandLine.toUtf8());
      ASSERT_EQ(world.readFile(u"C:\\ProgramData\\Hoshikage\\setup.exe"), "the launcher");
      host.process.setCommandLineArguments(u"/account");
      try {
        SetupApp().InitInstance();
        ADD_FAILURE() << "the sign-in step returned instead of ending";
      } catch (const platform::host::ProcessExit& exit) {
        EXPECT_EQ(exit.code, 0);
      }
    };
    host.useAccount("other");  // signed in before the install: a hive of its own, no copy

    host.useAccount(c.installer);
    ASSERT_EQ(world.installSilently("/silent /dir=D:\\Games /titles=" + title.recordId().toUtf8() +
                                    " /log=C:\\logs\\install.log"),
              0);
    EXPECT_TRUE(world.logHas({"account", c.installer}));
    if (c.installer == platform::host::HostPlatform::kSystemAccount) {
      EXPECT_TRUE(world.logHas({"account", "system account"}));
      EXPECT_FALSE(host.registry.keyExists(platform::RegistryRoot::CurrentUser, title.registryKey()));
    }
    // The account that started the install plays at once: its launcher catches up itself.
    host.useAccount(c.starter);
    EXPECT_TRUE(launcherShows(title));
    EXPECT_TRUE(accountCopyIsTheMachines(title));

    for (const std::string player : {"tester", "other", "newcomer"}) {
      SCOPED_TRACE(player);
      stubs.clear();
      host.signIn(player);
      EXPECT_TRUE(accountCopyIsTheMachines(title));
      const DualString program = title.programPath();
      EXPECT_EQ(program, title.machineProgramPath());
      const DualString folder = program.left(program.findLast(u"\\"));
      EXPECT_EQ(world.readFile(folder + u"\\readme.txt"), "read me\r\n");
      EXPECT_TRUE(launcherShows(title));
      // What the title's program writes for itself.
      ASSERT_TRUE(regWriteString(platform::RegistryRoot::CurrentUser, title.registryKey(),
                                 u"LAST_SAVE", u"slot 2"));
      // Signed in again with nothing new: the step does not run again.
      host.signIn(player);
      EXPECT_EQ(stubs, std::vector<std::string>{
                           "\"C:\\ProgramData\\Hoshikage\\setup.exe\" /account"});
    }

    host.useAccount("admin");
    RunLog removalLog;
    EXPECT_EQ(removeSilently(title, removalLog), ExitCode::kSuccess);
    EXPECT_FALSE(world.exists(title.subPath(u"D:\\Games")));

    for (const std::string player : {"tester", "other", "newcomer"}) {
      SCOPED_TRACE(player);
      stubs.clear();
      host.signIn(player);
      EXPECT_EQ(stubs.size(), 1u);  // the removal announced a new version
      EXPECT_FALSE(title.isRegistered());
      EXPECT_EQ(regReadString(platform::RegistryRoot::CurrentUser, title.registryKey(),
                              u"LAST_SAVE"),
                u"slot 2");
      EXPECT_FALSE(launcherShows(title));
    }
  }
}

// An administrator who is not the one that installed finds every title of the machine: the
// uninstaller's list, /titles, the installer's "installed" and its repair all ask the machine.
TEST(Accounts, AnotherAdministratorSeesWhatTheMachineHasAndARemovalOfNothingSaysSo) {
  InstallWorld world;
  auto& host = world.host_;
  remover_test::setSystemFolders(host);
  host.shell.setSpecialFolder(platform::SpecialFolder::CommonPrograms, kStartMenu);
  const AppBase& title = titleAt(0);
  ASSERT_EQ(world.installSilently("/silent /dir=D:\\Games /titles=" + title.recordId().toUtf8()),
            0);
  host.useAccount("admin");
  EXPECT_FALSE(title.isRegistered());  // this account's hive holds no copy
  EXPECT_TRUE(title.isInstalledOnMachine());
  EXPECT_TRUE(isTitleDone(title));
  // Installing again from here is not offered: the title is installed.
  EXPECT_EQ(world.installSilently("/silent /dir=D:\\Games /titles=" + title.recordId().toUtf8()),
            0);

  RunLog first;
  EXPECT_EQ(removeSilently(title, first), ExitCode::kSuccess);
  EXPECT_FALSE(title.isInstalledOnMachine());
  EXPECT_FALSE(world.exists(title.subPath(u"D:\\Games")));

  RunLog second;
  host.files.makeDirectories(u"C:\\logs");
  ASSERT_TRUE(second.open(u"C:\\logs\\removal.log"));
  EXPECT_EQ(removeSilently(title, second), ExitCode::kSuccess);
  EXPECT_NE(world.readFile(u"C:\\logs\\removal.log").find("not installed on this machine"),
            std::string::npos);
}

}  // namespace
