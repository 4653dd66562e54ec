/*
 * Prepares what an InstallRun needs and lets it run with a host that declines every question. Both
 * entry points go the same way: settle the titles, find the source and the system's folders, then
 * pass the list to run() or repair() and return its code unchanged. A step that fails ends the
 * call before an InstallRun exists. The helpers findNamedTitles and findSettings log the outcome
 * before they return false, so their callers must not log it again.
 */
#include "placer/unattended_install.h"

#include <vector>

#include "core/run_log.h"
#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "placer/data_source.h"
#include "placer/install_run.h"
#include "placer/texts.h"
#include "placer/title_check.h"
#include "platform/services.h"

namespace {

// Nobody to ask: every question gets "no", so nothing is overwritten or forced.
class UnattendedHost : public InstallRunHost {
 public:
  bool useExistingDirectory(const DualString&) override { return false; }
  bool installDespiteLowSpace(const DualString&) override { return false; }
  bool lookForVolumeAgain(const DualString&) override { return false; }
  void tell(int) override {}
  void tellPathTooLong(const DualString&) override {}
  void showStatus(const DualString&) override {}
  void showOverall(int, const DualString&) override {}
  void showFile(int32_t, int32_t) override {}
  void pumpMessages() override {}
  void stopNoLongerPossible() override {}
};

AppInfo* titleWithId(const DualString& id) {
  for (AppInfo* title : titleCatalogue()) {
    if (title->recordId() == id) return title;
  }
  return nullptr;
}

// The titles /titles names, in its order. False (logged, with the outcome) when an id is no
// title's.
bool findNamedTitles(const RunSwitches& switches, RunLog& log, std::vector<const AppInfo*>* out) {
  // With no ids the list stays empty and the answer is true. An id given twice puts its title in
  // twice, which does no harm because installUnattended only tests for membership.
  for (const DualString& id : switches.titles) {
    const AppInfo* title = titleWithId(id);
    if (title == nullptr) {
      log.line(DualString(u""), "check titles", id, u"no title has this id");
      log.outcome(ExitCode::kRefused);
      return false;
    }
    out->push_back(title);
  }
  return true;
}

// The source and the system's folders, as the window finds them but without asking. False
// (logged, with the outcome) when no source is there.
bool findSettings(bool sourceGiven, const DualString& firstArgument,
                  const std::vector<const AppInfo*>& titles, RunLog& log, InstallSettings* out) {
  InstallSettings& settings = *out;
  if (!findUnattendedSource(sourceGiven, firstArgument, titles, &settings.sourceRoot, log)) {
    log.outcome(ExitCode::kNoSourceData);
    return false;
  }
  // The names are joined as they are, with no separator put between.
  settings.sourceRemoverPath = settings.sourceRoot + placer_texts::kRemoverFile;
  settings.sourcePlacerPath = settings.sourceRoot + placer_texts::kPlacerFile;
  platform::shell().initializeCom();
  settings.commonProgramsPath =
      platform::shell().specialFolder(platform::SpecialFolder::CommonPrograms);
  settings.programFilesPath = platform::shell().specialFolder(platform::SpecialFolder::ProgramFiles);
  const DualString expanded = platform::shell().expandEnvironment(placer_texts::kProgramW6432);
  // An empty expansion leaves the field at its initial value.
  if (!expanded.isEmpty()) settings.programW6432Path = expanded;
  return true;
}

}  // namespace

ExitCode installUnattended(const DualString& firstArgument, const RunSwitches& switches,
                           RunLog& log) {
  // The titles asked for, with what they build on, in catalogue order, as the window's ticks.
  std::vector<const AppInfo*> wanted;
  if (!findNamedTitles(switches, log, &wanted)) return ExitCode::kRefused;
  // The count is taken before the loop, so titles added here are not visited themselves: with B
  // named and built on A, {B} becomes {B, A} and the loop ends. An index is used because push_back
  // may move the elements.
  for (size_t i = 0, named = wanted.size(); i < named; ++i) {
    if (wanted[i]->prerequisite() != nullptr) wanted.push_back(wanted[i]->prerequisite());
  }
  PtrList<AppInfo> titles(PtrList<AppInfo>::Referencing);
  uint64_t requiredBytes = 0;
  // Walking the catalogue instead of the wanted list sets the order and drops duplicates: {B, A,
  // A} comes out as A, B when the catalogue has A first.
  for (AppInfo* title : titleCatalogue()) {
    bool chosen = switches.allTitles;
    for (const AppInfo* one : wanted) chosen = chosen || one == title;
    if (!chosen) continue;
    // Titles already done drop out before their size is counted, so requiredBytes covers just what
    // is handed to the run. A list left empty is handed over too.
    if (isTitleDone(*title)) {
      log.line(title->shortName(), "skip", DualString(u""), u"already installed");
      continue;
    }
    titles.append(title);
    requiredBytes += title->installSize();
  }

  InstallSettings settings;
  if (!findSettings(true, firstArgument, {}, log, &settings)) return ExitCode::kNoSourceData;
  bool changed = false;
  const DualString dir = switches.dir.isEmpty() ? withProductFolderPath(u"C:\\")
                                                : installTargetOf(switches.dir, &changed);
  UnattendedHost host;
  InstallRun run(host, log, settings);
  return run.run(titles, dir, requiredBytes);
}

ExitCode repairUnattended(bool sourceGiven, const DualString& firstArgument,
                          const RunSwitches& switches, RunLog& log) {
  std::vector<AppInfo*> installed;
  if (!title_check::installedTitlesNamed(switches, log, &installed)) {
    log.outcome(ExitCode::kRefused);
    return ExitCode::kRefused;
  }
  InstallSettings settings;
  // The braces copy the pointers through iterators, since a vector of AppInfo* does not convert to
  // one of const AppInfo*.
  if (!findSettings(sourceGiven, firstArgument, {installed.begin(), installed.end()}, log,
                    &settings)) {
    return ExitCode::kNoSourceData;
  }
  PtrList<AppInfo> titles(PtrList<AppInfo>::Referencing);
  for (AppInfo* title : installed) titles.append(title);
  UnattendedHost host;
  InstallRun run(host, log, settings);
  return run.repair(titles);
}
