/*
 * Compares installed titles with the source's archives and turns the findings into log lines and
 * one exit code. For each title the loop first looks for its data volume, then has
 * title_check::check make a report and logs what that holds. Faults in a title let the loop go on,
 * while a missing volume or an unusable archive ends the run at once. COM is initialized before
 * the first check, which needs it for the shortcuts.
 */
#include "placer/unattended_verify.h"

#include <string>
#include <vector>

#include "core/data_volumes.h"
#include "core/run_log.h"
#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "placer/data_source.h"
#include "placer/title_check.h"
#include "platform/services.h"

namespace {

// Each return of verifyUnattended goes through here, which keeps the logged outcome and the exit
// code the same.
ExitCode finish(RunLog& log, ExitCode code) {
  log.outcome(code);
  return code;
}

// For 12 files, 3400 bytes and 2 faults this gives "12 files read, 3400 bytes; 2 faults"; no
// faults reads "whole", and one takes the singular.
DualString countText(int files, uint64_t bytes, size_t faults) {
  const std::string found = faults == 0   ? std::string("whole")
                            : faults == 1 ? std::string("1 fault")
                                          : std::to_string(faults) + " faults";
  const std::string text =
      std::to_string(files) + " files read, " + std::to_string(bytes) + " bytes; " + found;
  return DualString::fromUtf8(text.c_str());
}

}  // namespace

ExitCode verifyUnattended(bool sourceGiven, const DualString& firstArgument,
                          const RunSwitches& switches, RunLog& log) {
  std::vector<AppInfo*> installed;
  if (!title_check::installedTitlesNamed(switches, log, &installed)) {
    return finish(log, ExitCode::kRefused);
  }
  title_check::Sources sources;
  if (!findUnattendedSource(sourceGiven, firstArgument, {installed.begin(), installed.end()},
                            &sources.sourceRoot, log)) {
    return finish(log, ExitCode::kNoSourceData);
  }
  // The shortcuts are read through the shell's link object.
  platform::shell().initializeCom();
  sources.commonProgramsPath =
      platform::shell().specialFolder(platform::SpecialFolder::CommonPrograms);

  bool faultsFound = false;
  for (const AppInfo* title : installed) {
    const DualString name = title->shortName();
    const DataVolume* volume = dataVolumeOf(*title);
    if (volume == nullptr) {
      log.line(name, "data volume", title->archiveName(), u"no data volume holds the archive");
      return finish(log, ExitCode::kNoSourceData);
    }
    const DualString marker = DualString::fromUtf8(volume->markerFile);
    // Tested before the archive is touched, so that an absent disc is logged as such and not as an
    // unreadable archive.
    if (!volumeMarkerPresent(sources.sourceRoot, marker,
                             DualString::fromUtf8(volume->markerText))) {
      log.line(name, "data volume", sources.sourceRoot + marker, u"the volume is not there");
      return finish(log, ExitCode::kNoSourceData);
    }
    // Every title of the catalogue is an AppBase: the settings' templates live there.
    const auto& record = static_cast<const AppBase&>(*title);
    const title_check::TitleReport report = title_check::check(record, sources);
    // Inside the switch, continue moves on to the next title and skips the "checked" line, while
    // break only leaves the switch.
    switch (report.outcome) {
      case title_check::Outcome::kFolderUnknown:
        log.line(name, "fault", DualString(u""), u"no record says where the title is installed");
        faultsFound = true;
        continue;
      case title_check::Outcome::kSourceUnreadable:
        log.line(name, "source", report.archivePath,
                 u"the archive or the source's uninstaller or installer cannot be read");
        // This code replaces kFaultsFound: if an earlier title had three faults, they stay in the
        // log but the exit code is kTitleFailed.
        return finish(log, ExitCode::kTitleFailed);
      case title_check::Outcome::kArchiveDamaged:
        log.line(name, "source", report.archivePath,
                 u"archive damaged: no member, or a name the install refuses");
        return finish(log, ExitCode::kTitleFailed);
      case title_check::Outcome::kChecked:
        break;
    }
    for (const title_check::Fault& fault : report.faults) {
      log.line(name, "fault", title_check::placeText(fault), title_check::describe(fault));
    }
    log.line(name, "checked", report.titleDir,
             countText(report.filesRead, report.bytesRead, report.faults.size()));
    faultsFound = faultsFound || !report.faults.empty();
  }
  return finish(log, faultsFound ? ExitCode::kFaultsFound : ExitCode::kWhole);
}
