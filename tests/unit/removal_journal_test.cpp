// A removal cut off at any platform call (a kill, a power loss) and the uninstaller started
// again: the removal is finished, never undone, and a journal the run did not write deletes
// nothing but the titles' own folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/pack_folder.h"
#include "core/install_journal.h"
#include "core/installed_packages.h"
#include "core/run_log.h"
#include "platform/host/host_platform.h"
#include "remover/finish_removal.h"
#include "remover/removal_run.h"
#include "remover/remover_app.h"
#include "remover/remover_paths.h"
#include "remover/resource.h"
#include "remover_resources.h"
#include "tests/unit/remover_titles.h"
#include "ui/host/host_dialog_runner.h"

namespace {

namespace fs = std::filesystem;
using remover_test::exists;
using remover_test::Layout;
using remover_test::titleAt;
using ui::host::HostWindow;

constexpr const char16_t* kJournal = u"C:\\ProgramData\\Hoshikage\\removal.journal";

DualString dirOf(int position) { return DualString(u"D:\\Games\\") + titleAt(position).recordId(); }

// Confirms and shows nothing; no title's program runs here.
class QuietHost : public RemovalRunHost {
 public:
  bool confirmRemoval(const DualString&) override { return true; }
  void tell(int) override {}
  void tellLeftInUse(const std::vector<DualString>&) override {}
  void showStatus(const DualString&) override {}
  RunningAnswer answerTitleRunning(const std::vector<DualString>&) override {
    return RunningAnswer::kStop;
  }
};

// Records which messages a start shows and closes the list at once.
class AnsweringRunner : public ui::DialogRunner {
 public:
  explicit AnsweringRunner(ui::host::HostDialogRunner& windows)
      : windows_(windows), previous_(ui::installRunner(this)) {}
  ~AnsweringRunner() override { ui::installRunner(previous_); }
  int runModal(ui::Dialog& dialog) override {
    if (dialog.templateId() == IDD_LIST) return windows_.runModal(dialog);
    shown.push_back(dialog.templateId());
    return ui::kIdOk;
  }
  std::vector<int> shown;

 private:
  ui::host::HostDialogRunner& windows_;
  ui::DialogRunner* previous_;
};

struct RemovalWorld {
  RemovalWorld(const std::vector<int>& positions) : positions_(positions) {
    remover_test::setSystemFolders(host_);
    host_.files.makeDirectories(u"C:\\ProgramData\\Hoshikage");
    for (int position : positions) {
      remover_test::installTitle(host_, position, dirOf(position), Layout{true, true, true});
    }
  }

  // The removal of the world's titles with their per-user folders, as the window runs it.
  void remove() {
    PtrList<AppInfo> chosen(PtrList<AppInfo>::Referencing);
    for (int position : positions_) chosen.append(&titleAt(position));
    QuietHost quiet;
    RunLog log;
    RemovalRun(quiet, log, remover_test::kCommonPrograms).run(chosen, true);
  }

  // The uninstaller started again, by its temporary copy, up to its list: the messages shown.
  std::vector<int> restartUninstaller() {
    ui::host::HostDialogRunner runner{removerResources()};
    AnsweringRunner answering(runner);
    runner.expect(IDD_LIST, [](HostWindow& window) { window.endDialog(0); });
    host_.process.setModulePath(temporaryCopyPath(pack_folder::location()));
    host_.process.setCommandLineArguments(u"");
    RemoverApp().InitInstance();
    return answering.shown;
  }

  std::map<std::string, std::string> files() {
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(host_.files.sandbox())) {
      std::ifstream in(item.path(), std::ios::binary);
      tree[item.path().lexically_relative(host_.files.sandbox()).u8string()] =
          item.is_directory()
              ? "<folder>"
              : std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    return tree;
  }

  bool gone(int position) {
    AppBase& title = titleAt(position);
    return !exists(host_, dirOf(position)) &&
           !exists(host_, pathJoin(remover_test::kStartMenuRoot, title.displayName())) &&
           !exists(host_, remover_test::perUserFolder(dirOf(position))) && !title.isRegistered() &&
           !installed_packages::contains(title.recordId()) &&
           !remover_test::uninstallEntryExists(host_, position);
  }

  bool allGone() {
    for (int position : positions_) {
      if (!gone(position)) return false;
    }
    return !exists(host_, remover_test::kStartMenuRoot);
  }

  platform::host::HostPlatform host_;
  std::vector<int> positions_;
};

// A cut at each file call and each registry change of a removal in turn, then a new start:
// every title the user confirmed is gone entirely, with the message when the start finished
// it; a cut before the first deletion leaves everything as it was, and no journal is left.
TEST(RemovalCrash, ARemovalCutOffAtAnyCallIsFinishedAtTheNextStart) {
  for (const std::vector<int>& positions : {std::vector<int>{0}, std::vector<int>{0, 1}}) {
    SCOPED_TRACE(std::to_string(positions.size()) + " titles");
    int fileCalls = 0;
    int registryChanges = 0;
    {
      RemovalWorld clean(positions);
      fileCalls = -clean.host_.files.calls();
      registryChanges = -clean.host_.registry.changes();
      clean.remove();
      fileCalls += clean.host_.files.calls();
      registryChanges += clean.host_.registry.changes();
      ASSERT_TRUE(clean.allGone());
    }
    ASSERT_GT(fileCalls, 20);
    ASSERT_GT(registryChanges, 3);
    int finished = 0;
    for (const bool inRegistry : {false, true}) {
      for (int n = 1; n <= (inRegistry ? registryChanges : fileCalls); ++n) {
        SCOPED_TRACE((inRegistry ? "registry change " : "file call ") + std::to_string(n));
        RemovalWorld world(positions);
        const auto before = world.files();
        std::string crash;
        try {
          if (inRegistry) {
            world.host_.registry.crashAtChange(n);
          } else {
            world.host_.files.crashAtCall(n);
          }
          world.remove();
        } catch (const platform::host::Crash& cut) {
          crash = cut.step;
        }
        world.host_.files.crashAtCall(0);
        world.host_.registry.crashAtChange(0);
        ASSERT_FALSE(crash.empty());
        SCOPED_TRACE("cut at " + crash);
        const std::vector<int> shown = world.restartUninstaller();
        EXPECT_FALSE(exists(world.host_, kJournal));
        if (shown == std::vector<int>{IDD_REMOVAL_FINISHED}) {
          ++finished;
          EXPECT_TRUE(world.allGone());
          continue;
        }
        EXPECT_EQ(shown, std::vector<int>{});
        // Cut before anything was deleted, or after the run had done all.
        if (!world.allGone()) {
          EXPECT_EQ(world.files(), before);
          for (int position : positions) EXPECT_TRUE(titleAt(position).isInstalled());
        }
      }
    }
    // Nearly every cut falls where only the journal can finish the removal.
    EXPECT_GT(finished, (fileCalls + registryChanges) / 2);
  }
}

// A journal the run did not write (planted, or left by something else) deletes only what is
// still a named title's own folder: never a system folder, a drive root or a folder elsewhere.
TEST(RemovalCrash, AJournalDeletesNothingButTheTitlesOwnFolders) {
  const std::string id = titleAt(0).recordId().toUtf8();
  const struct {
    std::string records;
    bool finished;
  } cases[] = {
      {"T\t" + id + "\nD\tC:\\Windows\nD\tD:\\\nD\tD:\\Other\nD\t" + dirOf(0).toUtf8() +
           "\\..\\..\\Other\nB\n",
       true},
      {"T\tno_such_title\nD\tC:\\Windows\nD\tD:\\Other\nB\n", false},
      // Cut off while the list was written: nothing was deleted, nothing is.
      {"T\t" + id + "\nD\t" + dirOf(0).toUtf8() + "\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    RemovalWorld world({0});
    remover_test::writeFile(world.host_, u"C:\\Windows\\system.dll", "system");
    remover_test::writeFile(world.host_, u"D:\\Other\\keep.txt", "keep");
    remover_test::writeFile(world.host_, kJournal, c.records);
    EXPECT_EQ(world.restartUninstaller(),
              c.finished ? std::vector<int>{IDD_REMOVAL_FINISHED} : std::vector<int>{});
    EXPECT_TRUE(exists(world.host_, u"C:\\Windows\\system.dll"));
    EXPECT_TRUE(exists(world.host_, u"D:\\Other\\keep.txt"));
    EXPECT_FALSE(exists(world.host_, kJournal));
  }
  // The title's own folders named in a journal go, whatever their spelling there.
  RemovalWorld world({0});
  remover_test::writeFile(world.host_, kJournal,
                          "T\t" + id + "\nD\t" + dirOf(0).toUtf8() + "\\\nB\n");
  EXPECT_EQ(world.restartUninstaller(), std::vector<int>{IDD_REMOVAL_FINISHED});
  EXPECT_FALSE(exists(world.host_, dirOf(0)));
  EXPECT_FALSE(titleAt(0).isInstalled());
  EXPECT_TRUE(
      exists(world.host_, pathJoin(remover_test::kStartMenuRoot, titleAt(0).displayName())));
}

// A removal cut off in a title's registry part leaves the title offered for installation. When
// it is installed again before the uninstaller's next start, that start finishes the other
// titles and leaves the new install alone, also when the journal ends in a line cut off as it
// was written.
TEST(RemovalCrash, ATitleInstalledAgainAfterACutOffRemovalKeepsItsNewInstall) {
  for (const bool tornLastLine : {false, true}) {
    SCOPED_TRACE(tornLastLine ? "torn last line" : "whole lines");
    // Cut at the first registry change after which title 0 no longer counts as installed.
    std::unique_ptr<RemovalWorld> cut;
    for (int change = 1; change < 40 && (cut == nullptr || titleAt(0).isInstalled()); ++change) {
      cut.reset();  // one platform at a time
      cut = std::make_unique<RemovalWorld>(std::vector<int>{0, 1});
      cut->host_.registry.crashAtChange(change);
      EXPECT_THROW(cut->remove(), platform::host::Crash);
      cut->host_.registry.crashAtChange(0);
    }
    RemovalWorld& world = *cut;
    ASSERT_FALSE(titleAt(0).isInstalled());
    ASSERT_TRUE(exists(world.host_, kJournal));
    ASSERT_TRUE(titleAt(1).isInstalled());
    if (tornLastLine) {
      std::ofstream(world.host_.files.hostPath(kJournal), std::ios::binary | std::ios::app)
          << "X\t" << titleAt(1).recordId().toUtf8().substr(0, 3);
    }

    // The installer's new install of title 0, journal first as its run does.
    InstallJournal journal;
    ASSERT_TRUE(journal.begin(titleAt(0), dirOf(0)));
    remover_test::installTitle(world.host_, 0, dirOf(0), Layout{true, true, false});
    ASSERT_TRUE(journal.end());

    EXPECT_EQ(world.restartUninstaller(), std::vector<int>{IDD_REMOVAL_FINISHED});
    EXPECT_TRUE(titleAt(0).isInstalled());
    EXPECT_TRUE(exists(world.host_, titleAt(0).programPath()));
    EXPECT_TRUE(
        exists(world.host_, pathJoin(remover_test::kStartMenuRoot, titleAt(0).displayName())));
    EXPECT_TRUE(world.gone(1));
    EXPECT_FALSE(exists(world.host_, kJournal));
  }
}

}  // namespace
