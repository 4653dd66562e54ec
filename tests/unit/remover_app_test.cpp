// The uninstaller's start-up on the host: the probes, the launch stage's copy and restart, and
// the working stage's choice of dialog.

#include "remover/remover_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "core/install_journal.h"
#include "core/program_exclusion.h"
#include "core/removal_journal.h"
#include "platform/host/host_platform.h"
#include "remover/remover_paths.h"
#include "remover/resource.h"
#include "remover/texts.h"
#include "remover_resources.h"
#include "tests/support/shipped_programs.h"
#include "tests/unit/remover_titles.h"
#include "ui/host/host_dialog_runner.h"

namespace {

using platform::host::ProcessExit;
using remover_test::installTitle;
using remover_test::titleAt;

constexpr const char* kTemporaryCopy =
    "C:\\USERS\\TESTER\\APPDATA\\LOCAL\\TEMP\\HKSET.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.REMOVER."
    "EXE";
// The working copy lies in the pack's own folder, out of every other account's reach.
constexpr const char* kCopy =
    "C:\\PROGRAMDATA\\HOSHIKAGE\\HKSET.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.REMOVER.EXE";

TEST(TemporaryCopyPath, AnyFormOfTheFolderGivesOneBackslashAndTheNameInUpperCase) {
  const struct {
    const char16_t* folder;
    const char* path;
  } cases[] = {
      {u"C:\\Users\\tester\\AppData\\Local\\Temp\\", kTemporaryCopy},
      {u"C:/Users/tester/AppData/Local/Temp/", kTemporaryCopy},
      {u"  C:\\Users\\tester\\AppData\\Local\\Temp\\ \t", kTemporaryCopy},
      {u"C:\\Users\\tester\\AppData\\Local\\Temp", kTemporaryCopy},
      {u"c:\\temp\\ñandú",
       "C:\\TEMP\\ñANDú\\HKSET.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.REMOVER.EXE"},
      {u"", "\\HKSET.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.REMOVER.EXE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DualString(c.folder).toUtf8());
    EXPECT_EQ(temporaryCopyPath(c.folder).toUtf8(), c.path);
  }
}

class RemoverAppTest : public testing::Test {
 protected:
  void SetUp() override {
    remover_test::setSystemFolders(host_);
    host_.files.makeDirectories(u"C:\\ProgramData");
  }

  // Runs InitInstance; the exit code when the program ended the process.
  std::optional<int> start(const char16_t* modulePath, const char16_t* arguments = u"") {
    host_.process.setModulePath(modulePath);
    host_.process.setCommandLineArguments(arguments);
    try {
      RemoverApp app;
      EXPECT_FALSE(app.InitInstance());
    } catch (const ProcessExit& exit) {
      return exit.code;
    }
    return std::nullopt;
  }

  // The working copy's bytes.
  std::string readCopy() {
    std::ifstream copy(host_.files.hostPath(DualString::fromUtf8(kCopy)), std::ios::binary);
    return {std::istreambuf_iterator<char>(copy), std::istreambuf_iterator<char>()};
  }

  platform::host::HostPlatform host_;
  ui::host::HostDialogRunner runner_{removerResources()};
};

TEST_F(RemoverAppTest, SecondUninstallerLeavesSilently) {
  host_.mutexes.holdElsewhere(kRemoverMutex);
  EXPECT_EQ(start(u"E:\\remover.exe"), 0);
  EXPECT_TRUE(runner_.shown().empty());
  EXPECT_TRUE(host_.process.started().empty());
}

TEST_F(RemoverAppTest, RunningInstallerShows171AndEnds) {
  host_.mutexes.holdElsewhere(kPlacerMutex);
  runner_.expect(IDD_RELATED_RUNNING, [](ui::host::HostWindow& window) {
    EXPECT_EQ(window.caption(), DualString(u"アンインストール"));
    window.click(ui::kIdOk);
  });
  EXPECT_EQ(start(u"E:\\remover.exe"), 0);
  EXPECT_TRUE(runner_.allStepsUsed());
  EXPECT_TRUE(host_.process.started().empty());
  EXPECT_FALSE(host_.mutexes.isHeld(kRemoverMutex));
}

TEST_F(RemoverAppTest, LaunchStageCopiesItselfAndRestartsTheCopyWithTheTitleItWasStartedFrom) {
  installTitle(host_, 1, u"D:\\Games\\soukyu");
  installTitle(host_, 3, u"D:\\Games\\byakuya");
  remover_test::writeFile(host_, u"E:\\remover.exe", "the uninstaller");
  const struct {
    const char16_t* started;
    const char* argument;
  } cases[] = {
      {u"E:\\remover.exe", ""},  // the disc: no title's folder
      {u"D:\\Games\\soukyu\\remover.exe", "rapto_soukyu"},
      {u"d:\\games\\BYAKUYA\\remover.exe", "rapto_byakuya"},  // case does not matter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DualString(c.started).toUtf8());
    remover_test::writeFile(host_, c.started, "the uninstaller");
    const size_t before = host_.process.started().size();
    EXPECT_EQ(start(c.started), 0);
    ASSERT_EQ(host_.process.started().size(), before + 1);
    EXPECT_EQ(host_.process.started().back(),
              std::string("\"") + kCopy + "\" \"" + c.argument + "\"");
    // Never the folder it was started from, which the copy would keep in use.
    EXPECT_EQ(host_.process.startedIn().back(), "C:\\ProgramData\\Hoshikage");
    EXPECT_TRUE(remover_test::exists(host_, DualString::fromUtf8(kCopy)));
    ASSERT_FALSE(host_.files.deletedAtRestart().empty());
    EXPECT_EQ(host_.files.deletedAtRestart().back(), kCopy);
  }
  EXPECT_TRUE(runner_.shown().empty());
  EXPECT_FALSE(host_.mutexes.isHeld(kRemoverMutex));  // the launch stage never takes it
}

TEST_F(RemoverAppTest, LaunchStageReplacesAReadOnlyCopyLeftFromBefore) {
  remover_test::writeFile(host_, u"E:\\remover.exe", kShippedRemover);
  remover_test::writeFile(host_, DualString::fromUtf8(kCopy), "an older uninstaller, and longer");
  host_.files.setReadOnly(DualString::fromUtf8(kCopy), true);
  EXPECT_EQ(start(u"E:\\remover.exe"), 0);
  EXPECT_EQ(readCopy(), kShippedRemover);
}

// The working copy runs with administrator rights: it is made only from bytes proved to be the
// uninstaller this release shipped, read once. A program file that is another (swapped in the
// download folder) is refused (143 in the window, code 11) with nothing copied or started; one
// swapped after the launch stage read it (renamed away while it runs, another put in its place)
// changes nothing of the copy, which is never copied again by path.
TEST_F(RemoverAppTest, TheWorkingCopyIsOnlyEverTheShippedUninstaller) {
  const struct {
    const char* what;
    bool swappedBefore;  // else right after the launch stage read its own file
    const char16_t* arguments;
  } cases[] = {
      {"swapped before, in the window", true, u""},
      {"swapped before, unattended", true, u"/silent /log=C:\\r.log"},
      {"swapped while it runs", false, u"/silent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    remover_test::writeFile(host_, DualString::fromUtf8(kCopy), "a copy from before");
    remover_test::writeFile(host_, u"E:\\remover.exe",
                            c.swappedBefore ? "mallory's program" : kShippedRemover);
    // Once the launch stage opened its own file, at its next call elsewhere: the file is
    // renamed away (what the launch stage holds open stays its own) and another put there.
    bool opened = false;
    bool swapped = c.swappedBefore;
    host_.files.atEveryCall([&](const std::string& step, const DualString& path) {
      const bool ownFile = path == DualString(u"E:\\remover.exe");
      if (!swapped && opened && !ownFile) {
        swapped = true;
        const auto own = host_.files.hostPath(u"E:\\remover.exe");
        std::filesystem::rename(own, own.string() + ".away");
        remover_test::writeFile(host_, u"E:\\remover.exe", "mallory's program");
      }
      opened = opened || (ownFile && step == "open for reading");
    });
    if (c.swappedBefore && DualString(c.arguments).isEmpty()) {
      runner_.answer(IDD_PROGRAM_REFUSED, ui::kIdOk);
    }
    const size_t started = host_.process.started().size();
    const std::optional<int> code = start(u"E:\\remover.exe", c.arguments);
    host_.files.atEveryCall(nullptr);
    if (c.swappedBefore) {
      EXPECT_EQ(code, exitCodeValue(ExitCode::kProgramRefused));
      EXPECT_EQ(host_.process.started().size(), started);
      EXPECT_EQ(readCopy(), "a copy from before");
    } else {
      EXPECT_TRUE(swapped);
      EXPECT_EQ(host_.process.started().size(), started + 1);
      EXPECT_EQ(readCopy(), kShippedRemover);
    }
    EXPECT_TRUE(runner_.allStepsUsed());
  }
  std::ifstream log(host_.files.hostPath(u"C:\\r.log"));
  const std::string logged{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  EXPECT_NE(logged.find("not the program this release shipped"), std::string::npos);
}

TEST_F(RemoverAppTest, AnUnusablePackFolderShows129AndEndsWithCode1) {
  host_.shell.setSpecialFolder(platform::SpecialFolder::CommonAppData, u"Q:\\nowhere");
  remover_test::writeFile(host_, u"E:\\remover.exe", kShippedRemover);
  runner_.answer(IDD_TEMP_COPY_FAILED, ui::kIdOk);
  EXPECT_EQ(start(u"E:\\remover.exe"), 1);
  EXPECT_TRUE(runner_.allStepsUsed());
  EXPECT_TRUE(host_.process.started().empty());
}

TEST_F(RemoverAppTest, TheCopyItselfGoesStraightToTheWorkingStageAndHoldsTheMutex) {
  runner_.expect(IDD_LIST, [&](ui::host::HostWindow& window) {
    EXPECT_TRUE(host_.mutexes.isHeld(kRemoverMutex));
    window.pressEscape();
  });
  // The module path as the system gives it, in any case.
  EXPECT_EQ(start(u"C:\\ProgramData\\Hoshikage\\"
                  u"hkset.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.remover.exe",
                  u"\"\""),
            0);
  EXPECT_TRUE(runner_.allStepsUsed());
  EXPECT_TRUE(host_.process.started().empty());
  EXPECT_TRUE(host_.files.deletedAtRestart().empty());
}

TEST_F(RemoverAppTest, TheArgumentChoosesTheDialog) {
  installTitle(host_, 2, u"D:\\Games\\tsukikage");
  const struct {
    const char16_t* arguments;
    int templateId;
    const char* titleId;
  } cases[] = {
      {u"", IDD_LIST, ""},
      {u"\"\"", IDD_LIST, ""},
      {u"rapto_nothing", IDD_LIST, ""},
      {u"komet_akatsuki", IDD_LIST, ""},  // a title of another edition
      {u"rapto_tsukikage", IDD_SINGLE_INSTALLED, "rapto_tsukikage"},
      {u"\"RAPTO_Tsukikage\"", IDD_SINGLE_INSTALLED, "rapto_tsukikage"},
      {u"rapto_tsukikage rapto_soukyu", IDD_SINGLE_INSTALLED, "rapto_tsukikage"},
      {u"rapto_soukyu", IDD_SINGLE_NOT_INSTALLED, "rapto_soukyu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DualString(c.arguments).toUtf8());
    DualString titleId;
    EXPECT_EQ(RemoverApp::chooseTemplate(c.arguments, &titleId), c.templateId);
    EXPECT_EQ(titleId.toUtf8(), c.titleId);
  }
}

TEST_F(RemoverAppTest, TheRestartArgumentOpensTheSingleTitleDialog) {
  installTitle(host_, 0, u"D:\\Games\\hoshioka");
  runner_.expect(IDD_SINGLE_INSTALLED, [](ui::host::HostWindow& window) {
    EXPECT_EQ(window.text(IDC_STATUS),
              DualString(u"星降る丘のアトリエ をアンインストールします。"));
    window.pressEscape();
  });
  EXPECT_EQ(start(DualString::fromUtf8(kCopy).wide(), u"\"rapto_hoshioka\""), 0);
  EXPECT_TRUE(runner_.allStepsUsed());
}

}  // namespace

namespace {

TEST_F(RemoverAppTest, WithSilentTheLaunchStageWaitsForTheCopyAndEndsWithItsCode) {
  remover_test::writeFile(host_, u"E:\\remover.exe", "the uninstaller");
  host_.process.setWaitedExitCode(1);
  EXPECT_EQ(start(u"E:\\remover.exe", u"/silent \"/log=C:\\my logs\\r.log\" /peruser"), 1);
  ASSERT_EQ(host_.process.started().size(), 1u);
  EXPECT_EQ(host_.process.started().back(), std::string("\"") + kCopy +
                                                "\" \"\" \"/silent\" \"/log=C:\\my logs\\r.log\" "
                                                "\"/peruser\"");
  // Without /silent the switches go over all the same, and nobody waits.
  host_.process.setWaitedExitCode(4);
  EXPECT_EQ(start(u"E:\\remover.exe", u"/log=C:\\r.log"), 0);
  EXPECT_EQ(host_.process.started().back(),
            std::string("\"") + kCopy + "\" \"\" \"/log=C:\\r.log\"");
  EXPECT_TRUE(runner_.shown().empty());
}

TEST_F(RemoverAppTest, SilentRefusalsShowNothing) {
  host_.mutexes.holdElsewhere(kPlacerMutex);
  EXPECT_EQ(start(u"E:\\remover.exe", u"/silent"), 3);
  host_.mutexes.releaseElsewhere(kPlacerMutex);
  host_.shell.setSpecialFolder(platform::SpecialFolder::CommonAppData, u"Q:\\nowhere");
  remover_test::writeFile(host_, u"E:\\remover.exe", kShippedRemover);
  EXPECT_EQ(start(u"E:\\remover.exe", u"/silent"), 2);
  EXPECT_EQ(start(u"E:\\remover.exe", u"/silent /whatever"), 2);
  EXPECT_TRUE(runner_.shown().empty());
  EXPECT_TRUE(host_.process.started().empty());
}

TEST_F(RemoverAppTest, AWrongSwitchInTheWindowShowsItsMessageAndEnds) {
  runner_.answer(IDD_BAD_ARGUMENTS, ui::kIdOk);
  EXPECT_EQ(start(u"E:\\remover.exe", u"/titles=all"), 2);
  EXPECT_TRUE(runner_.allStepsUsed());
  EXPECT_TRUE(host_.process.started().empty());
}

// The messages of the start carry the caption of the uninstaller's other message windows, not
// their templates' "remover": a wrong switch seen by the launch stage or by the working stage
// (a log it cannot write), an install cut off and undone, a removal cut off and finished.
TEST_F(RemoverAppTest, TheMessagesAtTheStartCarryTheProgramsCaption) {
  const DualString copy = DualString::fromUtf8(kCopy);
  runner_.answer(IDD_BAD_ARGUMENTS, ui::kIdOk);
  EXPECT_EQ(start(u"E:\\remover.exe", u"/titles=all"), 2);
  runner_.answer(IDD_BAD_ARGUMENTS, ui::kIdOk);
  EXPECT_EQ(start(copy.wide(), u"\"\" /log=Q:\\none\\r.log"), 2);

  host_.files.makeDirectories(u"C:\\ProgramData\\Hoshikage");
  installTitle(host_, 0, u"D:\\Games\\rapto_hoshioka");
  ASSERT_TRUE(InstallJournal().begin(titleAt(1), u"D:\\Games\\rapto_soukyu"));
  ASSERT_TRUE(RemovalJournal().begin({{titleAt(0).recordId(), {u"D:\\Games\\rapto_hoshioka"}}}));
  runner_.answer(IDD_INSTALL_UNDONE, ui::kIdOk);
  runner_.answer(IDD_REMOVAL_FINISHED, ui::kIdOk);
  runner_.expect(IDD_LIST, [](ui::host::HostWindow& window) { window.endDialog(0); });
  EXPECT_EQ(start(copy.wide()), std::nullopt);
  EXPECT_TRUE(runner_.allStepsUsed());

  std::vector<int> messages;
  for (const auto& shown : runner_.shown()) {
    if (shown.templateId == IDD_LIST) continue;
    messages.push_back(shown.templateId);
    EXPECT_EQ(shown.caption, DualString(remover_texts::kMessageCaption).toUtf8())
        << shown.templateId;
  }
  EXPECT_EQ(messages, (std::vector<int>{IDD_BAD_ARGUMENTS, IDD_BAD_ARGUMENTS, IDD_INSTALL_UNDONE,
                                        IDD_REMOVAL_FINISHED}));
}

// A repair cut off is told as one, and its undo keeps the title installed: the file it had
// set aside gets its name back, the file it was writing goes, the registration stays.
TEST_F(RemoverAppTest, ARepairCutOffIsUndoneAndToldAsARepair) {
  host_.files.makeDirectories(u"C:\\ProgramData\\Hoshikage");
  const DualString titleDir = titleAt(1).subPath(u"D:\\Games");
  const DualString member = titleDir + DualString(u"\\data\\script.arc");
  installTitle(host_, 1, titleDir);
  remover_test::writeFile(host_, member + DualString(u".backup-1"), "before the repair");
  remover_test::writeFile(host_, member, "half written");
  {
    InstallJournal journal;
    ASSERT_TRUE(journal.begin(titleAt(1), titleDir, InstallJournal::Run::kRepair));
    ASSERT_TRUE(journal.recordSetAside(member, u"script.arc.backup-1"));
    ASSERT_TRUE(journal.recordFile(member));
    ASSERT_TRUE(journal.recordRegistration());
  }
  runner_.answer(IDD_REPAIR_UNDONE, ui::kIdOk);
  runner_.expect(IDD_LIST, [](ui::host::HostWindow& window) { window.endDialog(0); });
  host_.files.makeDirectories(u"C:\\logs");
  EXPECT_EQ(start(DualString::fromUtf8(kCopy).wide(), u"\"\" /log=C:\\logs\\r.log"),
            std::nullopt);
  EXPECT_TRUE(runner_.allStepsUsed());
  std::ifstream file(host_.files.hostPath(member), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "before the repair");
  EXPECT_FALSE(remover_test::exists(host_, member + DualString(u".backup-1")));
  EXPECT_TRUE(remover_test::uninstallEntryExists(host_, 1));
  EXPECT_TRUE(titleAt(1).isInstalled());
  std::ifstream in(host_.files.hostPath(u"C:\\logs\\r.log"), std::ios::binary);
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(log.find("message 141 (interrupted repair undone)"), std::string::npos) << log;
}

// What the start could not undo or finish is named, in the message and in the log: a file a
// cut-off install made that another program holds (the undo goes on past it), and a title
// folder of a cut-off removal that no removal may delete (right below a drive's root).
TEST_F(RemoverAppTest, WhatTheStartCouldNotUndoOrFinishIsNamed) {
  host_.files.makeDirectories(u"C:\\ProgramData\\Hoshikage");
  const DualString titleDir = titleAt(1).subPath(u"D:\\Games");
  const DualString held = titleDir + DualString(u"\\held.dat");
  {
    InstallJournal journal;
    ASSERT_TRUE(journal.begin(titleAt(1), titleDir));
    ASSERT_TRUE(journal.recordFolder(titleDir));
    ASSERT_TRUE(journal.recordFile(titleDir + DualString(u"\\made.dat")));
    ASSERT_TRUE(journal.recordFile(held));
  }
  remover_test::writeFile(host_, titleDir + DualString(u"\\made.dat"));
  remover_test::writeFile(host_, held);
  host_.files.holdOpen(held);
  installTitle(host_, 0, u"D:\\hoshioka");
  ASSERT_TRUE(RemovalJournal().begin({{titleAt(0).recordId(), {u"D:\\hoshioka"}}}));
  const auto named = [](const DualString& what) {
    return [what](ui::host::HostWindow& window) {
      EXPECT_EQ(window.caption(), DualString(remover_texts::kMessageCaption));
      EXPECT_EQ(window.text(IDC_WHAT_STAYED), what);
      window.click(ui::kIdOk);
    };
  };
  runner_.expect(IDD_INSTALL_UNDONE_PARTLY, named(held));
  runner_.expect(IDD_REMOVAL_FINISHED_PARTLY, named(u"D:\\hoshioka"));
  runner_.expect(IDD_LIST, [](ui::host::HostWindow& window) { window.endDialog(0); });
  host_.files.makeDirectories(u"C:\\logs");
  EXPECT_EQ(start(DualString::fromUtf8(kCopy).wide(), u"\"\" /log=C:\\logs\\r.log"),
            std::nullopt);
  EXPECT_TRUE(runner_.allStepsUsed());
  EXPECT_FALSE(remover_test::exists(host_, titleDir + DualString(u"\\made.dat")));
  std::ifstream in(host_.files.hostPath(u"C:\\logs\\r.log"), std::ios::binary);
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(log.find("\tdelete\t" + held.toUtf8() + "\terror 32"), std::string::npos) << log;
  EXPECT_NE(log.find("\tfinish removal\tD:\\hoshioka\tstays"), std::string::npos) << log;
  EXPECT_NE(log.find("message 139 (interrupted install undone in part)"), std::string::npos);
  EXPECT_NE(log.find("message 140 (interrupted removal finished in part)"), std::string::npos);
}

}  // namespace
