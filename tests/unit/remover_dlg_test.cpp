// The uninstaller's window on the host: its modes, the tick rules with prerequisites, the keys.

#include "remover/remover_dlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "platform/host/host_platform.h"
#include "remover/resource.h"
#include "remover/texts.h"
#include "remover_resources.h"
#include "tests/unit/remover_titles.h"
#include "ui/host/host_dialog_runner.h"

namespace {

using platform::host::ProcessExit;
using remover_test::installTitle;
using remover_test::titleAt;
using ui::host::HostWindow;

int box(int position) { return titleAt(position).controlId(); }

// Title `dependent` needs title `needed` for as long as the object lives (the catalogue of
// this edition has no such link of its own).
class Prerequisite {
 public:
  // Both arguments are catalogue positions. The link is stored in the dependent title itself, as a
  // pointer to the catalogue's own entry for the needed one, so remembering the dependent's
  // position is enough to undo it.
  Prerequisite(int dependent, int needed) : dependent_(dependent) {
    titleAt(dependent).setPrerequisite(&titleAt(needed));
  }
  // The catalogue outlives the test, so a link left behind would change the ticks and texts of
  // later tests. The old value is not restored: two links on one dependent title would both end as
  // none.
  ~Prerequisite() { titleAt(dependent_).setPrerequisite(nullptr); }

 private:
  int dependent_;
};

// Each test scripts the user's side of a dialog through withDialog and checks the window from
// inside that script. The platform is declared before the runner, so it is built first and
// destroyed last.
class RemoverDlgTest : public testing::Test {
 protected:
  void SetUp() override { remover_test::setSystemFolders(host_); }

  void install(int position) {
    installTitle(host_, position, DualString(u"D:\\Games\\") + titleAt(position).recordId());
  }

  // Opens the dialog, lets `inside` act as the user, then closes it. Returns the exit code
  // when the dialog ended the process.
  std::optional<int> withDialog(int templateId, const char16_t* titleId,
                                const std::function<void(HostWindow&)>& inside) {
    // The script has to be registered before DoModal, which opens the dialog and plays it.
    runner_.expect(templateId, [&](HostWindow& window) {
      inside(window);
      // A script may have closed the window itself, as Enter does in the not-installed dialog;
      // Escape is pressed only when it is still open.
      if (!window.ended()) window.pressEscape();
    });
    try {
      RemoverDlg dialog(templateId, titleId);
      dialog.DoModal();
    } catch (const ProcessExit& exit) {
      // On the host the end of the process is an exception, which leaves DoModal and carries the
      // exit code. A DoModal that returns normally gives nullopt instead.
      return exit.code;
    }
    return std::nullopt;
  }

  // The result is in catalogue order, one entry for each of the seven positions: with titles 1 and
  // 4 ticked it is {false, true, false, false, true, false, false}.
  static std::vector<bool> ticks(const HostWindow& window) {
    std::vector<bool> states;
    for (int i = 0; i < 7; ++i) states.push_back(window.isChecked(box(i)));
    return states;
  }
  static std::vector<bool> enabled(const HostWindow& window) {
    std::vector<bool> states;
    for (int i = 0; i < 7; ++i) states.push_back(window.isEnabled(box(i)));
    return states;
  }

  platform::host::HostPlatform host_;
  ui::host::HostDialogRunner runner_{removerResources()};
};

TEST_F(RemoverDlgTest, ListWithNothingInstalledOffersNothing) {
  withDialog(IDD_LIST, u"", [](HostWindow& window) {
    EXPECT_EQ(window.caption(), DualString(remover_texts::kProductCaption));
    EXPECT_EQ(window.icon(), IDI_REMOVER);
    EXPECT_EQ(ticks(window), std::vector<bool>(7, false));
    EXPECT_EQ(enabled(window), std::vector<bool>(7, false));
    EXPECT_FALSE(window.isEnabled(IDC_EXECUTE));
    // With no installed title there is none left unticked, yet "select all" must not show as
    // ticked for that reason.
    EXPECT_FALSE(window.isChecked(IDC_SELECT_ALL));
    EXPECT_TRUE(window.isEnabled(IDC_DELETE_PER_USER));
    EXPECT_FALSE(window.isChecked(IDC_DELETE_PER_USER));
    EXPECT_EQ(window.text(IDC_STATUS), DualString(remover_texts::kNothingInstalled));
  });
}

TEST_F(RemoverDlgTest, TicksFollowTheInstalledTitlesAndSelectAll) {
  install(1);
  install(4);
  withDialog(IDD_LIST, u"", [](HostWindow& window) {
    EXPECT_EQ(enabled(window), (std::vector<bool>{false, true, false, false, true, false, false}));
    EXPECT_EQ(window.text(IDC_STATUS), DualString(remover_texts::kChooseTitles));
    EXPECT_FALSE(window.isEnabled(IDC_EXECUTE));

    // One of two installed titles is enough to enable the execute button but not to tick "select
    // all".
    window.click(box(1));
    EXPECT_TRUE(window.isEnabled(IDC_EXECUTE));
    EXPECT_FALSE(window.isChecked(IDC_SELECT_ALL));
    window.click(box(4));  // the last unticked installed title
    EXPECT_TRUE(window.isChecked(IDC_SELECT_ALL));
    // Unticking title 1 clears "select all" but must leave title 4 ticked, which is why the
    // execute button stays enabled.
    window.click(box(1));
    EXPECT_FALSE(window.isChecked(IDC_SELECT_ALL));
    EXPECT_TRUE(window.isEnabled(IDC_EXECUTE));

    window.click(IDC_SELECT_ALL);  // ticks the installed titles only
    EXPECT_EQ(ticks(window), (std::vector<bool>{false, true, false, false, true, false, false}));
    window.click(IDC_SELECT_ALL);
    EXPECT_EQ(ticks(window), std::vector<bool>(7, false));
    EXPECT_FALSE(window.isEnabled(IDC_EXECUTE));
  });
}

TEST_F(RemoverDlgTest, PrerequisitesKeepTheTicksConsistent) {
  // The link sits in the catalogue, not in a platform, so it holds for all the cases although each
  // gets a new platform.
  Prerequisite link(3, 0);  // B (3) needs A (0)
  struct Case {
    const char* name;
    bool bInstalled;
    std::vector<int> clicks;
    bool a, b;
  };
  // In {0, 3} the first click ticks A and B, and the second unticks B, which takes A with it. In
  // {0, 0} the second click unticks A alone, so B stays ticked.
  const Case cases[] = {
      {"ticking A ticks B", true, {0}, true, true},
      {"unticking B unticks A", true, {0, 3}, false, false},
      {"ticking B alone leaves A", true, {3}, false, true},
      {"unticking A leaves B", true, {0, 0}, false, true},
      {"B not installed: ticking A ticks nothing else", false, {0}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The newest platform is the one the code under test reaches. Without a new one, B would still
    // be installed from the earlier cases when the last case needs it missing.
    platform::host::HostPlatform fresh;
    remover_test::setSystemFolders(fresh);
    installTitle(fresh, 0, u"D:\\Games\\a");
    if (c.bInstalled) installTitle(fresh, 3, u"D:\\Games\\b");
    withDialog(IDD_LIST, u"", [&](HostWindow& window) {
      for (int position : c.clicks) window.click(box(position));
      EXPECT_EQ(window.isChecked(box(0)), c.a);
      EXPECT_EQ(window.isChecked(box(3)), c.b);
    });
  }
}

TEST_F(RemoverDlgTest, SingleTitleTexts) {
  // Title 3 is never installed here, so the dependency warning below has to come from the
  // catalogue link alone.
  install(0);
  const struct {
    const char* name;
    int templateId;
    const char16_t* titleId;
    bool link;
    const char16_t* text;
  } cases[] = {
      {"installed", IDD_SINGLE_INSTALLED, u"rapto_hoshioka", false,
       u"星降る丘のアトリエ をアンインストールします。"},
      {"another title depends on it, installed or not", IDD_SINGLE_INSTALLED, u"rapto_hoshioka",
       true,
       u"星降る丘のアトリエ は 白夜の灯台守 に依存されており、\r\n"
       u"単独でアンインストールすると動作に支障がでます。\r\n"
       u"それでも構わないという場合のみアンインストールを実行してください。"},
      {"no such title", IDD_SINGLE_INSTALLED, u"rapto_none", false,
       u"アンインストール情報に問題があります。"},
      {"not installed", IDD_SINGLE_NOT_INSTALLED, u"rapto_soukyu", false,
       u"蒼穹のリフレインはインストールされていません。"},
      {"not installed, no such title", IDD_SINGLE_NOT_INSTALLED, u"x", false,
       u"インストールされていません。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The link is built in place and dropped at the end of each round, before the next row. A
    // temporary copied in would clear the link again in its own destructor.
    std::optional<Prerequisite> link;
    if (c.link) link.emplace(3, 0);
    withDialog(c.templateId, c.titleId, [&](HostWindow& window) {
      EXPECT_EQ(window.text(IDC_STATUS), DualString(c.text));
      EXPECT_EQ(window.caption(), DualString(remover_texts::kProductCaption));
    });
  }
}

TEST_F(RemoverDlgTest, EnterClosesOnlyTheNotInstalledDialogAndEscapeEndsTheProcess) {
  install(0);
  for (int templateId : {IDD_LIST, IDD_SINGLE_INSTALLED}) {
    SCOPED_TRACE(templateId);
    // The script leaves the window open, so it is withDialog's Escape that ends the process with
    // code 0.
    const auto exit = withDialog(templateId, u"rapto_hoshioka", [](HostWindow& window) {
      window.pressEnter();
      EXPECT_FALSE(window.ended());
    });
    EXPECT_EQ(exit, 0);  // Escape ended the process
  }
  const auto exit = withDialog(IDD_SINGLE_NOT_INSTALLED, u"rapto_soukyu", [](HostWindow& window) {
    window.pressEnter();
    EXPECT_TRUE(window.ended());
    EXPECT_EQ(window.result(), ui::kIdOk);
  });
  EXPECT_EQ(exit, std::nullopt);
}

// While its run goes on (here: while it asks for confirmation) a log-off is answered "not now"
// with the reason the system shows; before and after, yes.
TEST_F(RemoverDlgTest, HoldsUpTheSessionsEndOnlyDuringItsRun) {
  install(0);
  withDialog(IDD_LIST, u"", [&](HostWindow& window) {
    EXPECT_EQ(window.sendMessage(ui::kMessageQueryEndSession), 1);
    // The confirmation opens inside the list's own script, so its step must be registered before
    // the click on the execute button.
    runner_.expect(IDD_CONFIRM, [&](HostWindow& confirm) {
      // The question goes to the list window, which stays responsible while the confirmation is
      // open above it.
      EXPECT_EQ(window.sendMessage(ui::kMessageQueryEndSession), 0);
      EXPECT_EQ(window.sessionEndBlockReason(),
                "アンインストール中です。終わるまでお待ちください。");
      confirm.click(ui::kIdCancel);
    });
    window.click(box(0));
    window.click(IDC_EXECUTE);
    // Without this, a confirmation that never opened would skip the checks in its script
    // unnoticed.
    EXPECT_TRUE(runner_.allStepsUsed());
    EXPECT_EQ(window.sessionEndBlockReason(), "");
    EXPECT_EQ(window.sendMessage(ui::kMessageQueryEndSession), 1);
  });
}

TEST_F(RemoverDlgTest, AnswersAutoPlayWithCancel) {
  withDialog(IDD_LIST, u"", [](HostWindow& window) {
    const uint32_t autoPlay = window.registerMessage(u"QueryCancelAutoPlay");
    // Also from the unelevated shell, which an elevated window hears only when it lets it in.
    EXPECT_EQ(window.sendMessageFromLowerRights(autoPlay), 1);
    // The message number is registered by name at run time; the next number stands for an
    // unrelated message, which must not get the same answer.
    EXPECT_EQ(window.sendMessage(autoPlay + 1), 0);
  });
}

}  // namespace
