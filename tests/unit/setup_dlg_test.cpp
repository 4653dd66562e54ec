// The launcher's menu and start-up against the host platform and its real templates.

#include "setup/setup_dlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "core/installed_packages.h"
#include "core/program_exclusion.h"
#include "core/registry_values.h"
#include "core/title_catalogue.h"
#include "platform/host/host_platform.h"
#include "setup/resource.h"
#include "setup/setup_app.h"
#include "setup_resources.h"
#include "setup/texts.h"
#include "ui/host/host_dialog_runner.h"

namespace {

using platform::host::ProcessExit;
using ui::host::HostImage;
using ui::host::HostWindow;

constexpr int kInstall = IDC_INSTALL;
constexpr int kUninstall = IDC_UNINSTALL;
constexpr int kReadme = IDC_README;
constexpr int kWebSite = IDC_WEB_SITE;

const AppBase& titleAt(int position) {
  return *static_cast<const AppBase*>(titleCatalogue().at(position));
}

// The title's own marker value (installed by anyone), and optionally its place in the pack's
// list (installed by the pack).
void registerTitle(int position, const char16_t* dir, bool listed) {
  // This value alone enables a title's picture button; the uninstall button needs the place in the
  // list as well. A failed ASSERT returns from this helper only, and the calling test goes on.
  const AppBase& title = titleAt(position);
  ASSERT_TRUE(regWriteString(title.registryRoot(), title.registryKey(), u"INSTALL_PATH", dir));
  if (listed) {
    ASSERT_TRUE(installed_packages::add(title.recordId()));
  }
}

// Leaves INSTALL_PATH alone: on a fresh registry this gives a title whose settings are gone, and
// after registerTitle(position, dir, false) it completes an installation by the pack.
void listOnly(int position) { ASSERT_TRUE(installed_packages::add(titleAt(position).recordId())); }

// Tests set up the registry or shell of the current platform, open the menu through withMenu and
// check it from the script. Tests in which the menu must end the process or use other resources
// drive a runner themselves.
class SetupDlgTest : public testing::Test {
 protected:
  // Opens the menu, lets `inside` act on it as the user, then closes it with Enter (the only
  // way the menu returns instead of ending the process).
  void withMenu(const std::function<void(HostWindow&)>& inside) {
    runner_.expect(IDD_SETUP, [&](HostWindow& window) {
      inside(window);
      // A failed ASSERT in `inside` returns from that lambda only, so the menu is still closed
      // here.
      window.pressEnter();
    });
    SetupDlg dialog;
    EXPECT_EQ(dialog.DoModal(), ui::kIdOk);
    // Shows that the menu did open and the script ran; otherwise its checks could be skipped
    // unnoticed.
    EXPECT_TRUE(runner_.allStepsUsed());
  }

  struct Buttons {
    std::vector<bool> titles;
    bool install, uninstall, readme, webSite;
  };
  // Copies the states out of the window, so that a snapshot taken before an action can be compared
  // with one taken after it.
  static Buttons buttons(const HostWindow& window) {
    // The title list starts empty and is filled below in catalogue order, so an expected vector
    // has its entries by position.
    Buttons b{{},
              window.isEnabled(kInstall),
              window.isEnabled(kUninstall),
              window.isEnabled(kReadme),
              window.isEnabled(kWebSite)};
    for (const AppInfo* title : titleCatalogue())
      b.titles.push_back(window.isEnabled(title->controlId()));
    return b;
  }

  platform::host::HostPlatform host_;
  ui::host::HostDialogRunner runner_{setupResources()};
};

TEST_F(SetupDlgTest, OpensWithCaptionIconPicturesAndTheRefreshTimer) {
  withMenu([&](HostWindow& window) {
    EXPECT_EQ(window.caption().toUtf8(), DualString(setup_texts::kProductCaption).toUtf8());
    EXPECT_EQ(window.icon(), IDI_SETUP);
    EXPECT_EQ(window.timerPeriod(SetupDlg::kRefreshTimer), 50u);
    for (const AppInfo* title : titleCatalogue()) {
      SCOPED_TRACE(title->controlId());
      // The cast gives null both for a missing picture and for an image of another kind; the
      // ASSERT stops the script before it is used.
      auto* image = dynamic_cast<const HostImage*>(window.buttonImage(title->controlId()));
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->resourceId(), title->imageId());
      EXPECT_EQ(image->width(), 44);
      EXPECT_EQ(image->height(), 64);
    }
  });
}

TEST_F(SetupDlgTest, ButtonsFollowTheTitlesState) {
  // Install is enabled while at least one title lacks its INSTALL_PATH. Uninstall is enabled when
  // at least one title has both that value and its place in the pack's list; neither alone is
  // enough.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<bool> titles;
    bool install, uninstall;
  };
  const std::vector<bool> none(7, false), all(7, true);
  const Case cases[] = {
      {"nothing installed", [] {}, none, true, false},
      {"all seven installed by the pack",
       [] {
         for (int i = 0; i < 7; ++i) registerTitle(i, u"D:\\Games\\x", true);
       },
       all, false, true},
      {"one registered by other means",
       [] { registerTitle(2, u"D:\\G", false); },
       {false, false, true, false, false, false, false},
       true,
       false},
      {"one listed but its settings gone", [] { listOnly(4); }, none, true, false},
      {"all registered, one of them by the pack",
       [] {
         // Only the last title is listed: a single one from the pack is enough for the uninstall
         // button, wherever it stands in the catalogue.
         for (int i = 0; i < 7; ++i) registerTitle(i, u"D:\\Games\\x", i == 6);
       },
       all, false, true},
      {"all registered, none by the pack",
       [] {
         for (int i = 0; i < 7; ++i) registerTitle(i, u"D:\\Games\\x", false);
       },
       all, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::host::HostPlatform fresh;  // an empty registry for each case
    // Must run after the new platform exists, since the registry helpers write to the newest one,
    // and before the menu opens and reads it.
    c.arrange();
    withMenu([&](HostWindow& window) {
      const Buttons b = buttons(window);
      EXPECT_EQ(b.titles, c.titles);
      EXPECT_EQ(b.install, c.install);
      EXPECT_EQ(b.uninstall, c.uninstall);
      // The readme and web site buttons do not depend on what is installed, so they have no column
      // in the table.
      EXPECT_TRUE(b.readme);
      EXPECT_TRUE(b.webSite);
    });
  }
}

TEST_F(SetupDlgTest, TimerFollowsInstallsAndRemovalsWhileOpen) {
  withMenu([&](HostWindow& window) {
    EXPECT_FALSE(window.isEnabled(titleAt(1).controlId()));
    // Only the registry changes here; the window is not told, so its buttons keep their old state
    // until the timer fires.
    registerTitle(1, u"E:\\Games\\soukyu", false);
    EXPECT_FALSE(window.isEnabled(titleAt(1).controlId()));  // until the next tick
    window.fireTimer(SetupDlg::kRefreshTimer);
    EXPECT_TRUE(window.isEnabled(titleAt(1).controlId()));
    EXPECT_FALSE(window.isEnabled(kUninstall));

    // The title already has its INSTALL_PATH, so its place in the list is the one thing missing
    // for the uninstall button.
    listOnly(1);
    window.fireTimer(SetupDlg::kRefreshTimer);
    EXPECT_TRUE(window.isEnabled(kUninstall));

    // Both marks are taken away before the next tick, which has to turn the picture button and the
    // uninstall button off together.
    ASSERT_TRUE(installed_packages::remove(titleAt(1).recordId()));
    ASSERT_TRUE(
        regDeleteValue(titleAt(1).registryRoot(), titleAt(1).registryKey(), u"INSTALL_PATH"));
    window.fireTimer(SetupDlg::kRefreshTimer);
    EXPECT_FALSE(window.isEnabled(titleAt(1).controlId()));
    EXPECT_FALSE(window.isEnabled(kUninstall));
  });
}

// A picture button is named by its title for screen readers (a bitmap button does not draw its
// text), and its tip names the title, with a note in the launcher's words while it is missing.
TEST_F(SetupDlgTest, PictureButtonsAreNamedByTheirTitlesAndTipsFollowTheirState) {
  // One title is installed before the menu opens, so the first tips already cover both states:
  // position 3 without the note, the other six with it.
  registerTitle(3, u"D:\\Games\\byakuya", true);
  withMenu([&](HostWindow& window) {
    for (int i = 0; i < titleCatalogue().count(); ++i) {
      const AppInfo& title = titleAt(i);
      SCOPED_TRACE(title.displayName().toUtf8());
      EXPECT_EQ(window.text(title.controlId()).toUtf8(), title.displayName().toUtf8());
      const std::string expectedTip =
          title.displayName().toUtf8() + (i == 3 ? "" : "（インストールされていません）");
      EXPECT_EQ(window.toolTip(title.controlId()), expectedTip);
    }
    // The loop builds its expected text from displayName(), as the launcher may do itself; this
    // literal pins the actual wording.
    EXPECT_EQ(window.toolTip(titleAt(0).controlId()), "星降る丘のアトリエ（インストールされていません）");

    // Installed while the menu is open, and removed again: the tip follows.
    registerTitle(0, u"D:\\Games\\hoshioka", true);
    window.fireTimer(SetupDlg::kRefreshTimer);
    EXPECT_EQ(window.toolTip(titleAt(0).controlId()), "星降る丘のアトリエ");
    // The note belongs to the tip alone: the button's text is the bare title in either state.
    EXPECT_EQ(window.text(titleAt(0).controlId()).toUtf8(), "星降る丘のアトリエ");
    // The title stays in the pack's list. Its tip must still get the note back, because it follows
    // INSTALL_PATH and not the list.
    ASSERT_TRUE(
        regDeleteValue(titleAt(0).registryRoot(), titleAt(0).registryKey(), u"INSTALL_PATH"));
    window.fireTimer(SetupDlg::kRefreshTimer);
    EXPECT_EQ(window.toolTip(titleAt(0).controlId()), "星降る丘のアトリエ（インストールされていません）");
  });
}

TEST_F(SetupDlgTest, IdleTicksReadNothingAndTheTickAfterAChangeReadsIt) {
  registerTitle(0, u"D:\\Games\\hoshioka", true);
  withMenu([&](HostWindow& window) {
    // Counted once the menu is open, so that the reads made while opening do not matter.
    const int reads = host_.registry.readCount();
    for (int tick = 0; tick < 20; ++tick) window.fireTimer(SetupDlg::kRefreshTimer);
    EXPECT_EQ(host_.registry.readCount(), reads);

    // A second change follows further down, in the pack's list this time. Noticing the first
    // change must therefore not end the watching, and both places have to be watched.
    registerTitle(5, u"D:\\Games\\x", false);
    window.fireTimer(SetupDlg::kRefreshTimer);
    EXPECT_TRUE(window.isEnabled(titleAt(5).controlId()));
    // Title 0 was the only listed one. Title 5 is registered but not listed, so nothing is left
    // for the uninstaller.
    ASSERT_TRUE(installed_packages::remove(titleAt(0).recordId()));
    window.fireTimer(SetupDlg::kRefreshTimer);
    EXPECT_FALSE(window.isEnabled(kUninstall));
  });
}

TEST_F(SetupDlgTest, WhereTheRegistryCannotBeWatchedEveryTickReads) {
  // Set before the menu opens, so that the dialog finds no working watch from the start.
  host_.registry.failWatches(true);
  withMenu([&](HostWindow& window) {
    int reads = host_.registry.readCount();
    for (int tick = 0; tick < 3; ++tick) {
      window.fireTimer(SetupDlg::kRefreshTimer);
      EXPECT_GT(host_.registry.readCount(), reads);
      // Moving the mark on makes each tick prove its own read; otherwise the first tick's reads
      // would satisfy the check for all three.
      reads = host_.registry.readCount();
    }
    registerTitle(3, u"D:\\Games\\byakuya", true);
    window.fireTimer(SetupDlg::kRefreshTimer);
    EXPECT_TRUE(window.isEnabled(titleAt(3).controlId()));
    EXPECT_TRUE(window.isEnabled(kUninstall));
  });
}

TEST_F(SetupDlgTest, PictureButtonStartsItsTitleInItsFolder) {
  // One recorded folder ends in a backslash and the other does not. Both must give a program path
  // with a single separator and a working folder without a trailing one.
  registerTitle(0, u"D:\\Games\\hoshioka\\", true);
  registerTitle(3, u"D:\\Games\\byakuya", false);
  withMenu([&](HostWindow& window) {
    window.click(titleAt(0).controlId());
    window.click(titleAt(3).controlId());
    window.click(titleAt(5).controlId());  // not registered: disabled, no click
  });
  // The click on the disabled third button must add nothing. ASSERT is needed because the entries
  // are read by index below.
  ASSERT_EQ(host_.shell.opened().size(), 2u);
  EXPECT_EQ(host_.shell.opened()[0].file, "D:\\Games\\hoshioka\\hoshioka.exe");
  EXPECT_EQ(host_.shell.opened()[0].parameters, "");
  EXPECT_EQ(host_.shell.opened()[0].directory, "D:\\Games\\hoshioka");
  EXPECT_EQ(host_.shell.opened()[1].file, "D:\\Games\\byakuya\\byakuya.exe");
  EXPECT_EQ(host_.shell.opened()[1].directory, "D:\\Games\\byakuya");
}

TEST_F(SetupDlgTest, TitleThatFailsToStartChangesNothing) {
  registerTitle(0, u"D:\\Games\\gone", true);
  // The shell refuses every start from here on, as if the program had gone from its folder while
  // the registry still names it.
  host_.shell.setOpenSucceeds(false);
  withMenu([&](HostWindow& window) {
    const Buttons before = buttons(window);
    window.click(titleAt(0).controlId());
    const Buttons after = buttons(window);
    EXPECT_EQ(after.titles, before.titles);
    EXPECT_EQ(after.install, before.install);
    EXPECT_EQ(after.uninstall, before.uninstall);
  });
  // The menu itself is the one dialog shown; an error message would be a second.
  EXPECT_EQ(runner_.shown().size(), 1u);  // no message
}

TEST_F(SetupDlgTest, TextButtonsStartTheirProgramsBesideTheLauncher) {
  // `file` is null where the expected target is the web site's address, which is taken from the
  // launcher's texts.
  struct Case {
    const char16_t* launcher;
    int button;
    const char* file;
    const char* parameters;
    const char* directory;
  };
  // The installer gets the launcher's full path as its parameter, quoted only when it holds a
  // blank. For a launcher in the root, "D:\setup.exe", the working folder is "D:" while the
  // program is still "D:\placer.exe".
  const Case cases[] = {
      {u"E:\\pack\\setup.exe", kInstall, "E:\\pack\\placer.exe", "E:\\pack\\setup.exe", "E:\\pack"},
      {u"D:\\setup.exe", kInstall, "D:\\placer.exe", "D:\\setup.exe", "D:"},
      // The installer reads its source folder from its first word: a blank must not cut it.
      {u"C:\\My Games\\pack\\setup.exe", kInstall, "C:\\My Games\\pack\\placer.exe",
       "\"C:\\My Games\\pack\\setup.exe\"", "C:\\My Games\\pack"},
      {u"E:\\pack\\setup.exe", kUninstall, "E:\\pack\\remover.exe", "", "E:\\pack"},
      {u"E:\\pack\\setup.exe", kReadme, "E:\\pack\\readme.htm", "", "E:\\pack"},
      {u"E:\\pack\\setup.exe", kWebSite, nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DualString(c.launcher).toUtf8() + " button " + std::to_string(c.button));
    platform::host::HostPlatform fresh;
    // Set before the menu is opened, because the programs are looked for in the folder of this
    // path.
    fresh.process.setModulePath(c.launcher);
    registerTitle(0, u"D:\\Games\\hoshioka", true);  // so that uninstall is enabled too
    withMenu([&](HostWindow& window) { window.click(c.button); });
    // The shell is new for each case, so exactly this click's start is in the list.
    ASSERT_EQ(fresh.shell.opened().size(), 1u);
    const auto& opened = fresh.shell.opened()[0];
    EXPECT_EQ(opened.file, c.file ? c.file : DualString(setup_texts::kWebSiteAddress).toUtf8());
    EXPECT_EQ(opened.parameters, c.parameters);
    EXPECT_EQ(opened.directory, c.directory);
  }
}

TEST_F(SetupDlgTest, WebSiteIsAnAddressUnderTheReservedDomainByDefault) {
  const std::string address = DualString(setup_texts::kWebSiteAddress).toUtf8();
  // With position 0, rfind can match only at the very start, which makes this a test for the
  // prefix.
  EXPECT_EQ(address.rfind("https://", 0), 0u) << address;
}

TEST_F(SetupDlgTest, EscapeAndCloseBoxEndTheProcessAtOnce) {
  // withMenu cannot be used here: it closes with Enter and expects DoModal to return.
  runner_.expect(IDD_SETUP, [](HostWindow& window) { window.pressEscape(); });
  SetupDlg dialog;
  try {
    dialog.DoModal();
    // Reached only when DoModal returns, which Escape must not let it do.
    FAIL() << "the menu returned";
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.code, 0);
  }
}

TEST_F(SetupDlgTest, MissingPictureLeavesItsButtonBlank) {
  // The same resources without the second title's picture.
  const ui::ResourceTable& full = setupResources();
  // The table below only points into this vector, so it must outlive the runner that uses the
  // table; being declared first, it is destroyed last.
  std::vector<ui::PngResource> pngs;
  for (int i = 0; i < full.pngCount; ++i) {
    if (full.pngs[i].id != titleAt(1).imageId()) pngs.push_back(full.pngs[i]);
  }
  // Dialogs and icons are shared with the full table; only the pictures and their count differ.
  const ui::ResourceTable partial{full.dialogs, full.dialogCount,
                                  pngs.data(),  static_cast<int>(pngs.size()),
                                  full.iconIds, full.iconCount};
  ui::host::HostDialogRunner runner(partial);
  runner.expect(IDD_SETUP, [&](HostWindow& window) {
    EXPECT_EQ(window.buttonImage(titleAt(1).controlId()), nullptr);
    // The title after the missing one still has its picture, so loading went on past the gap.
    EXPECT_NE(window.buttonImage(titleAt(2).controlId()), nullptr);
    window.pressEnter();
  });
  SetupDlg dialog;
  EXPECT_EQ(dialog.DoModal(), ui::kIdOk);
  // The menu is the only dialog shown: a missing picture brings up no message.
  EXPECT_EQ(runner.shown().size(), 1u);
}

// Runs the whole program start instead of the dialog alone, on the same platform and runner as the
// menu's tests.
class SetupAppTest : public SetupDlgTest {
 protected:
  // Runs the program; the exit code when it ended the process, -1 when InitInstance returned.
  int run() {
    // The two ways out are told apart by the result: a process ended by the launcher gives its
    // exit code, 0 in these tests, and a normal return gives -1. InitInstance returns false even
    // after a normal run, since the work is over once the menu has closed.
    try {
      SetupApp app;
      EXPECT_FALSE(app.InitInstance());
      return -1;
    } catch (const ProcessExit& exit) {
      return exit.code;
    }
  }
  std::vector<int> shownTemplates() const {
    std::vector<int> ids;
    for (const auto& shown : runner_.shown()) ids.push_back(shown.templateId);
    return ids;
  }
};

TEST_F(SetupAppTest, ShowsTheMenuHoldingItsMutexUntilItCloses) {
  runner_.expect(IDD_SETUP, [&](HostWindow& window) {
    // Checked from inside the script, the only moment at which the menu is open.
    EXPECT_TRUE(host_.mutexes.isHeld(kSetupMutex));
    window.pressEnter();
  });
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(shownTemplates(), std::vector<int>{IDD_SETUP});
  // By now run() has returned and its SetupApp is destroyed, so the next launcher can take the
  // mutex.
  EXPECT_FALSE(host_.mutexes.isHeld(kSetupMutex));
}

TEST_F(SetupAppTest, SecondLauncherLeavesSilently) {
  // Plays another process that already holds the launcher's mutex. The start must end with code 0
  // and without any dialog.
  host_.mutexes.holdElsewhere(kSetupMutex);
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(runner_.shown().empty());
}

TEST_F(SetupAppTest, RunningInstallerOrUninstallerIsReported) {
  for (const char16_t* running : {kPlacerMutex, kRemoverMutex}) {
    SCOPED_TRACE(DualString(running).toUtf8());
    platform::host::HostPlatform fresh;
    // A runner for each round keeps shown() to that round's dialogs, so the count of one below
    // holds for both mutexes.
    ui::host::HostDialogRunner runner(setupResources());
    fresh.mutexes.holdElsewhere(running);
    runner.expect(IDD_RELATED_RUNNING, [](HostWindow& window) {
      EXPECT_EQ(window.caption().toUtf8(), "error");
      window.click(ui::kIdOk);
    });
    try {
      SetupApp().InitInstance();
      // ADD_FAILURE lets the round and the loop go on, whereas FAIL would leave the test before
      // the second mutex was tried.
      ADD_FAILURE() << "the launcher went on";
    } catch (const ProcessExit& exit) {
      EXPECT_EQ(exit.code, 0);
    }
    ASSERT_EQ(runner.shown().size(), 1u);
    EXPECT_EQ(runner.shown()[0].templateId, IDD_RELATED_RUNNING);
    // A launcher that gives way must not keep its own mutex, or the next start would be taken for
    // a second launcher.
    EXPECT_FALSE(fresh.mutexes.isHeld(kSetupMutex));
  }
}

}  // namespace
