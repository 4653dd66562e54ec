// A removal run on the host, from the uninstaller's window: what it lists for confirmation,
// what it deletes and which messages it shows.

#include <gtest/gtest.h>

#include <fstream>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

#include "core/pack_folder.h"
#include "core/exit_codes.h"
#include "core/installed_packages.h"
#include "core/program_exclusion.h"
#include "core/registry_values.h"
#include "platform/host/host_platform.h"
#include "remover/removal_run.h"
#include "remover/remover_app.h"
#include "remover/remover_dlg.h"
#include "remover/remover_paths.h"
#include "remover/running_titles.h"
#include "remover/resource.h"
#include "remover/texts.h"
#include "remover_resources.h"
#include "tests/unit/remover_titles.h"
#include "tests/unit/session_end.h"
#include "ui/host/host_dialog_runner.h"

namespace {

using platform::host::ProcessExit;
using remover_test::exists;
using remover_test::installTitle;
using remover_test::kStartMenuRoot;
using remover_test::Layout;
using remover_test::titleAt;
using ui::host::HostWindow;

// Two levels below the drive, for example D:\Games\rapto_hoshioka for position 0. The depth
// matters: a folder right below a drive root is never deleted, so tests that want a refusal
// install to D:\hoshioka instead.
DualString dirOf(int position) { return DualString(u"D:\\Games\\") + titleAt(position).recordId(); }
// Named after the title's display name, not its record id, and it lies inside the root folder the
// titles share. A removal may therefore delete this folder and still have to keep the root.
DualString startMenuOf(int position) {
  return pathJoin(kStartMenuRoot, titleAt(position).displayName());
}

// Two ways into the same removal: runList plays the window with scripted answers, removeSilently
// starts the unattended application. Both act on host_ and runner_. Tests that loop over cases
// build a fresh platform and runner for each case instead, and must then pass that platform to the
// helpers, because gone() and install() look only at host_.
class RemovalRunTest : public testing::Test {
 protected:
  // The user name is set because the confirmation quotes it in its warning about other users'
  // saved data.
  void SetUp() override {
    remover_test::setSystemFolders(host_);
    host_.shell.setUserName(u"山田");
  }

  // Installs on host_ in the folder dirOf names. A test that needs another folder or another
  // platform calls installTitle itself.
  void install(int position, Layout layout = Layout()) {
    installTitle(host_, position, dirOf(position), layout);
  }

  // In the list: ticks the titles (and the per-user box), presses "実行", answers the
  // confirmation with `confirm` (its text lands in confirmation_), then each message in turn;
  // the window then ends with `exitCode`.
  void runList(const std::vector<int>& positions, bool perUser, int confirm = ui::kIdOk,
               const std::vector<int>& messages = {IDD_FINISHED}, int exitCode = 0) {
    // Steps are queued in the order the windows must open: list, confirmation, then messages.
    // Capturing by reference works here because runDialog below plays this step before runList
    // returns. The click on the execute button plays the whole run, with its nested windows,
    // inside this step.
    runner_.expect(IDD_LIST, [&](HostWindow& window) {
      for (int position : positions) window.click(titleAt(position).controlId());
      if (perUser) window.click(IDC_DELETE_PER_USER);
      window.click(IDC_EXECUTE);
      // Runs with the list still open after the removal, so a test can look at the state the run
      // left in the window.
      after_(window);
      // Leaves the list, which ends the process; the code it ends with is the run's, not one for a
      // cancelled window.
      window.pressEscape();
    });
    expectConfirmation(confirm);
    for (int message : messages) {
      // The message id is captured by value: the loop variable is gone by the time the window
      // opens.
      runner_.expect(message, [this, message](HostWindow& window) {
        messageCaptions_.push_back(window.caption().toUtf8());
        // The two closing messages are answered with their cancel button, others, such as the
        // failed deletion, with OK.
        window.click(message == IDD_FINISHED || message == IDD_FINISHED_AT_RESTART ? ui::kIdCancel
                                                                                   : ui::kIdOk);
      });
    }
    // Compares an optional with an int, so a window that returned without ending the process fails
    // here too, whatever code was expected.
    EXPECT_EQ(runDialog(IDD_LIST, u""), exitCode);
    // Catches a message that was expected but did not open; without this check a missing window
    // would go unnoticed.
    EXPECT_TRUE(runner_.allStepsUsed());
  }

  void expectConfirmation(int confirm) {
    // Captured by value, since the step is played after this function has returned.
    runner_.expect(IDD_CONFIRM, [this, confirm](HostWindow& window) {
      EXPECT_EQ(window.caption(), DualString(remover_texts::kMessageCaption));
      // Kept as UTF-8 so that tests compare the text, line breaks included, with plain string
      // literals.
      confirmation_ = window.text(IDC_CONFIRM_TEXT).toUtf8();
      window.click(confirm);
    });
  }

  // The exit code with which the window ended the process. On the host a process exit arrives as a
  // ProcessExit exception, which unwinds through the dialog to here. Returns nullopt when DoModal
  // came back normally, so "did not end" stays distinct from exit code 0.
  std::optional<int> runDialog(int templateId, const char16_t* titleId) {
    try {
      RemoverDlg dialog(templateId, titleId);
      dialog.DoModal();
    } catch (const ProcessExit& exit) {
      return exit.code;
    }
    return std::nullopt;
  }

  // Runs the uninstaller's temporary copy (its working stage) with `arguments`; returns its
  // exit code. No window may show. The log C:\\r.log lands in log_.
  int removeSilently(const std::string& arguments) {
    // The path of the running module decides the stage: set to the temporary copy's path, the
    // application does the removal itself.
    host_.process.setModulePath(temporaryCopyPath(pack_folder::location()));
    host_.process.setCommandLineArguments(DualString::fromUtf8(arguments.c_str()));
    // Stays -1 if InitInstance returns, so the caller's comparison with an exit code fails along
    // with the failure added below.
    int code = -1;
    try {
      RemoverApp app;
      app.InitInstance();
      ADD_FAILURE() << "the unattended uninstaller returned instead of ending";
    } catch (const ProcessExit& exit) {
      code = exit.code;
    }
    // No steps are queued for an unattended run, so a window shown here would be a question nobody
    // can answer. The test that uses both ways of removal makes its unattended run first, while
    // runner_ has shown nothing.
    EXPECT_TRUE(runner_.shown().empty());
    // Only a call that passes /log=C:\r.log makes log_ meaningful. After a call without it, log_
    // is empty or holds what an earlier call in the same test left in that file.
    log_ = remover_test::exists(host_, u"C:\\r.log") ? readLog() : std::string();
    return code;
  }
  std::string readLog() {
    // Read in binary so that tabs and line ends reach the tests byte for byte; they search for
    // fields such as "\tdelete folder\t".
    std::ifstream in(host_.files.hostPath(u"C:\\r.log"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Covers the program folder, the Start menu folder and the registry side. The per-user folder is
  // left out on purpose: whether it goes depends on the box or on /peruser, so tests check it
  // themselves.
  bool gone(int position) {
    return !exists(host_, dirOf(position)) && !exists(host_, startMenuOf(position)) &&
           !titleAt(position).isInstalled() && !titleAt(position).isRegistered() &&
           !remover_test::uninstallEntryExists(host_, position);
  }

  // Declared before runner_, so it is built first and destroyed last.
  platform::host::HostPlatform host_;
  ui::host::HostDialogRunner runner_{removerResources()};
  // Filled by the confirmation step; still empty if that window did not open.
  std::string confirmation_;
  std::string log_;
  // One entry for each message after the confirmation, in the order shown.
  std::vector<std::string> messageCaptions_;
  // Does nothing unless a test replaces it. It must hold a callable, since runList calls it
  // without asking and an empty std::function would throw.
  std::function<void(HostWindow&)> after_ = [](HostWindow&) {};
};

// The fullest text: one section for each kind of folder, then the warning about other users. The
// per-user path drops the drive letter, so D:\Games\rapto_hoshioka becomes
// VirtualStore\Games\rapto_hoshioka below the user's local data.
TEST_F(RemovalRunTest, ConfirmationWithAllThreeFolders) {
  install(0, Layout{true, true, true});
  runList({0}, true);
  EXPECT_EQ(
      confirmation_,
      "[[ プログラムディレクトリ ]]\r\n"
      "D:\\Games\\rapto_hoshioka\r\n"
      "\r\n"
      "[[ スタートメニューディレクトリ ]]\r\n"
      "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\ほしかげ堂スペシャルパック\\"
      "星降る丘のアトリエ\r\n"
      "\r\n"
      "[[ ユーザー個別ディレクトリ ]]\r\n"
      "C:\\Users\\tester\\AppData\\Local\\VirtualStore\\Games\\rapto_hoshioka\r\n"
      "\r\n"
      "これらのディレクトリ以下を完全に消去し、関連するレジストリを削除します。\r\n"
      "ただし、他のユーザー (現在お使いの \"山田\" 以外) でアプリを起動していた場合、"
      "セーブデータが残る可能性があります。\r\n"
      "\r\n"
      "よろしいですか？\r\n");
  EXPECT_TRUE(gone(0));
  // Asked separately, because gone() does not look at per-user data.
  EXPECT_FALSE(exists(host_, remover_test::perUserFolder(dirOf(0))));
  EXPECT_FALSE(exists(host_, kStartMenuRoot));  // the last title's folder went with it
  EXPECT_EQ(messageCaptions_, std::vector<std::string>{"ほしかげ堂スペシャルパック インストール"});
}

// The title is still registered although none of its folders exists. The box for per-user data is
// ticked, yet the text has no section for it and no warning about other users: sections name
// folders that are on the disk, and without any the text speaks of the registry alone.
TEST_F(RemovalRunTest, TitleWithNoFoldersOnDiskOnlyLosesItsRegistryData) {
  install(2, Layout{false, false, false});
  runList({2}, true);
  EXPECT_EQ(confirmation_, "アプリ関連のレジストリを削除します。\r\n\r\nよろしいですか？\r\n");
  EXPECT_TRUE(gone(2));
  // The pack's record of installed titles is a separate store from the title's own registration,
  // so it is checked on its own.
  EXPECT_FALSE(installed_packages::contains(titleAt(2).recordId()));
}

// Position 1 (rapto_soukyu) must come before position 5 (rapto_garasu) in both sections.
// Installing and ticking 5 first shows that neither order decides the list. Both titles have
// per-user folders, but with the box unticked their section and the warning about other users are
// missing.
TEST_F(RemovalRunTest, TwoTitlesAreListedSectionBySectionInCatalogueOrder) {
  install(5, Layout{true, true, true});
  install(1, Layout{true, true, true});
  runList({5, 1}, false);  // ticked in the other order; the per-user box unticked
  EXPECT_EQ(
      confirmation_,
      "[[ プログラムディレクトリ ]]\r\n"
      "D:\\Games\\rapto_soukyu\r\n"
      "D:\\Games\\rapto_garasu\r\n"
      "\r\n"
      "[[ スタートメニューディレクトリ ]]\r\n"
      "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\ほしかげ堂スペシャルパック\\"
      "蒼穹のリフレイン\r\n"
      "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\ほしかげ堂スペシャルパック\\"
      "硝子細工の夏休み\r\n"
      "\r\n"
      "これらのディレクトリ以下を完全に消去し、関連するレジストリを削除します。\r\n"
      "\r\n"
      "よろしいですか？\r\n");
  EXPECT_TRUE(gone(1));
  EXPECT_TRUE(gone(5));
  // Per-user folders stay when the box is unticked.
  EXPECT_TRUE(exists(host_, remover_test::perUserFolder(dirOf(1))));
}

TEST_F(RemovalRunTest, CancelledConfirmationChangesNothing) {
  install(0);
  // The empty message list says that no window may follow the cancelled confirmation, not even a
  // closing message. The window then ends with the code for a stopped run instead of 0.
  runList({0}, false, ui::kIdCancel, {}, exitCodeValue(ExitCode::kStopped));
  EXPECT_TRUE(titleAt(0).isInstalled());
  EXPECT_TRUE(exists(host_, dirOf(0)));
  EXPECT_TRUE(remover_test::uninstallEntryExists(host_, 0));
}

// Counterpart of the single-title case, where the shared root goes with the last folder in it.
// Here title 1's folder is still inside, so only title 0's own folder may go.
TEST_F(RemovalRunTest, StartMenuRootStaysWhileOtherTitlesAreInIt) {
  install(0);
  install(1);
  runList({0}, false);
  EXPECT_TRUE(gone(0));
  EXPECT_TRUE(exists(host_, kStartMenuRoot));
  EXPECT_TRUE(exists(host_, startMenuOf(1)));
  EXPECT_TRUE(titleAt(1).isInstalled());
}

TEST_F(RemovalRunTest, AFileInUseIsLeftForTheRestartEverythingElseGoesAndTheMessageSaysSo) {
  install(0);
  install(1);
  // A folder with a leading dot in the title that has no file in use; gone(1) below shows that its
  // contents do not keep the title folder from being deleted.
  remover_test::writeFile(host_, pathJoin(dirOf(1), u".cache\\shaders.bin"));
  const DualString held = pathJoin(dirOf(0), u"data\\script.arc");
  // A file deep in title 0's folder is held, which also keeps its two parent folders from being
  // deleted now.
  host_.files.holdOpen(held);
  runList({0, 1}, false, ui::kIdOk, {IDD_FINISHED_AT_RESTART},
          exitCodeValue(ExitCode::kRestartNeeded));
  EXPECT_EQ(messageCaptions_, std::vector<std::string>{"ほしかげ堂スペシャルパック インストール"});
  EXPECT_TRUE(exists(host_, held));
  // One file in use must not stop the deletion of its neighbours, so the rest of the folder is
  // checked piece by piece; gone(0) would be false, as the folder itself still stands.
  EXPECT_FALSE(exists(host_, titleAt(0).programPath()));
  EXPECT_FALSE(exists(host_, pathJoin(dirOf(0), u"remover.exe")));
  EXPECT_FALSE(exists(host_, startMenuOf(0)));
  EXPECT_TRUE(gone(1));
  // The order is part of the check: the file first, then data, then the title folder. At the
  // restart the system deletes a folder only if it is empty by then, so a parent listed before its
  // contents would stay.
  EXPECT_EQ(host_.files.deletedAtRestart(),
            (std::vector<std::string>{held.toUtf8(), pathJoin(dirOf(0), u"data").toUtf8(),
                                      dirOf(0).toUtf8()}));
  // The registry data goes: what is left is the system's to delete.
  EXPECT_FALSE(titleAt(0).isInstalled());
  EXPECT_FALSE(titleAt(0).isRegistered());
  EXPECT_FALSE(remover_test::uninstallEntryExists(host_, 0));
}

// Which running programs make a title running: those whose file lies in its folder, at any
// depth and in any case, but the pack's own uninstaller there (an unattended removal's launch
// stage waits in it).
TEST_F(RemovalRunTest, ATitleRunsWhileAProgramRunsFromItsFolder) {
  install(0);
  install(1);
  // titleAt hands out references to existing titles, so the list must refer to them and not own
  // them.
  PtrList<AppInfo> titles(PtrList<AppInfo>::Referencing);
  titles.append(&titleAt(0));
  titles.append(&titleAt(1));
  // The near misses are the point. remover.exe is ignored only directly in the title's folder, and
  // counts in tools below it. rapto_hoshioka2 begins with the name of title 0's folder but is
  // another folder, so a bare prefix comparison would be wrong. A program in the parent folder
  // D:\Games counts for neither title.
  const struct {
    const char16_t* program;
    bool counts;
  } cases[] = {
      {u"D:\\Games\\rapto_hoshioka\\hoshioka.exe", true},
      {u"D:\\GAMES\\Rapto_Hoshioka\\tools\\config.exe", true},
      {u"D:\\Games\\rapto_soukyu\\data\\movie player.exe", true},
      {u"D:\\Games\\rapto_hoshioka\\remover.exe", false},
      {u"D:\\Games\\rapto_hoshioka\\tools\\remover.exe", true},
      {u"D:\\Games\\rapto_hoshioka2\\hoshioka.exe", false},
      {u"D:\\Games\\hoshioka.exe", false},
      {u"C:\\Windows\\explorer.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DualString(c.program).toUtf8());
    // Started and ended within the case, so at most this one program can be found. It is reported
    // in the spelling it was started with, also where the case differs from the folder's.
    host_.process.startElsewhere(c.program);
    const std::vector<DualString> running = programsRunningFrom(titles);
    EXPECT_EQ(running, c.counts ? std::vector<DualString>{c.program} : std::vector<DualString>{});
    host_.process.endElsewhere(c.program);
  }
  // Titles not on disk have no folder to run from.
  PtrList<AppInfo> absent(PtrList<AppInfo>::Referencing);
  absent.append(&titleAt(2));
  host_.process.startElsewhere(u"D:\\Games\\rapto_tsukikage\\tsukikage.exe");
  EXPECT_TRUE(programsRunningFrom(absent).empty());
}

// While a program runs from a title's folder nothing is deleted: the question names the
// programs; "再試行" looks again, and once they are closed the run goes on; "中止" or closing the
// question removes nothing of any title chosen.
TEST_F(RemovalRunTest, ARunningTitleIsNamedAndNothingIsDeletedUntilItIsClosed) {
  // "中止" is the question's cancel button: Escape and the close box answer the same.
  const struct {
    const char* name;
    bool closedBeforeRetry;  // else "中止"
    ExitCode exitCode;
  } cases[] = {
      {"closed, then retry", true, ExitCode::kSuccess},
      {"stop", false, ExitCode::kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case deletes or keeps both titles, so it needs an untouched platform; the fixture's
    // host_ is not used here.
    platform::host::HostPlatform fresh;
    remover_test::setSystemFolders(fresh);
    installTitle(fresh, 0, dirOf(0));
    installTitle(fresh, 1, dirOf(1));
    // Records the paths in the sandbox, not file contents. Comparing two snapshots shows files and
    // folders that went or came; the registry side is checked separately at the end of the case.
    const auto snapshot = [&fresh] {
      std::map<std::string, bool> tree;
      for (const auto& item : std::filesystem::recursive_directory_iterator(fresh.files.sandbox())) {
        tree[item.path().lexically_relative(fresh.files.sandbox()).u8string()] = true;
      }
      return tree;
    };
    const auto before = snapshot();
    const DualString game = titleAt(0).programPath();
    const DualString tool = pathJoin(dirOf(1), u"tools\\設定.exe");
    fresh.process.startElsewhere(game);
    // Runs outside both titles' folders and is started between the two that count, so it would
    // show up in the middle of the expected text if it were listed.
    fresh.process.startElsewhere(u"C:\\Windows\\explorer.exe");
    fresh.process.startElsewhere(tool);
    ui::host::HostDialogRunner runner(removerResources());
    runner.expect(IDD_LIST, [](HostWindow& window) {
      window.click(titleAt(0).controlId());
      window.click(titleAt(1).controlId());
      window.click(IDC_EXECUTE);
      window.pressEscape();
    });
    runner.answer(IDD_CONFIRM, ui::kIdOk);
    int asked = 0;
    // First question: nothing has been closed, so a retry must find the same two programs and ask
    // again rather than go on. That leads to the second step below, in both cases.
    runner.expect(IDD_TITLE_RUNNING, [&](HostWindow& window) {
      ++asked;
      EXPECT_EQ(window.caption(), DualString(remover_texts::kMessageCaption));
      EXPECT_EQ(window.text(IDC_RUNNING_PROGRAMS), game + DualString(u"\r\n") + tool);
      // Retry while they still run asks again.
      window.click(IDC_RETRY);
    });
    runner.expect(IDD_TITLE_RUNNING, [&](HostWindow& window) {
      ++asked;
      EXPECT_EQ(window.text(IDC_RUNNING_PROGRAMS), game + DualString(u"\r\n") + tool);
      if (c.closedBeforeRetry) {
        // Ended before the click, because the retry looks at the running programs again while the
        // click is being handled.
        fresh.process.endElsewhere(game);
        fresh.process.endElsewhere(tool);
        window.click(IDC_RETRY);
      } else {
        window.click(ui::kIdCancel);
      }
    });
    // A refused run shows no closing message, so a step for it is queued only for the successful
    // case; otherwise allStepsUsed would fail.
    if (c.exitCode == ExitCode::kSuccess) runner.answer(IDD_FINISHED, ui::kIdCancel);
    EXPECT_EQ(runDialog(IDD_LIST, u""), exitCodeValue(c.exitCode));
    EXPECT_TRUE(runner.allStepsUsed());
    EXPECT_EQ(asked, 2);
    if (c.exitCode == ExitCode::kSuccess) {
      EXPECT_FALSE(exists(fresh, dirOf(0)));
      EXPECT_FALSE(exists(fresh, dirOf(1)));
      EXPECT_FALSE(titleAt(0).isInstalled());
    } else {
      // Title 1 is checked as well as title 0: stopping refuses the whole choice, not only the
      // title whose program still runs.
      EXPECT_EQ(snapshot(), before);
      EXPECT_TRUE(titleAt(0).isInstalled());
      EXPECT_TRUE(titleAt(1).isInstalled());
      EXPECT_TRUE(remover_test::uninstallEntryExists(fresh, 0));
      EXPECT_TRUE(remover_test::uninstallEntryExists(fresh, 1));
    }
  }
}

// Once the run has told how it ended (its closing message) a log-off is not held up, and the
// process ends with the run's own code, logged once. A failure told during the deletion (133)
// still holds it up: the removal goes on after it. After the run, with its message answered,
// the session may end at once as well, with the same code.
TEST_F(RemovalRunTest, OnceTheRunHasToldItsOutcomeTheSessionEndsAtOnceWithTheRunsCode) {
  // The reason the list gives the system for holding up the log-off while the deletion is still
  // going on.
  const std::string holdingReason = "アンインストール中です。終わるまでお待ちください。";
  const struct {
    const char* name;
    // D:\hoshioka lies right below a drive root, so its deletion is refused and the run ends as
    // failed; the other two cases use a folder that may go.
    const char16_t* dir;
    bool holdAFile;
    int closingMessage;
    ExitCode code;
  } cases[] = {
      {"removed", u"D:\\Games\\rapto_hoshioka", false, IDD_FINISHED, ExitCode::kSuccess},
      {"a file goes at restart", u"D:\\Games\\rapto_hoshioka", true, IDD_FINISHED_AT_RESTART,
       ExitCode::kRestartNeeded},
      {"a folder stays", u"D:\\hoshioka", false, IDD_FINISHED, ExitCode::kTitleFailed},
  };
  for (const auto& c : cases) {
    // Two moments for the log-off: while the closing message is still open, and after it has been
    // answered and the list is back.
    for (const bool afterTheRun : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (afterTheRun ? ", after the run" : ", at its message"));
      platform::host::HostPlatform fresh;
      remover_test::setSystemFolders(fresh);
      installTitle(fresh, 0, c.dir);
      if (c.holdAFile) fresh.files.holdOpen(pathJoin(c.dir, u"data\\script.arc"));
      fresh.files.makeDirectories(u"C:\\logs");
      RunLog log;
      ASSERT_TRUE(log.open(u"C:\\logs\\r.log"));
      ui::host::HostDialogRunner runner(removerResources());
      // Set when the list opens and used by the later steps. It stays valid there, because those
      // windows open inside the list's click on the execute button, before its step returns.
      HostWindow* list = nullptr;
      runner.expect(IDD_LIST, [&](HostWindow& window) {
        list = &window;
        window.click(titleAt(0).controlId());
        window.click(IDC_EXECUTE);
        // Reached only when the click returned. In the other variant the log-off at the closing
        // message ends the process, and the exception leaves this step from inside the click.
        EXPECT_TRUE(afterTheRun) << "the run ended with the session going on";
        session_end_test::endSessionAt(window);
        window.endDialog(0);
      });
      runner.answer(IDD_CONFIRM, ui::kIdOk);
      if (c.code == ExitCode::kTitleFailed) {
        runner.expect(IDD_DELETE_FAILED, [&](HostWindow& window) {
          // A zero answer to the query refuses the end of the session. At this moment the failure
          // has been told but the removal is not over, so the list must still hold the log-off up.
          EXPECT_EQ(list->sendMessage(ui::kMessageQueryEndSession), 0);
          EXPECT_EQ(list->sessionEndBlockReason(), holdingReason);
          window.click(ui::kIdOk);
        });
      }
      runner.expect(c.closingMessage, [&](HostWindow& window) {
        if (afterTheRun) {
          window.click(ui::kIdCancel);
          return;
        }
        session_end_test::endSessionAt(*list);
        window.click(ui::kIdCancel);
      });
      std::optional<int> code;
      try {
        // The log is handed to the window so that the outcome it writes can be read back
        // afterwards.
        RemoverDlg(IDD_LIST, u"", &log).DoModal();
      } catch (const ProcessExit& exit) {
        code = exit.code;
      }
      EXPECT_EQ(code, exitCodeValue(c.code));
      EXPECT_TRUE(runner.allStepsUsed());
      // Holds for the three outcomes alike: the registry data go even when the folder stays or
      // waits for the restart.
      EXPECT_FALSE(titleAt(0).isInstalled());
      std::ifstream in(fresh.files.hostPath(u"C:\\logs\\r.log"), std::ios::binary);
      const std::string logText{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
      // The space at the end closes the number: for code 1 the text is "exit code 1 ", which a
      // longer number such as 12 would not match.
      const std::string outcome =
          "\toutcome\t\texit code " + std::to_string(exitCodeValue(c.code)) + " ";
      const size_t at = logText.find(outcome);
      EXPECT_NE(at, std::string::npos) << logText;
      // Looks for another outcome entry after the one found, whatever its code. The log-off and
      // the run both lead to the end of the process, and only one of them may write it.
      EXPECT_EQ(logText.find("\toutcome\t", at + 1), std::string::npos) << logText;
    }
  }
}

// A removal whose journal cannot be written does not begin: a run cut off then could not be
// finished. Nothing is deleted; the message of a failed deletion, and 1; unattended likewise.
TEST_F(RemovalRunTest, ARemovalWhoseJournalCannotBeWrittenRemovesNothing) {
  install(0);
  install(1);
  // Stays in force for both runs below, the unattended one and the one in the window.
  host_.files.refuseOpen(u"C:\\ProgramData\\Hoshikage\\removal.journal");
  EXPECT_EQ(removeSilently("/silent /log=C:\\r.log"), exitCodeValue(ExitCode::kTitleFailed));
  EXPECT_NE(log_.find("the removal journal cannot be written: nothing is removed"),
            std::string::npos)
      << log_;
  // The failed-deletion message is the only one: a run that did not begin has no closing message.
  runList({0}, false, ui::kIdOk, {IDD_DELETE_FAILED}, exitCodeValue(ExitCode::kTitleFailed));
  // Title 1 counts too, since the unattended run above named no titles and so had chosen both.
  for (int position : {0, 1}) {
    EXPECT_TRUE(titleAt(position).isInstalled());
    EXPECT_TRUE(exists(host_, titleAt(position).programPath()));
    EXPECT_TRUE(exists(host_, startMenuOf(position)));
    EXPECT_TRUE(remover_test::uninstallEntryExists(host_, position));
  }
}

// Files of one title left to the restart (6) do not hide a folder of another that stays (1).
TEST_F(RemovalRunTest, AFolderThatStaysOutweighsFilesLeftToTheRestart) {
  // Taken alone, title 0 would end the run with the restart code and title 1 with the failure
  // code. The run has one exit code for both, and the failure must win because a restart does not
  // remove that folder.
  install(0);
  installTitle(host_, 1, u"D:\\hoshioka");  // right below a drive root: never deleted
  host_.files.holdOpen(pathJoin(dirOf(0), u"data\\script.arc"));
  EXPECT_EQ(removeSilently("/silent /log=C:\\r.log"), exitCodeValue(ExitCode::kTitleFailed));
  EXPECT_NE(log_.find("files in use go at the next restart"), std::string::npos) << log_;
  EXPECT_NE(log_.find("\tdelete folder\tD:\\hoshioka\t"), std::string::npos) << log_;
  EXPECT_FALSE(titleAt(0).isInstalled());
  EXPECT_FALSE(titleAt(1).isInstalled());
}

// The folder is normally known from the program file's place. With that file gone, the uninstall
// entry's InstallLocation tells it, and without that value the title's own settings do.
TEST_F(RemovalRunTest, TheTitleFolderIsFoundWhenItsProgramFileIsGone) {
  const struct {
    const char* name;
    bool withInstallLocation;  // else only the title's install-path setting tells
  } cases[] = {{"from the uninstall entry", true}, {"from the title's settings", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::host::HostPlatform fresh;
    remover_test::setSystemFolders(fresh);
    installTitle(fresh, 0, dirOf(0));
    // Deleted directly on the host's disk, so nothing registered about the title changes.
    std::filesystem::remove(fresh.files.hostPath(titleAt(0).programPath()));
    if (!c.withInstallLocation) {
      regDeleteValue(platform::RegistryRoot::LocalMachine, titleAt(0).uninstallKeyPath(),
                     u"InstallLocation");
    }
    ui::host::HostDialogRunner runner(removerResources());
    runner.expect(IDD_LIST, [](HostWindow& window) {
      window.click(titleAt(0).controlId());
      window.click(IDC_EXECUTE);
      window.pressEscape();
    });
    std::string confirmation;
    runner.expect(IDD_CONFIRM, [&](HostWindow& window) {
      confirmation = window.text(IDC_CONFIRM_TEXT).toUtf8();
      window.click(ui::kIdOk);
    });
    runner.answer(IDD_FINISHED, ui::kIdCancel);
    EXPECT_EQ(runDialog(IDD_LIST, u""), 0);
    EXPECT_TRUE(runner.allStepsUsed());
    // The folder's name in the confirmation shows that it was found before the run, not merely
    // that the registry data went.
    EXPECT_NE(confirmation.find(dirOf(0).toUtf8()), std::string::npos);
    EXPECT_FALSE(exists(fresh, dirOf(0)));
    EXPECT_FALSE(titleAt(0).isInstalled());
    EXPECT_FALSE(remover_test::uninstallEntryExists(fresh, 0));
  }
}

// The recorded folder comes from the registry and may hold anything, so it is checked before it is
// deleted. The title still loses its turn with a failed-deletion message, and the run ends with
// the failure code.
TEST_F(RemovalRunTest, ARecordedFolderThatIsADriveRootOrASystemFolderIsRefused) {
  for (const char16_t* recorded :
       {u"D:\\", u"C:\\Windows", u"C:\\Users\\tester", u"C:\\Program Files (x86)\\"}) {
    SCOPED_TRACE(DualString(recorded).toUtf8());
    platform::host::HostPlatform fresh;
    remover_test::setSystemFolders(fresh);
    installTitle(fresh, 0, dirOf(0));
    // With the program file present the recorded folder might not be consulted; removing it makes
    // the value written below the one that decides.
    std::filesystem::remove(fresh.files.hostPath(titleAt(0).programPath()));
    // Stands for the contents of the recorded folder: if it survives, nothing there was swept
    // away.
    const DualString canary = pathJoin(recorded, u"canary.txt");
    remover_test::writeFile(fresh, canary);
    // A fatal check, because without this value the canary would survive for the wrong reason.
    ASSERT_TRUE(regWriteString(platform::RegistryRoot::LocalMachine, titleAt(0).uninstallKeyPath(),
                               u"InstallLocation", recorded));
    ui::host::HostDialogRunner runner(removerResources());
    runner.expect(IDD_LIST, [](HostWindow& window) {
      window.click(titleAt(0).controlId());
      window.click(IDC_EXECUTE);
      window.pressEscape();
    });
    runner.answer(IDD_CONFIRM, ui::kIdOk);
    runner.answer(IDD_DELETE_FAILED, ui::kIdOk);
    runner.answer(IDD_FINISHED, ui::kIdCancel);
    EXPECT_EQ(runDialog(IDD_LIST, u""), exitCodeValue(ExitCode::kTitleFailed));
    EXPECT_TRUE(runner.allStepsUsed());
    EXPECT_TRUE(exists(fresh, canary));
    // A refused folder must not be handed to the system for the next restart either; that would
    // only delay the loss.
    EXPECT_TRUE(fresh.files.deletedAtRestart().empty());
  }
}

// The same refusal when the title really lives there and its program file is in place: D:\hoshioka
// is one level deep, D:\Games\rapto_hoshioka two.
TEST_F(RemovalRunTest, TitleInAFolderRightBelowADriveRootIsNotDeleted) {
  installTitle(host_, 0, u"D:\\hoshioka");
  runner_.expect(IDD_LIST, [](HostWindow& window) {
    window.click(titleAt(0).controlId());
    window.click(IDC_EXECUTE);
    window.pressEscape();
  });
  runner_.answer(IDD_CONFIRM, ui::kIdOk);
  runner_.answer(IDD_DELETE_FAILED, ui::kIdOk);
  runner_.answer(IDD_FINISHED, ui::kIdCancel);
  // The window ends with the run's code: a folder stayed.
  EXPECT_EQ(runDialog(IDD_LIST, u""), exitCodeValue(ExitCode::kTitleFailed));
  EXPECT_TRUE(runner_.allStepsUsed());
  EXPECT_TRUE(exists(host_, u"D:\\hoshioka\\hoshioka.exe"));
}

TEST_F(RemovalRunTest, ListStaysOpenWithTheRemovedTitlesDisabled) {
  install(0);
  install(1);
  // Set before runList, which calls it once the run is over and the list is still open.
  after_ = [](HostWindow& window) {
    EXPECT_FALSE(window.isEnabled(titleAt(0).controlId()));
    EXPECT_FALSE(window.isChecked(titleAt(0).controlId()));
    EXPECT_TRUE(window.isEnabled(titleAt(1).controlId()));
    // Nothing is ticked any more, so there is nothing to execute, although title 1 can still be
    // chosen.
    EXPECT_FALSE(window.isEnabled(IDC_EXECUTE));
  };
  runList({0}, false);
}

TEST_F(RemovalRunTest, WhileItDeletesEscapeAndASecondRunAreIgnored) {
  install(0);
  // Shows that the queued callback really ran; without it the checks inside could be skipped and
  // the test still pass.
  bool duringRun = false;
  runner_.expect(IDD_LIST, [&](HostWindow& window) {
    window.click(titleAt(0).controlId());
    // What arrives while the run dispatches messages.
    window.pendingDuringWork.push_back([&](HostWindow& list) {
      duringRun = true;
      EXPECT_FALSE(list.isEnabled(titleAt(0).controlId()));
      EXPECT_FALSE(list.isEnabled(IDC_EXECUTE));
      EXPECT_FALSE(list.isEnabled(IDC_SELECT_ALL));
      list.pressEscape();                       // does not end the process
      // Calls the handler directly, past the disabled button. A second run would open another
      // confirmation, for which no step is queued.
      list.dialog().OnCommand(IDC_EXECUTE, 0);  // a click that got through: no second run
    });
    window.click(IDC_EXECUTE);
    window.pressEscape();
  });
  runner_.answer(IDD_CONFIRM, ui::kIdOk);
  runner_.answer(IDD_FINISHED, ui::kIdCancel);
  EXPECT_EQ(runDialog(IDD_LIST, u""), 0);
  EXPECT_TRUE(duringRun);
  EXPECT_TRUE(runner_.allStepsUsed());
  EXPECT_TRUE(gone(0));
}

// The window for one title is given the record id instead of ticks; rapto_soukyu is position 1.
// Unlike the list, it needs no Escape: the run itself ends the process when it is over.
TEST_F(RemovalRunTest, SingleTitleRunEndsTheProcessAndLeavesTheOthers) {
  install(0);
  install(1);
  runner_.expect(IDD_SINGLE_INSTALLED, [](HostWindow& window) {
    EXPECT_FALSE(window.isChecked(IDC_DELETE_PER_USER));
    window.click(IDC_EXECUTE_SINGLE);
  });
  expectConfirmation(ui::kIdOk);
  runner_.answer(IDD_FINISHED, ui::kIdCancel);
  EXPECT_EQ(runDialog(IDD_SINGLE_INSTALLED, u"rapto_soukyu"), 0);
  EXPECT_TRUE(runner_.allStepsUsed());
  EXPECT_TRUE(gone(1));
  EXPECT_TRUE(titleAt(0).isInstalled());
  EXPECT_TRUE(exists(host_, dirOf(0)));
}

}  // namespace

namespace {

// --- The same run without a window (/silent), in the temporary copy.

TEST_F(RemovalRunTest, UnattendedRemovesEveryInstalledTitleAndLogsIt) {
  // Only title 0 gets a per-user folder explicitly, and that is the one looked for after the run.
  install(0, Layout{true, true, true});
  install(1);
  EXPECT_EQ(removeSilently("\"\" /silent /log=C:\\r.log"), 0);
  EXPECT_TRUE(gone(0));
  EXPECT_TRUE(gone(1));
  // Per-user data stay without /peruser.
  EXPECT_TRUE(exists(host_, remover_test::perUserFolder(dirOf(0))));
  EXPECT_NE(log_.find("\tdelete folder\t" + dirOf(0).toUtf8()), std::string::npos) << log_;
  // The unattended run shows no confirmation but logs the question together with the answer it
  // took in the user's place.
  EXPECT_NE(log_.find("message 170 (confirm removal)\t\tremove"), std::string::npos) << log_;
  EXPECT_NE(log_.find("exit code 0 (success)"), std::string::npos) << log_;
}

// The title's copies in the pack's own folder, the uninstaller its entry starts and the
// installer its "Modify" starts, go with the title, their folder with them.
TEST_F(RemovalRunTest, TheTitlesCopiesInThePacksFolderGoWithIt) {
  install(0);
  install(1);
  // These copies lie outside the title's program folder, so deleting D:\Games\rapto_hoshioka would
  // not take them along; they need a step of their own.
  const DualString copies = pack_folder::uninstallerFolder(titleAt(0).recordId());
  for (const char16_t* name : {u"remover.exe", u"placer.exe"}) {
    remover_test::writeFile(host_, pathJoin(copies, name));
  }
  const DualString otherCopy = pack_folder::installerCopy(titleAt(1).recordId());
  remover_test::writeFile(host_, otherCopy);
  EXPECT_EQ(removeSilently("/silent /titles=" + titleAt(0).recordId().toUtf8()), 0);
  EXPECT_TRUE(gone(0));
  EXPECT_FALSE(exists(host_, copies));
  // The folder is looked up by record id, so the copy belonging to title 1, which was not named,
  // has to survive.
  EXPECT_TRUE(exists(host_, otherCopy));
}

TEST_F(RemovalRunTest, UnattendedRemovesOnlyTheTitlesNamedWithTheirPerUserData) {
  for (int i : {0, 1, 2}) install(i, Layout{true, true, true});
  EXPECT_EQ(removeSilently("/silent /peruser /titles=" + titleAt(1).recordId().toUtf8()), 0);
  EXPECT_TRUE(gone(1));
  EXPECT_FALSE(exists(host_, remover_test::perUserFolder(dirOf(1))));
  EXPECT_TRUE(titleAt(0).isInstalled());
  EXPECT_TRUE(titleAt(2).isInstalled());
  // The id the launch stage passes on chooses the title as well.
  EXPECT_EQ(removeSilently("\"" + titleAt(2).recordId().toUtf8() + "\" /silent"), 0);
  EXPECT_TRUE(gone(2));
  EXPECT_TRUE(titleAt(0).isInstalled());
}

// Several endings in turn on one host, so the order counts: title 0 is removed first, title 1 then
// has to survive each refused call, and the last call relies on title 0 being gone.
TEST_F(RemovalRunTest, UnattendedEndsWithItsCode) {
  // A folder that may not be deleted (right below a drive root): 1, the registry data go.
  installTitle(host_, 0, u"D:\\hoshioka");
  EXPECT_EQ(removeSilently("/silent /log=C:\\r.log"), exitCodeValue(ExitCode::kTitleFailed));
  EXPECT_TRUE(exists(host_, u"D:\\hoshioka\\hoshioka.exe"));
  EXPECT_FALSE(titleAt(0).isInstalled());
  EXPECT_NE(log_.find("\tdelete folder\tD:\\hoshioka\t"), std::string::npos) << log_;
  EXPECT_NE(log_.find("exit code 1 (title failed)"), std::string::npos) << log_;

  install(1);
  // The installer running: nothing changes.
  host_.mutexes.holdElsewhere(kPlacerMutex);
  // The installer's mutex held elsewhere has its own code, different from the refusal for a
  // running title below.
  EXPECT_EQ(removeSilently("/silent"), exitCodeValue(ExitCode::kProgramRunning));
  host_.mutexes.releaseElsewhere(kPlacerMutex);
  // A title's program running: nobody is there to close it, so nothing is removed, and the
  // log names the program.
  host_.process.startElsewhere(titleAt(1).programPath());
  EXPECT_EQ(removeSilently("/silent /log=C:\\r.log"), exitCodeValue(ExitCode::kRefused));
  EXPECT_NE(log_.find("\tcheck programs\t" + titleAt(1).programPath().toUtf8() + "\trunning"),
            std::string::npos)
      << log_;
  EXPECT_NE(log_.find("message 173 (title running)\t\tremove nothing"), std::string::npos) << log_;
  EXPECT_NE(log_.find("exit code 2"), std::string::npos) << log_;
  // Ended before the next calls, so that their refusals can come only from their arguments.
  host_.process.endElsewhere(titleAt(1).programPath());
  EXPECT_TRUE(titleAt(1).isInstalled());
  EXPECT_TRUE(exists(host_, titleAt(1).programPath()));
  // Unknown titles and switches: nothing changes.
  for (const char* bad : {"/silent /titles=rapto_nothing", "/silent /bogus", "/silent /dir=D:\\x",
                          "/silent /silent", "/silent /log=Q:\\none\\r.log"}) {
    SCOPED_TRACE(bad);
    // One unknown title, one unknown switch, one switch this program does not take, one given
    // twice, and a log that cannot be opened: each is refused before anything is deleted, rather
    // than ignored.
    EXPECT_EQ(removeSilently(bad), exitCodeValue(ExitCode::kRefused));
  }
  EXPECT_TRUE(titleAt(1).isInstalled());
  EXPECT_TRUE(exists(host_, dirOf(1)));
  // Nothing installed: nothing to do.
  EXPECT_EQ(removeSilently("/silent /titles=" + titleAt(0).recordId().toUtf8()), 0);
}

}  // namespace
