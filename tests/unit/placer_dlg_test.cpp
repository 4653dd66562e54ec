// The installer's window against the host platform and its real templates: the size estimate,
// the check-box rules, the target folder, Escape and stop, and the AutoPlay answer.

#include "placer/placer_dlg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/data_volumes.h"
#include "core/installed_packages.h"
#include "core/registry_values.h"
#include "core/title_catalogue.h"
#include "placer/resource.h"
#include "placer/source_dialogs.h"
#include "placer/texts.h"
#include "placer_resources.h"
#include "platform/host/host_platform.h"
#include "ui/host/host_dialog_runner.h"

namespace {

using platform::host::ProcessExit;
using ui::host::HostWindow;

const AppBase& titleAt(int position) {
  return *static_cast<const AppBase*>(titleCatalogue().at(position));
}

// The title's own marker value (installed by anyone), and optionally its place in the pack's
// list (installed by the pack).
void registerTitle(const AppBase& title, bool byThePack) {
  ASSERT_TRUE(regWriteString(title.registryRoot(), title.registryKey(), u"INSTALL_PATH", u"D:\\G"));
  if (byThePack) {
    ASSERT_TRUE(installed_packages::add(title.recordId()));
  }
}

void writeFile(platform::host::HostFileSystem& files, const DualString& path,
               const std::string& bytes) {
  const auto host = files.hostPath(path);
  std::filesystem::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary) << bytes;
}

// The three volume markers in a folder (a Windows path ending with a backslash).
void writeMarkers(platform::host::HostFileSystem& files, const DualString& folder) {
  for (int v = 0; v < kDataVolumeCount; ++v) {
    writeFile(files, folder + dataVolumes()[v].markerFile, dataVolumes()[v].markerText);
  }
}

class PlacerDlgTest : public testing::Test {
 protected:
  // The download folder C:\Pack, as the launcher starts the installer from it.
  PlacerDlgTest() {
    writeMarkers(host_.files, u"C:\\Pack\\");
    host_.process.setCommandLineArguments(u"\"C:\\Pack\\setup.exe\"");
  }

  // Opens the window, lets `inside` act on it as the user, then ends the modal loop (the
  // window itself only ever ends the process).
  void withWindow(const std::function<void(PlacerDlg&, HostWindow&)>& inside) {
    PlacerDlg dialog;
    runner_.expect(IDD_PLACER, [&](HostWindow& window) {
      inside(dialog, window);
      window.endDialog(0);
    });
    dialog.DoModal();
    EXPECT_TRUE(runner_.allStepsUsed());
  }

  static std::string estimate(const HostWindow& window) {
    return window.text(IDC_SIZE_ESTIMATE).toUtf8();
  }

  platform::host::HostPlatform host_;
  ui::host::HostDialogRunner runner_{placerResources()};
};

TEST(PlacerSizeEstimate, WholeMegabytesThenTruncatedTenthsOfGigabytes) {
  constexpr uint64_t MiB = 1 << 20;
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, ""},
      {1, "予想インストールサイズ : 0 MB"},
      {MiB - 1, "予想インストールサイズ : 0 MB"},
      {MiB, "予想インストールサイズ : 1 MB"},
      {700 * MiB, "予想インストールサイズ : 700 MB"},
      {1000 * MiB, "予想インストールサイズ : 1,000 MB"},
      {1023 * MiB, "予想インストールサイズ : 1,023 MB"},
      {1024 * MiB - 1, "予想インストールサイズ : 1,023 MB"},
      {1024 * MiB, "予想インストールサイズ : 1.0 GB"},
      {1536 * MiB, "予想インストールサイズ : 1.5 GB"},
      {2047 * MiB, "予想インストールサイズ : 1.9 GB"},
      {(uint64_t{3} << 40) + 1023 * MiB, "予想インストールサイズ : 3072.9 GB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlacerDlg::sizeEstimateText(c.bytes).toUtf8(), c.text) << c.bytes;
  }
}

TEST_F(PlacerDlgTest, OpensWithCaptionIconTheDefaultFolderAndNothingTicked) {
  host_.shell.setSpecialFolder(platform::SpecialFolder::ProgramFiles, u"C:\\Program Files (x86)");
  host_.shell.setSpecialFolder(platform::SpecialFolder::CommonPrograms, u"C:\\Start\\Programs");
  host_.shell.setEnvironment("ProgramW6432", u"C:\\Program Files");
  withWindow([](PlacerDlg& dialog, HostWindow& window) {
    EXPECT_EQ(window.caption().toUtf8(), "ほしかげ堂スペシャルパック インストール");
    EXPECT_EQ(window.icon(), IDI_PLACER);
    EXPECT_EQ(window.text(IDC_TARGET_DIR).toUtf8(), "C:\\ほしかげ堂スペシャルパック");
    EXPECT_EQ(dialog.programFilesPath.toUtf8(), "C:\\Program Files (x86)");
    EXPECT_EQ(dialog.programW6432Path.toUtf8(), "C:\\Program Files");
    EXPECT_EQ(dialog.commonProgramsPath.toUtf8(), "C:\\Start\\Programs");
    EXPECT_EQ(dialog.sourceRemoverPath.toUtf8(), "C:\\Pack\\remover.exe");
    EXPECT_EQ(window.text(IDC_STATUS).toUtf8(),
              "インストールするアプリとディレクトリを選択します。");
    EXPECT_EQ(estimate(window), "");
    EXPECT_FALSE(window.isEnabled(IDC_EXECUTE));
    EXPECT_FALSE(window.isEnabled(IDC_STOP));
    EXPECT_TRUE(window.isEnabled(IDC_SELECT_ALL));
    EXPECT_FALSE(window.isChecked(IDC_SELECT_ALL));
    for (const AppInfo* title : titleCatalogue()) {
      EXPECT_TRUE(window.isEnabled(title->controlId()));
      EXPECT_FALSE(window.isChecked(title->controlId()));
    }
  });
}

TEST_F(PlacerDlgTest, WithoutProgramW6432TheUnexpandedTextMatchesNoFolder) {
  withWindow([](PlacerDlg& dialog, HostWindow&) {
    EXPECT_EQ(dialog.programW6432Path.toUtf8(), "%ProgramW6432%");
    EXPECT_EQ(dialog.programFilesPath.toUtf8(), "");
    EXPECT_EQ(dialog.commonProgramsPath.toUtf8(), "");
  });
}

TEST_F(PlacerDlgTest, TickingEveryTitleTicksSelectAllAndTheEstimateFollows) {
  withWindow([](PlacerDlg& dialog, HostWindow& window) {
    uint64_t sum = 0;
    for (const AppInfo* title : titleCatalogue()) {
      EXPECT_FALSE(window.isChecked(IDC_SELECT_ALL));
      window.click(title->controlId());
      sum += title->installSize();
      EXPECT_EQ(dialog.requiredBytes, sum);
      EXPECT_EQ(estimate(window), PlacerDlg::sizeEstimateText(sum).toUtf8());
      EXPECT_TRUE(window.isEnabled(IDC_EXECUTE));
    }
    EXPECT_TRUE(window.isChecked(IDC_SELECT_ALL));
    EXPECT_EQ(estimate(window), "予想インストールサイズ : 10.6 GB");

    window.click(titleAt(3).controlId());
    EXPECT_FALSE(window.isChecked(IDC_SELECT_ALL));
    EXPECT_EQ(dialog.requiredBytes, sum - titleAt(3).installSize());

    window.click(IDC_SELECT_ALL);  // ticks all again
    EXPECT_TRUE(window.isChecked(titleAt(3).controlId()));
    EXPECT_EQ(dialog.requiredBytes, sum);
    window.click(IDC_SELECT_ALL);  // and unticks all
    for (const AppInfo* title : titleCatalogue())
      EXPECT_FALSE(window.isChecked(title->controlId()));
    EXPECT_EQ(estimate(window), "");
    EXPECT_FALSE(window.isEnabled(IDC_EXECUTE));
  });
}

TEST_F(PlacerDlgTest, RegisteredTitlesAreDisabledAndTickedOnlyWhenThePackInstalledThem) {
  registerTitle(titleAt(1), false);  // installed by other means
  registerTitle(titleAt(4), true);   // installed by the pack
  withWindow([](PlacerDlg& dialog, HostWindow& window) {
    const int other = titleAt(1).controlId(), ours = titleAt(4).controlId();
    EXPECT_FALSE(window.isEnabled(other));
    EXPECT_FALSE(window.isChecked(other));
    EXPECT_FALSE(window.isEnabled(ours));
    EXPECT_TRUE(window.isChecked(ours));
    // A ticked installed title counts neither for the estimate nor for "全て選択".
    EXPECT_EQ(estimate(window), "");
    EXPECT_FALSE(window.isEnabled(IDC_EXECUTE));

    window.click(IDC_SELECT_ALL);
    EXPECT_FALSE(window.isChecked(other));  // left alone
    EXPECT_TRUE(window.isChecked(IDC_SELECT_ALL));
    EXPECT_EQ(dialog.requiredBytes, [] {
      uint64_t sum = 0;
      for (int i : {0, 2, 3, 5, 6}) sum += titleAt(i).installSize();
      return sum;
    }());
  });
}

TEST_F(PlacerDlgTest, NothingInstallableSaysSoAndCannotExecute) {
  for (int i = 0; i < titleCatalogue().count(); ++i) registerTitle(titleAt(i), i % 2 == 0);
  withWindow([](PlacerDlg& dialog, HostWindow& window) {
    EXPECT_FALSE(dialog.anyInstallable);
    EXPECT_EQ(window.text(IDC_STATUS).toUtf8(), "インストール可能なアプリがありません。");
    EXPECT_FALSE(window.isEnabled(IDC_EXECUTE));
    EXPECT_FALSE(window.isChecked(IDC_SELECT_ALL));
    EXPECT_EQ(estimate(window), "");
    window.click(IDC_SELECT_ALL);
    EXPECT_FALSE(window.isEnabled(IDC_EXECUTE));
    EXPECT_FALSE(window.isChecked(IDC_SELECT_ALL));
  });
}

// The repair box: the title boxes then choose titles the pack installed, none ticked at first;
// the others are disabled, and so are the folder box and browse (a repair writes where each
// title was installed, so it shows none); no estimate. Unticking it gives the install's choice
// back, with the folder the box held.
TEST_F(PlacerDlgTest, TheRepairBoxChoosesInstalledTitlesInstead) {
  registerTitle(titleAt(1), false);  // installed by other means: not the pack's to repair
  registerTitle(titleAt(4), true);
  withWindow([](PlacerDlg& dialog, HostWindow& window) {
    const int other = titleAt(1).controlId(), ours = titleAt(4).controlId();
    const int notInstalled = titleAt(0).controlId();
    window.setText(IDC_TARGET_DIR, u"D:\\Games");
    window.click(IDC_REPAIR);
    EXPECT_EQ(window.text(IDC_TARGET_DIR), DualString(u""));
    EXPECT_TRUE(dialog.repairing());
    EXPECT_TRUE(window.isEnabled(ours));
    EXPECT_FALSE(window.isChecked(ours));
    EXPECT_FALSE(window.isEnabled(other));
    EXPECT_FALSE(window.isEnabled(notInstalled));
    EXPECT_FALSE(window.isChecked(notInstalled));
    EXPECT_FALSE(window.isEnabled(IDC_TARGET_DIR));
    EXPECT_FALSE(window.isEnabled(IDC_BROWSE));
    EXPECT_FALSE(window.isEnabled(IDC_EXECUTE));
    EXPECT_EQ(window.text(IDC_STATUS).toUtf8(), "修復するアプリを選択します。");
    window.click(ours);
    EXPECT_TRUE(window.isEnabled(IDC_EXECUTE));
    EXPECT_TRUE(window.isChecked(IDC_SELECT_ALL));
    EXPECT_EQ(estimate(window), "");
    window.click(IDC_SELECT_ALL);
    EXPECT_FALSE(window.isChecked(ours));
    EXPECT_FALSE(window.isEnabled(IDC_EXECUTE));

    window.click(IDC_REPAIR);
    EXPECT_FALSE(dialog.repairing());
    EXPECT_TRUE(window.isChecked(ours));  // installed: shown ticked, as before
    EXPECT_FALSE(window.isEnabled(ours));
    EXPECT_TRUE(window.isEnabled(notInstalled));
    EXPECT_FALSE(window.isChecked(notInstalled));
    EXPECT_TRUE(window.isEnabled(IDC_TARGET_DIR));
    EXPECT_EQ(window.text(IDC_TARGET_DIR), DualString(u"D:\\Games"));
    EXPECT_EQ(window.text(IDC_STATUS).toUtf8(), "インストールするアプリとディレクトリを選択します。");
  });
}

// /repair without /silent: the window opens in repair with the titles named ticked, those the
// pack installed; a title not installed stays unticked. With nothing installed it says so.
TEST_F(PlacerDlgTest, RepairOpensWithTheNamedInstalledTitlesChosen) {
  registerTitle(titleAt(4), true);
  registerTitle(titleAt(5), true);
  PlacerDlg dialog;
  dialog.startInRepair({titleAt(4).recordId(), titleAt(0).recordId()});
  runner_.expect(IDD_PLACER, [&](HostWindow& window) {
    EXPECT_TRUE(window.isChecked(IDC_REPAIR));
    EXPECT_EQ(window.text(IDC_TARGET_DIR), DualString(u""));
    EXPECT_TRUE(window.isChecked(titleAt(4).controlId()));
    EXPECT_FALSE(window.isChecked(titleAt(5).controlId()));
    EXPECT_FALSE(window.isChecked(titleAt(0).controlId()));
    EXPECT_FALSE(window.isEnabled(titleAt(0).controlId()));
    EXPECT_TRUE(window.isEnabled(IDC_EXECUTE));
    window.endDialog(0);
  });
  dialog.DoModal();
  EXPECT_TRUE(runner_.allStepsUsed());

  installed_packages::remove(titleAt(4).recordId());
  installed_packages::remove(titleAt(5).recordId());
  withWindow([](PlacerDlg&, HostWindow& window) {
    window.click(IDC_REPAIR);
    EXPECT_EQ(window.text(IDC_STATUS).toUtf8(), "修復できるアプリがありません。");
    EXPECT_FALSE(window.isEnabled(IDC_EXECUTE));
  });
}

// A catalogue of three titles in which the second and the third build on the first.
class PrerequisiteCatalogue {
 public:
  // The list is taken once: asked for while empty, it would build the edition's list again.
  PrerequisiteCatalogue() : list_(titleCatalogue()) {
    for (AppInfo* title : list_) saved_.push_back(title);
    second.setPrerequisite(&first);
    third.setPrerequisite(&first);
    list_.clear();
    for (AppInfo* title : {&first, &second, &third}) list_.append(title);
  }
  ~PrerequisiteCatalogue() {
    list_.clear();
    for (AppInfo* title : saved_) list_.append(title);
  }

  static constexpr const char* kNoTemplates[] = {nullptr};
  RaptoApp first{1017,   154,         kNoTemplates, 100 << 20, "本編",
                 "本編", "test_main", "TestMain",   "m.exe"};
  RaptoApp second{1018,    155,        kNoTemplates, 10 << 20, "追加1",
                  "追加1", "test_fd1", "TestFd1",    "a.exe"};
  RaptoApp third{1019,    156,        kNoTemplates, 20 << 20, "追加2",
                 "追加2", "test_fd2", "TestFd2",    "b.exe"};

 private:
  PtrList<AppInfo>& list_;
  std::vector<AppInfo*> saved_;
};

TEST_F(PlacerDlgTest, TickingATitleTicksItsPrerequisiteAndUntickingThatUnticksTheFirstUser) {
  PrerequisiteCatalogue catalogue;
  withWindow([&](PlacerDlg& dialog, HostWindow& window) {
    window.click(1018);
    EXPECT_TRUE(window.isChecked(1017));
    EXPECT_EQ(dialog.requiredBytes, uint64_t{110} << 20);
    window.click(1019);
    EXPECT_TRUE(window.isChecked(IDC_SELECT_ALL));
    window.click(1017);  // unticks the first title that needs it, only that one
    EXPECT_FALSE(window.isChecked(1018));
    EXPECT_TRUE(window.isChecked(1019));
    EXPECT_EQ(dialog.requiredBytes, uint64_t{20} << 20);
  });
}

TEST_F(PlacerDlgTest, ARegisteredPrerequisiteIsLeftAlone) {
  PrerequisiteCatalogue catalogue;
  registerTitle(catalogue.first, false);
  registerTitle(catalogue.second, false);
  withWindow([&](PlacerDlg& dialog, HostWindow& window) {
    window.click(1019);
    EXPECT_FALSE(window.isChecked(1017));
    EXPECT_EQ(dialog.requiredBytes, uint64_t{20} << 20);
    EXPECT_TRUE(window.isChecked(IDC_SELECT_ALL));
  });
}

TEST_F(PlacerDlgTest, BrowsingPutsTheProductFolderBelowTheChosenFolder) {
  const struct {
    const char16_t* chosen;
    const char* target;
  } cases[] = {
      {u"D:\\", "D:\\ほしかげ堂スペシャルパック"},
      {u"D:\\Games", "D:\\Games\\ほしかげ堂スペシャルパック"},
      {u"D:/Games/", "D:\\Games\\ほしかげ堂スペシャルパック"},
      {u"C:\\게임 🎮", "C:\\게임 🎮\\ほしかげ堂スペシャルパック"},
      {u"", "C:\\ほしかげ堂スペシャルパック"},  // cancelled: unchanged
  };
  withWindow([&](PlacerDlg&, HostWindow& window) {
    for (const auto& c : cases) {
      window.setText(IDC_TARGET_DIR, u"C:\\ほしかげ堂スペシャルパック");
      host_.shell.setBrowseAnswer(c.chosen);
      window.click(IDC_BROWSE);
      EXPECT_EQ(window.text(IDC_TARGET_DIR).toUtf8(), c.target) << DualString(c.chosen).toUtf8();
    }
  });
  ASSERT_EQ(host_.shell.browseTitles().size(), 5u);
  EXPECT_EQ(host_.shell.browseTitles()[0], "インストールするディレクトリを選択");
}

TEST_F(PlacerDlgTest, EscapeWhileIdleEndsTheProgramWithZero) {
  PlacerDlg dialog;
  runner_.expect(IDD_PLACER, [](HostWindow& window) {
    window.pressEnter();  // does nothing
    EXPECT_FALSE(window.ended());
    window.pressEscape();
  });
  try {
    dialog.DoModal();
    ADD_FAILURE() << "Escape did not end the program";
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.code, 0);
  }
}

TEST_F(PlacerDlgTest, WhileRunningEscapeAndStopOnlyAskTheRunToStop) {
  for (const bool byEscape : {true, false}) {
    SCOPED_TRACE(byEscape ? "Escape" : "stop button");
    withWindow([&](PlacerDlg& dialog, HostWindow& window) {
      window.click(titleAt(0).controlId());
      // What the execute button sets up before the run starts.
      dialog.running = true;
      dialog.refreshControls(false, true);
      EXPECT_TRUE(window.isEnabled(IDC_STOP));
      EXPECT_FALSE(window.isEnabled(IDC_EXECUTE));
      EXPECT_FALSE(window.isEnabled(IDC_BROWSE));
      EXPECT_FALSE(window.isEnabled(IDC_TARGET_DIR));
      EXPECT_FALSE(window.isEnabled(IDC_SELECT_ALL));
      EXPECT_FALSE(window.isEnabled(titleAt(0).controlId()));
      if (byEscape) {
        window.pressEscape();  // must not end the process
      } else {
        window.click(IDC_STOP);
      }
      EXPECT_TRUE(dialog.stopRequested);
      EXPECT_FALSE(window.isEnabled(IDC_STOP));
      EXPECT_FALSE(window.ended());
      dialog.running = false;
    });
  }
}

TEST_F(PlacerDlgTest, StopWhileIdleDoesNothing) {
  withWindow([](PlacerDlg& dialog, HostWindow&) {
    dialog.OnStop();
    EXPECT_FALSE(dialog.stopRequested);
  });
}

// The three windows that are in front while a disc may be inserted cancel its AutoPlay, also
// for the message that comes from the unelevated shell.
TEST_F(PlacerDlgTest, EveryInstallerWindowCancelsAutoPlay) {
  auto check = [](HostWindow& window) {
    const uint32_t query = window.registerMessage(u"QueryCancelAutoPlay");
    EXPECT_EQ(window.sendMessageFromLowerRights(query), 1);
    EXPECT_EQ(window.sendMessageFromLowerRights(window.registerMessage(u"Other")), 0);
    EXPECT_EQ(window.sendMessage(0x0401), 0);
  };
  withWindow([&](PlacerDlg&, HostWindow& window) { check(window); });

  runner_.expect(IDD_SELECT_DRIVE, [&](HostWindow& window) {
    check(window);
    window.click(ui::kIdCancel);
  });
  DriveDialog drives;
  drives.driveFlags[3] = 1;
  EXPECT_EQ(drives.DoModal(), ui::kIdCancel);

  runner_.expect(IDD_INSERT_DISC, [&](HostWindow& window) {
    check(window);
    window.click(ui::kIdOk);
  });
  InsertDialog insert;
  EXPECT_EQ(insert.DoModal(), ui::kIdOk);
}

}  // namespace
