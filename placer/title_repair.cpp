// The repair of installed titles: each title checked against its archive, and only what the
// check found missing or different made again, by the install's own steps (the verified write
// of a member extracted alone, the uninstaller copies, the shortcuts, the registry values). The
// files and folders it makes are journalled as an install's are, and whatever stood in their
// place is set aside beside itself until the title is whole: a repair that fails or is cut off
// ends with the title's files as they were before it began. No registration record is
// journalled: an undo must never unregister a title that was installed before the repair.
#include <string>
#include <vector>

#include "archive/zip_file_extractor.h"
#include "core/installed_packages.h"
#include "core/pack_folder.h"
#include "core/paths.h"
#include "core/registry_values.h"
#include "core/run_log.h"
#include "core/title_record.h"
#include "core/uninstall_entry.h"
#include "placer/format_text.h"
#include "placer/install_run.h"
#include "placer/member_names.h"
#include "placer/resource.h"
#include "placer/start_menu.h"
#include "placer/texts.h"
#include "placer/verified_writer.h"
#include "platform/services.h"

namespace {

using title_check::Cause;
using title_check::Fault;
using title_check::Place;

bool sameText(const DualString& a, const DualString& b) {
  return a.toUpperAscii() == b.toUpperAscii();
}

// The title's folder as a record under HKLM names it: the uninstall entry's, else the settings'
// when they live there. Never one that only a setting under HKCU names: any user may change it.
DualString trustedFolder(const AppBase& title) {
  const DualString recorded = uninstall_entry::titleDirectory(title);
  if (!recorded.isEmpty()) return recorded;
  if (title.registryRoot() != platform::RegistryRoot::LocalMachine) return DualString(u"");
  return title_check::recordedFolder(title);
}

}  // namespace

ExitCode InstallRun::repair(const PtrList<AppInfo>& titles) {
  repairing = true;
  titleName = DualString(u"");
  DualString names(u"");
  for (const AppInfo* title : titles) {
    if (!names.isEmpty()) names.append(DualString(u","));
    names.append(title->recordId());
  }
  log.line(titleName, "repair", DualString(u""), DualString(u"titles ") + names);
  log.line(titleName, "source", settings.sourceRoot);
  if (const int refusal = titles.count() > 0 ? checkSourcePrograms(false) : 0) {
    tell(refusal);
    return finish(outcomeOf(refusal));
  }
  bool mended = false;
  const int total = titles.count();
  for (int n = 1; n <= total; ++n) {
    // Every title of the catalogue is an AppBase: the settings' templates live there.
    auto& title = static_cast<AppBase&>(*titles.at(n - 1));
    messageTold = false;
    const int message = repairTitle(title, n, total, &mended);
    currentTitle = nullptr;  // whole, repaired or put back
    if (message == 0) continue;
    if (!messageTold) tell(message);
    titleName = DualString(u"");
    return finish(outcomeOf(message));
  }
  titleName = DualString(u"");
  const int message = mended ? IDD_REPAIR_DONE : IDD_TITLES_WHOLE;
  tell(message);
  return finish(outcomeOf(message));
}

int InstallRun::repairTitle(AppBase& title, int n, int total, bool* mended) {
  titleName = title.shortName();
  host.showStatus(formatText(placer_texts::kRepairingFormat,
                             {title.shortName(), DualString::formatInt(n, false),
                              DualString::formatInt(total, false)}));
  titleDir = trustedFolder(title);
  log.line(titleName, "title", titleDir);
  // The folder must be one the next start's undo accepts: a plain full path ending in the
  // title's id, as the install names it. A repair cut off elsewhere could not be put back.
  const int slash = titleDir.findLast(u"\\");
  if (titleDir.isEmpty() || !isCleanFullPath(titleDir) || slash < 0 ||
      !sameText(titleDir.mid(slash + 1), title.recordId())) {
    failedCheck("check folder", titleDir,
                titleDir.isEmpty() ? "no record under HKLM names the title's folder"
                                   : "not the title's own folder as the install names it");
    return IDD_REPAIR_FAILED;
  }
  stopRequested = false;
  errorDialogId = IDD_REPAIR_FAILED;
  if (!titleVolumePresent(title)) return IDD_REPAIR_FAILED;
  const title_check::TitleReport report =
      title_check::check(title, {settings.sourceRoot, settings.commonProgramsPath});
  switch (report.outcome) {
    case title_check::Outcome::kChecked:
      break;
    case title_check::Outcome::kFolderUnknown:
      failedCheck("check folder", titleDir, "no record says where the title is installed");
      return IDD_REPAIR_FAILED;
    case title_check::Outcome::kSourceUnreadable:
      failedCheck("source", report.archivePath,
                  "the archive or the source's uninstaller cannot be read");
      return IDD_REPAIR_FAILED;
    case title_check::Outcome::kArchiveDamaged:
      failedCheck("source", report.archivePath,
                  "archive damaged: no member, or a name the install refuses");
      return IDD_REPAIR_FAILED;
  }
  if (!sameText(report.titleDir, titleDir)) {
    failedCheck("check folder", report.titleDir, "not the folder the records under HKLM name");
    return IDD_REPAIR_FAILED;
  }
  for (const Fault& fault : report.faults) {
    log.line(titleName, "fault", title_check::placeText(fault), title_check::describe(fault));
  }
  if (report.faults.empty()) {
    log.line(titleName, "checked", titleDir, u"whole");
    return 0;
  }

  // Before the first change: the journal that lets the next start put the files back.
  if (!journal.begin(title, titleDir, InstallJournal::Run::kRepair)) {
    failedCheck("journal", InstallJournal::location(), "the install journal cannot be written");
    return IDD_REPAIR_FAILED;
  }
  currentTitle = &title;
  createdDirs.clear();
  createdFiles.clear();
  setAsideAs.clear();
  lastFailure = platform::FileResult();
  if (!mendFiles(title, report.faults, report.archivePath) ||
      !mendRegistration(title, report.faults)) {
    host.stopNoLongerPossible();
    if (stopRequested) log.line(titleName, "stop", titleDir, u"asked by the user");
    rollBack(title);
    log.line(titleName, "repair failed", titleDir, u"the title's files are as they were");
    return IDD_REPAIR_FAILED;
  }
  // Whole, and durable: from this record on, a cut-off run keeps the repair, and only the
  // files set aside for it are left to delete.
  if (!journal.recordInstalled()) {
    failedCheck("journal", InstallJournal::location(), "the install journal cannot be written");
    host.stopNoLongerPossible();
    rollBack(title);
    return IDD_REPAIR_FAILED;
  }
  currentTitle = nullptr;
  endInstalledTitle(title);
  if (!journal.end()) {
    failedCheck("journal", InstallJournal::location(), "the install journal cannot be deleted");
  }
  log.line(titleName, "repaired", titleDir,
           DualString::fromUtf8((std::to_string(report.faults.size()) +
                                 (report.faults.size() == 1 ? " fault mended" : " faults mended"))
                                    .c_str()));
  resetProgress();
  *mended = true;
  return 0;
}

bool InstallRun::mendFiles(AppBase& title, const std::vector<Fault>& faults,
                           const DualString& archivePath) {
  targetFile.reset();
  resetProgress();
  exlib::ZipFileExtractor archive(true, platform::files().streamPath(archivePath));
  fileCount = archive.entryCount();
  fileIndex = 0;
  // Names no backup may take (the check refused the archive if one could not be placed).
  memberPaths.clear();
  for (int i = 0; i < fileCount; ++i) {
    DualString name = archive.entry(i)->name.regexReplace(u"/", u"\\");
    if (name.findLast(u"\\") == name.length() - 1) name = name.left(name.length() - 1);
    const DualString member = name.toUpperAscii();
    memberPaths.insert(std::u16string(member.wide(), static_cast<size_t>(member.length())));
  }
  const WriterEnd writerEnd = openWriter();

  installedRemoverPath = titleDir + DualString(u"\\") + placer_texts::kRemoverFile;
  const DualString packCopy = pack_folder::uninstallerCopy(title.recordId());
  uninstallerPath = packCopy.isEmpty() ? installedRemoverPath : packCopy;
  installerPath = packCopy.isEmpty() ? titleDir + DualString(u"\\") + placer_texts::kPlacerFile
                                     : pack_folder::installerCopy(title.recordId());
  bool shortcutFaults = false;
  for (const Fault& fault : faults) {
    if (stopRequested) return false;
    switch (fault.place) {
      case Place::kMember: {
        DualString name = fault.name.regexReplace(u"/", u"\\");
        const bool isFolder = name.findLast(u"\\") == name.length() - 1;
        if (isFolder) name = name.left(name.length() - 1);
        fileIndex = fault.member;
        showOverallProgress(true, !isFolder, name);
        // A folder, a file or a link where the other belongs goes aside as it is: a link is
        // renamed, never followed, and a folder keeps whatever it holds.
        if (fault.cause == Cause::kNotAFile || fault.cause == Cause::kNotAFolder) {
          std::unique_ptr<platform::OpenFolder> holder;
          DualString leaf;
          const platform::FileResult reached =
              platform::openHolderBelow(titleDir, name, &holder, &leaf);
          if (!reached) {
            failedCall(reached);
            return false;
          }
          if (!setAside(*holder, leaf, fault.path, name, true)) return false;
        }
        const int slash = name.findLast(u"\\");
        if (isFolder) {
          if (!makeDirectory(fault.path)) return false;
        } else if ((slash > 0 && !makeDirectory(titleDir + DualString(u"\\") + name.left(slash))) ||
                   !extractEntry(archive, fault.member, name)) {
          return false;
        }
        break;
      }
      case Place::kRemover:
        if (sameText(fault.path, installedRemoverPath)) {
          if (!copyFile(settings.sourceRemoverPath, titleDir, placer_texts::kRemoverFile)) {
            return false;
          }
        } else if (!placeUninstaller(title)) {
          return false;
        }
        break;
      case Place::kInstaller:
        if (!placeInstaller(title)) return false;
        break;
      case Place::kShortcut:
        shortcutFaults = true;
        break;
      default:
        break;
    }
  }
  if (shortcutFaults && !settings.commonProgramsPath.isEmpty()) {
    const TitleStartMenu menu = titleStartMenu(title, settings.commonProgramsPath,
                                               title.programPathIn(titleDir), uninstallerPath);
    if (!makeDirectory(menu.folder)) return false;
    for (const TitleShortcut* shortcut : {&menu.start, &menu.uninstall}) {
      bool faulty = false;
      for (const Fault& fault : faults) {
        faulty = faulty || (fault.place == Place::kShortcut && sameText(fault.path, shortcut->link));
      }
      if (faulty && !createShortcut(shortcut->target, shortcut->arguments, shortcut->link, u"")) {
        return false;
      }
    }
  }
  resetProgress();
  return !stopRequested;
}

bool InstallRun::mendRegistration(AppBase& title, const std::vector<Fault>& faults) {
  const std::vector<RegistryValue> settingValues =
      title.settingValues(titleDir, settings.sourceRoot);
  const uninstall_entry::Details details{titleDir,
                                         uninstallerPath,
                                         title.programPathIn(titleDir),
                                         uninstall_entry::today(),
                                         installerPath,
                                         uninstall_entry::sourceFolderOf(settings.sourceRoot)};
  const std::vector<RegistryValue> entryValues = uninstall_entry::values(title, details);
  const platform::RegistryRoot settingsRoot = title.machineSettingsRoot();
  const DualString settingsKey = title.machineSettingsKey();
  bool written = false;
  for (const Fault& fault : faults) {
    bool ok = true;
    switch (fault.place) {
      case Place::kSetting:
      case Place::kUninstallEntry: {
        const bool setting = fault.place == Place::kSetting;
        for (const RegistryValue& value : setting ? settingValues : entryValues) {
          if (value.name != fault.name) continue;
          ok = setting ? regWriteValue(settingsRoot, settingsKey, value)
                       : regWriteValue(platform::RegistryRoot::LocalMachine,
                                       title.uninstallKeyPath(), value);
        }
        break;
      }
      case Place::kPackList:
        ok = installed_packages::add(title.recordId());
        break;
      default:
        continue;
    }
    if (!ok) {
      failedCheck("register", title_check::placeText(fault), "the value cannot be written");
      return false;
    }
    log.line(titleName, "value", title_check::placeText(fault), u"written again");
    written = true;
  }
  // Durable before the journal lets go of the title.
  return !written || makeRegistrationDurable(title);
}
