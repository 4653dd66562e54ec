#include "placer/placer_app.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "core/install_journal.h"
#include "core/program_exclusion.h"
#include "core/title_catalogue.h"
#include "placer/resource.h"
#include "placer/texts.h"
#include "placer_resources.h"
#include "platform/host/host_platform.h"
#include "ui/host/host_dialog_runner.h"

namespace {

using platform::host::ProcessExit;

// The installer's start-up on the host: which dialogs a user sees and how the program ends.
class PlacerAppTest : public testing::Test {
 protected:
  // One CD/DVD drive: the installer takes it as its source without asking.
  PlacerAppTest() { host_.drives.setDriveType('D', platform::DriveType::CdRom); }

  // Runs InitInstance; the exit code when the program ended the process.
  std::optional<int> start() {
    try {
      PlacerApp app;
      EXPECT_FALSE(app.InitInstance());
    } catch (const ProcessExit& exit) {
      return exit.code;
    }
    return std::nullopt;
  }

  platform::host::HostPlatform host_;
  ui::host::HostDialogRunner runner_{placerResources()};
};

TEST_F(PlacerAppTest, ShowsItsMainDialogWithTheProductCaptionAndEscapeEndsIt) {
  runner_.expect(IDD_PLACER, [](ui::host::HostWindow& window) {
    EXPECT_EQ(window.caption(), DualString(placer_texts::kProductCaption));
    EXPECT_TRUE(window.hasControl(IDC_EXECUTE));
    window.pressEnter();
    EXPECT_FALSE(window.ended());
    window.pressEscape();
  });
  EXPECT_EQ(start(), 0);
  EXPECT_TRUE(runner_.allStepsUsed());
}

TEST_F(PlacerAppTest, RunningUninstallerShowsDialog190AndEndsWithoutTheMainDialog) {
  host_.mutexes.holdElsewhere(kRemoverMutex);
  runner_.expect(IDD_RELATED_RUNNING, [](ui::host::HostWindow& window) {
    EXPECT_EQ(window.caption(), DualString(u"インストール"));  // the template's own caption
    window.click(ui::kIdOk);
  });
  EXPECT_EQ(start(), 0);
  ASSERT_EQ(runner_.shown().size(), 1u);
  EXPECT_EQ(runner_.shown()[0].templateId, IDD_RELATED_RUNNING);
  EXPECT_FALSE(host_.mutexes.isHeld(kPlacerMutex));
}

TEST_F(PlacerAppTest, HoldsItsMutexWhileItsDialogIsOpen) {
  runner_.expect(IDD_PLACER, [this](ui::host::HostWindow& window) {
    EXPECT_TRUE(host_.mutexes.isHeld(kPlacerMutex));
    window.pressEscape();
  });
  EXPECT_EQ(start(), 0);
}

// The message of an install cut off and undone at the start carries the caption of the
// installer's other messages, as a wrong switch's does.
TEST_F(PlacerAppTest, TheMessagesAtTheStartCarryTheProgramsCaption) {
  host_.shell.setSpecialFolder(platform::SpecialFolder::CommonAppData, u"C:\\ProgramData");
  host_.files.makeDirectories(u"C:\\ProgramData\\Hoshikage");
  ASSERT_TRUE(InstallJournal().begin(*titleCatalogue().at(0), u"D:\\Games\\rapto_hoshioka"));
  runner_.answer(IDD_INSTALL_UNDONE, ui::kIdOk);
  runner_.expect(IDD_PLACER, [](ui::host::HostWindow& window) { window.pressEscape(); });
  EXPECT_EQ(start(), 0);
  host_.process.setCommandLineArguments(u"D:\\setup.exe /bogus");
  runner_.answer(IDD_BAD_ARGUMENTS, ui::kIdOk);
  EXPECT_EQ(start(), 2);
  EXPECT_TRUE(runner_.allStepsUsed());
  ASSERT_EQ(runner_.shown().size(), 3u);
  for (int i : {0, 2}) {
    EXPECT_EQ(runner_.shown()[i].caption, DualString(placer_texts::kProductCaption).toUtf8())
        << runner_.shown()[i].templateId;
  }
}

// A repair cut off: the start tells it as a repair, in the window and in an unattended run's
// log, and puts the file it was mending back as it was before.
TEST_F(PlacerAppTest, ARepairCutOffIsToldAsARepair) {
  host_.shell.setSpecialFolder(platform::SpecialFolder::CommonAppData, u"C:\\ProgramData");
  host_.files.makeDirectories(u"C:\\ProgramData\\Hoshikage");
  host_.files.makeDirectories(u"C:\\logs");
  const DualString titleDir = u"D:\\Games\\rapto_hoshioka";
  const DualString member = titleDir + DualString(u"\\readme.txt");
  host_.files.makeDirectories(titleDir);
  const auto cutOffRepair = [&] {
    std::ofstream(host_.files.hostPath(member + DualString(u".backup-1"))) << "before";
    std::ofstream(host_.files.hostPath(member)) << "half";
    InstallJournal journal;
    ASSERT_TRUE(journal.begin(*titleCatalogue().at(0), titleDir, InstallJournal::Run::kRepair));
    ASSERT_TRUE(journal.recordSetAside(member, u"readme.txt.backup-1"));
    ASSERT_TRUE(journal.recordFile(member));
  };
  const auto memberText = [&] {
    std::ifstream in(host_.files.hostPath(member));
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  cutOffRepair();
  runner_.answer(IDD_REPAIR_UNDONE, ui::kIdOk);
  runner_.expect(IDD_PLACER, [](ui::host::HostWindow& window) { window.pressEscape(); });
  EXPECT_EQ(start(), 0);
  EXPECT_TRUE(runner_.allStepsUsed());
  EXPECT_EQ(memberText(), "before");

  cutOffRepair();
  host_.process.setCommandLineArguments(u"/verify /log=C:\\logs\\v.log");
  start();
  EXPECT_EQ(memberText(), "before");
  std::ifstream in(host_.files.hostPath(u"C:\\logs\\v.log"), std::ios::binary);
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(log.find("message 199 (interrupted repair undone)"), std::string::npos) << log;
  EXPECT_EQ(log.find("interrupted install undone"), std::string::npos) << log;
}

// A wrong switch in the window: its message, exit code 2, and the main window never opens.
TEST_F(PlacerAppTest, AWrongSwitchShowsItsMessageAndChangesNothing) {
  for (const char16_t* arguments :
       {u"D:\\setup.exe /titles=all", u"D:\\setup.exe /bogus", u"/log=C:\\x.log"}) {
    SCOPED_TRACE(DualString(arguments).toUtf8());
    host_.process.setCommandLineArguments(arguments);
    runner_.answer(IDD_BAD_ARGUMENTS, ui::kIdOk);
    EXPECT_EQ(start(), 2);
    EXPECT_TRUE(runner_.allStepsUsed());
    EXPECT_FALSE(host_.mutexes.isHeld(kPlacerMutex));
  }
  // /log alone opens the window as usual and writes the log.
  host_.files.makeDirectories(u"C:\\logs");
  host_.process.setCommandLineArguments(u"D:\\setup.exe /log=C:\\logs\\x.log");
  runner_.expect(IDD_PLACER, [](ui::host::HostWindow& window) { window.pressEscape(); });
  EXPECT_EQ(start(), 0);
  EXPECT_TRUE(runner_.allStepsUsed());
  EXPECT_NE(host_.files.attributes(u"C:\\logs\\x.log"), platform::file_attribute::kInvalid);
}

// What the undo at the start could not undo is named in its message: a file the cut-off
// install made that another program holds; the rest is undone.
TEST_F(PlacerAppTest, WhatTheUndoCouldNotUndoIsNamed) {
  host_.shell.setSpecialFolder(platform::SpecialFolder::CommonAppData, u"C:\\ProgramData");
  host_.files.makeDirectories(u"C:\\ProgramData\\Hoshikage");
  const DualString titleDir = u"D:\\Games\\rapto_hoshioka";
  const DualString held = titleDir + DualString(u"\\held.dat");
  {
    InstallJournal journal;
    ASSERT_TRUE(journal.begin(*titleCatalogue().at(0), titleDir));
    ASSERT_TRUE(journal.recordFolder(titleDir));
    ASSERT_TRUE(journal.recordFile(held));
  }
  host_.files.makeDirectories(titleDir);
  std::ofstream(host_.files.hostPath(held)) << "held";
  host_.files.holdOpen(held);
  runner_.expect(IDD_INSTALL_UNDONE_PARTLY, [&](ui::host::HostWindow& window) {
    EXPECT_EQ(window.caption(), DualString(placer_texts::kProductCaption));
    EXPECT_EQ(window.text(IDC_WHAT_STAYED), held);
    window.click(ui::kIdOk);
  });
  runner_.expect(IDD_PLACER, [](ui::host::HostWindow& window) { window.pressEscape(); });
  EXPECT_EQ(start(), 0);
  EXPECT_TRUE(runner_.allStepsUsed());
  EXPECT_FALSE(host_.files.attributes(InstallJournal::location()) !=
               platform::file_attribute::kInvalid);
}

}  // namespace
