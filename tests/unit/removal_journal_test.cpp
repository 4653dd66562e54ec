// A removal cut off at any platform call (a kill, a power loss) and the uninstaller started
// again: the removal is finished, never undone, and a journal the run did not write deletes
// nothing but the titles' own folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/pack_folder.h"
#include "core/install_journal.h"
#include "core/installed_packages.h"
#include "core/removal_journal.h"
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

  // Runs `road` cut off at the n-th file call (or registry change) from its start, as a power
  // loss ends it: without its end, and without what no flush made durable. The step it was
  // cut at (empty: not cut).
  std::string cutAt(bool inRegistry, int n, const std::function<void()>& road) {
    host_.files.dropUnflushedAtCrash(true);
    std::string crash;
    try {
      if (inRegistry) {
        host_.registry.crashAtChange(n);
      } else {
        host_.files.crashAtCall(n);
      }
      road();
    } catch (const platform::host::Crash& cut) {
      crash = cut.step + " " + cut.path;
    }
    host_.files.crashAtCall(0);
    host_.registry.crashAtChange(0);
    host_.files.loseUnflushedWrites();
    return crash;
  }

  // How many titles the journal on the disk marks done (read as bytes, not by the code under
  // test).
  size_t titlesDone() {
    std::ifstream in(host_.files.hostPath(kJournal), std::ios::binary);
    std::set<std::string> done;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("X\t", 0) == 0 && in) done.insert(line.substr(2));
    }
    return done.size();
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
        const std::string crash = world.cutAt(inRegistry, n, [&] { world.remove(); });
        ASSERT_FALSE(crash.empty());
        SCOPED_TRACE("cut at " + crash);
        // A journal that marks every title done has nothing left to finish: so it is once the
        // run ends it.
        const bool allDone = world.titlesDone() == positions.size();
        const std::string journal = DualString(kJournal).toUtf8();
        if (crash == "close " + journal || crash == "delete " + journal) {
          EXPECT_TRUE(allDone);
        }
        const std::vector<int> shown = world.restartUninstaller();
        EXPECT_FALSE(exists(world.host_, kJournal));
        if (shown == std::vector<int>{IDD_REMOVAL_FINISHED}) {
          ++finished;
          EXPECT_FALSE(allDone);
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

// A journal left behind by an earlier removal whose deletion failed: its list complete and its
// title done, and longer than what a new removal writes first. The new removal's journal is
// cut off at each of its calls up to its first deletion (what no flush made durable lost):
// nothing of the older journal survives in the new one, so a list not yet complete counts for
// nothing at the next start (nothing is deleted, the user is asked again), and one complete is
// finished.
TEST(RemovalCrash, AJournalLeftBehindIsNoPartOfTheNextOne) {
  const std::string stale = "T\t" + titleAt(3).recordId().toUtf8() + "\n" +
                            "D\tD:\\Games\\" + std::string(400, 'x') + "\nB\nX\t" +
                            titleAt(3).recordId().toUtf8() + "\n";
  // The clean run's calls: the flush of its list's last record, and its first deletion.
  int listComplete = 0;
  int firstDeletion = 0;
  {
    RemovalWorld clean({0});
    remover_test::writeFile(clean.host_, kJournal, stale);
    const int base = clean.host_.files.calls();
    clean.host_.files.atEveryCall([&](const std::string& step, const DualString& path) {
      const int n = clean.host_.files.calls() - base + 1;
      if (step == "flush" && path == DualString(kJournal) && firstDeletion == 0) listComplete = n;
      if (step == "delete" && path != DualString(kJournal) && firstDeletion == 0) {
        firstDeletion = n;
      }
    });
    clean.remove();
    clean.host_.files.atEveryCall({});
    ASSERT_TRUE(clean.allGone());
  }
  ASSERT_GT(listComplete, 3);
  ASSERT_GT(firstDeletion, listComplete);
  for (int n = 1; n < firstDeletion; ++n) {
    SCOPED_TRACE("file call " + std::to_string(n));
    RemovalWorld world({0});
    remover_test::writeFile(world.host_, kJournal, stale);
    auto before = world.files();
    before.erase(world.host_.files.hostPath(kJournal)
                     .lexically_relative(world.host_.files.sandbox())
                     .u8string());
    const std::string crash = world.cutAt(false, n, [&] { world.remove(); });
    ASSERT_FALSE(crash.empty());
    SCOPED_TRACE("cut at " + crash);
    const std::vector<int> shown = world.restartUninstaller();
    EXPECT_FALSE(exists(world.host_, kJournal));
    if (n > listComplete) {
      EXPECT_EQ(shown, std::vector<int>{IDD_REMOVAL_FINISHED});
      EXPECT_TRUE(world.allGone());
    } else {
      EXPECT_EQ(shown, std::vector<int>{});
      EXPECT_EQ(world.files(), before);
      EXPECT_TRUE(titleAt(0).isInstalled());
    }
  }
}

// The next start's finish of a removal cut off in its deletions, itself cut off at each of its
// file calls and registry changes in turn, then another start: the removal is complete.
TEST(RemovalCrash, AFinishCutOffAtAnyStepIsCompletedByTheStartAfter) {
  const std::vector<int> positions = {0, 1};
  // The removal cut in the middle of its file calls.
  int middle = 0;
  {
    RemovalWorld clean(positions);
    const int base = clean.host_.files.calls();
    clean.remove();
    middle = (clean.host_.files.calls() - base) / 2;
  }
  const auto cutRemoval = [&](RemovalWorld& world) {
    ASSERT_FALSE(world.cutAt(false, middle, [&] { world.remove(); }).empty());
    ASSERT_TRUE(exists(world.host_, kJournal));
  };
  int calls = 0;
  int changes = 0;
  {
    RemovalWorld clean(positions);
    cutRemoval(clean);
    calls = -clean.host_.files.calls();
    changes = -clean.host_.registry.changes();
    EXPECT_EQ(clean.restartUninstaller(), std::vector<int>{IDD_REMOVAL_FINISHED});
    calls += clean.host_.files.calls();
    changes += clean.host_.registry.changes();
    ASSERT_TRUE(clean.allGone());
  }
  ASSERT_GT(calls, 10);
  ASSERT_GT(changes, 3);
  for (const bool inRegistry : {false, true}) {
    for (int n = 1; n <= (inRegistry ? changes : calls); ++n) {
      SCOPED_TRACE((inRegistry ? "registry change " : "file call ") + std::to_string(n));
      RemovalWorld world(positions);
      cutRemoval(world);
      const std::string crash =
          world.cutAt(inRegistry, n, [&] { world.restartUninstaller(); });
      if (crash.empty()) continue;  // the start made fewer of these
      SCOPED_TRACE("cut at " + crash);
      const std::vector<int> shown = world.restartUninstaller();
      EXPECT_TRUE(shown.empty() || shown == std::vector<int>{IDD_REMOVAL_FINISHED});
      EXPECT_TRUE(world.allGone());
      EXPECT_FALSE(exists(world.host_, kJournal));
    }
  }
}

// A journal's records read back: a title marked done stays done whatever follows it, and a
// list without its last record counts as not complete.
TEST(RemovalJournalRecords, ATitleDoneStaysDoneAndAListCutOffIsNotComplete) {
  platform::host::HostPlatform host;
  remover_test::setSystemFolders(host);
  host.files.makeDirectories(u"C:\\ProgramData\\Hoshikage");
  const struct {
    std::string records;
    bool complete;
    std::vector<bool> done;
  } cases[] = {
      {"T\ta\nD\tD:\\a\nT\tb\nB\nX\ta\nX\tb\n", true, {true, true}},
      {"T\ta\nT\tb\nB\nX\tb\nX\ta\nX\tb\n", true, {true, true}},
      {"T\ta\nT\tb\nB\nX\ta\n", true, {true, false}},
      {"T\ta\nT\tb\nB", false, {false, false}},  // its last line cut off as it was written
      {"T\ta\nT\tb\n", false, {false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    remover_test::writeFile(host, kJournal, c.records);
    RemovalJournal::Contents contents;
    ASSERT_TRUE(RemovalJournal::read(&contents));
    EXPECT_EQ(contents.listComplete, c.complete);
    ASSERT_EQ(contents.titles.size(), c.done.size());
    for (size_t i = 0; i < c.done.size(); ++i) EXPECT_EQ(contents.titles[i].done, c.done[i]) << i;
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
