// The install run: the titles one after another into the target directory. The first failure
// or refusal ends the run; titles finished before it stay installed.
#include "placer/install_run.h"

#include <string>

#include "core/paths.h"
#include "core/run_log.h"
#include "core/title_record.h"
#include "placer/format_text.h"
#include "placer/resource.h"
#include "placer/texts.h"
#include "placer/verified_writer.h"
#include "platform/services.h"

namespace {

int countOf(const DualString& text, char16_t unit) {
  int count = 0;
  for (int i = 0; i < text.length(); ++i) count += text.wide()[i] == unit ? 1 : 0;
  return count;
}

bool endsWith(const DualString& text, char16_t unit) {
  return text.length() > 0 && text.wide()[text.length() - 1] == unit;
}

// The log's name of a message dialog.
const char* messageName(int templateId) {
  switch (templateId) {
    case IDD_COPY_FAILED: return "copy failed";
    case IDD_LOW_SPACE: return "not enough space";
    case IDD_INSTALL_DONE: return "install finished";
    case IDD_MAKE_DIRECTORY_FAILED: return "folder cannot be made";
    case IDD_INSERT_DISC: return "insert the disc";
    case IDD_INSTALL_STOPPED: return "install stopped";
    case IDD_REGISTRY_FAILED: return "registration failed";
    case IDD_BAD_TARGET: return "folder refused";
    case IDD_DIRECTORY_EXISTS: return "folder exists";
    case IDD_WRITE_FAILED: return "write failed";
    case IDD_READ_FAILED: return "read failed";
    case IDD_VERIFY_FAILED: return "verification failed";
    case IDD_SOURCE_DAMAGED: return "source damaged";
    case IDD_PROGRAM_FILES_REFUSED: return "Program Files refused";
    case IDD_PATH_TOO_LONG: return "path too long";
    case IDD_REPAIR_DONE: return "repair finished";
    case IDD_TITLES_WHOLE: return "titles whole";
    case IDD_REPAIR_FAILED: return "repair failed";
    case IDD_PROGRAM_REFUSED: return "program refused";
    default: return "message";
  }
}

}  // namespace

DualString withProductFolderPath(const DualString& folder) {
  DualString result(u"");
  if (!folder.isEmpty()) {
    result = folder;
    result.slashesToBackslashes();
    if (result.findLast(u"\\") != result.length() - 1) result.appendChar(u'\\');
    result.append(placer_texts::kProductFolder);
  }
  return result;
}

DualString installTargetOf(const DualString& typed, bool* changed) {
  DualString dir = typed.trimmed();
  // A bare name or drive root gets the product folder; D:\Games stays as typed.
  const int backslashes = countOf(dir, u'\\');
  *changed = backslashes == 0 || (backslashes == 1 && endsWith(dir, u'\\'));
  return *changed ? withProductFolderPath(dir) : dir;
}

InstallRun::InstallRun(InstallRunHost& runHost, RunLog& runLog, const InstallSettings& runSettings)
    : host(runHost), log(runLog), settings(runSettings) {}

InstallRun::~InstallRun() = default;

uint32_t InstallRun::verifyBufferSize() const { return writer ? writer->bufferBytes() : 0; }

void InstallRun::tell(int templateId) {
  decidedOutcome = outcomeOf(templateId);
  host.outcomeDecided();
  log.message(titleName, templateId, messageName(templateId), "told");
  if (templateId == IDD_PATH_TOO_LONG) {
    host.tellPathTooLong(lastFailure.path());
  } else {
    host.tell(templateId);
  }
}

namespace {

// One set of a title's settings counts as installed when it is registered and listed, or
// registered by other means: registered but not listed, unless the folder it names holds the
// pack's uninstaller, which the pack copies before it registers (then the pack was cut off in
// between).
bool settingsDone(bool registered, bool listed, const DualString& program) {
  if (!registered) return false;  // also when listed: cut off before its settings
  if (listed) return true;
  const int slash = program.findLast(u"\\");
  return slash < 0 || platform::files().attributes(program.left(slash + 1) +
                                                   placer_texts::kRemoverFile) ==
                          platform::file_attribute::kInvalid;
}

// This account's copy of a removed title's settings, which its next sign-in takes away.
bool isLeftFromARemoval(const AppInfo& title) {
  const auto* base = dynamic_cast<const AppBase*>(&title);
  return base != nullptr && base->settingsPerAccount() &&
         base->machineRecord().state == AppBase::MachineRecord::State::kRemoved &&
         base->programPath() == base->machineProgramPath();
}

}  // namespace

bool isTitleDone(const AppInfo& title) {
  // Installed on the machine, whatever this account's hive holds; and, as before, a title this
  // account has (by other means, or from an install that kept no machine record) is not
  // installed over.
  if (settingsDone(title.isRegisteredOnMachine(), title.isInstalledOnMachine(),
                   title.machineProgramPath())) {
    return true;
  }
  return !isLeftFromARemoval(title) &&
         settingsDone(title.isRegistered(), title.isInstalled(), title.programPath());
}

ExitCode InstallRun::finish(ExitCode code) {
  log.outcome(code);
  return code;
}

ExitCode InstallRun::run(const PtrList<AppInfo>& titles, const DualString& dir,
                         uint64_t neededBytes) {
  requiredBytes = neededBytes;
  titleName = DualString(u"");
  DualString names(u"");
  for (const AppInfo* title : titles) {
    if (!names.isEmpty()) names.append(DualString(u","));
    names.append(title->recordId());
  }
  log.line(titleName, "install", dir, DualString(u"titles ") + names);
  log.line(titleName, "source", settings.sourceRoot);
  if (titles.count() == 0) return finish(ExitCode::kSuccess);
  if (const int refusal = checkSourcePrograms(true)) {
    tell(refusal);
    return finish(outcomeOf(refusal));
  }

  if (isUnderProgramFiles(dir)) {
    for (const AppInfo* title : titles) {
      if (!title->allowsProgramFiles()) {
        log.line(title->shortName(), "check folder", dir, u"Program Files refused");
        tell(IDD_PROGRAM_FILES_REFUSED);
        return finish(ExitCode::kRefused);
      }
    }
  }

  const int total = titles.count();
  for (int n = 1; n <= total; ++n) {
    AppInfo& title = *titles.at(n - 1);
    messageTold = false;
    const int message = installTitle(title, n, total, dir);
    currentTitle = nullptr;  // done, or rolled back
    if (message == 0) continue;
    if (!messageTold) tell(message);
    titleName = DualString(u"");
    return finish(outcomeOf(message));
  }
  titleName = DualString(u"");
  tell(IDD_INSTALL_DONE);
  return finish(ExitCode::kSuccess);
}

ExitCode InstallRun::outcomeOf(int templateId) const {
  if (templateId == IDD_PROGRAM_REFUSED) return ExitCode::kProgramRefused;
  if (repairing) {
    switch (templateId) {
      case IDD_REPAIR_DONE:
        return ExitCode::kRepaired;
      case IDD_TITLES_WHOLE:
        return ExitCode::kWhole;
      default:
        if (volumeMissing) return ExitCode::kNoSourceData;
        return stopRequested ? ExitCode::kStopped : ExitCode::kRepairFailed;
    }
  }
  switch (templateId) {
    case IDD_INSTALL_DONE:
      return ExitCode::kSuccess;
    case IDD_PROGRAM_FILES_REFUSED:
    case IDD_BAD_TARGET:
    case IDD_DIRECTORY_EXISTS:
    case IDD_LOW_SPACE:
    case IDD_PATH_TOO_LONG:
      return ExitCode::kRefused;
    case IDD_INSTALL_STOPPED:
      return volumeMissing ? ExitCode::kNoSourceData : ExitCode::kStopped;
    default:
      return ExitCode::kTitleFailed;
  }
}

int InstallRun::installTitle(AppInfo& title, int n, int total, const DualString& dir) {
  titleName = title.shortName();
  host.showStatus(formatText(placer_texts::kInstallingFormat,
                             {title.shortName(), DualString::formatInt(n, false),
                              DualString::formatInt(total, false)}));
  titleDir = title.subPath(dir).regexReplace(u"/", u"\\");
  // C:Games is meant as C:\Games.
  if (titleDir.length() > 2 && titleDir.wide()[1] == u':' && titleDir.wide()[2] != u'\\') {
    titleDir = titleDir.left(2) + DualString(u"\\") + titleDir.mid(2);
  }
  log.line(titleName, "title", titleDir);
  const int slashes = countOf(titleDir, u'\\');
  if (slashes == 0) return IDD_BAD_TARGET;
  if (endsWith(titleDir, u'\\')) {
    if (slashes == 1) return IDD_BAD_TARGET;
    titleDir = titleDir.left(titleDir.length() - 1);
  }
  // A target without a drive letter (\G, or an empty box: the root of the current drive)
  // lies on the current drive: it is named with that drive's letter, as the next start's undo
  // trusts only such a path. One that still is no plain full path (a network path, "..", a
  // name ending in a dot) is refused: a cut-off install there could not be undone.
  if (titleDir.length() > 1 && titleDir.wide()[0] == u'\\' && titleDir.wide()[1] != u'\\') {
    const DualString root = platform::files().resolvedPath(u"\\");
    if (root.length() >= 2 && root.wide()[1] == u':') titleDir = root.left(2) + titleDir;
  }
  titleDir = normalizePath(titleDir);
  if (!isCleanFullPath(titleDir)) {
    failedCheck("check folder", titleDir, "not a plain full path on a drive");
    return IDD_BAD_TARGET;
  }
  if (leadsUnderProgramFiles(titleDir) && !title.allowsProgramFiles()) return IDD_BAD_TARGET;
  // The folder itself a link: refused before the question whether to use it.
  const uint32_t found = platform::files().attributes(titleDir);
  if (found != platform::file_attribute::kInvalid &&
      (found & platform::file_attribute::kReparsePoint) != 0) {
    failedCheck("check folder", titleDir, "a link: not followed");
    return IDD_BAD_TARGET;
  }
  if (platform::files().isDirectory(titleDir)) {
    const bool useIt = host.useExistingDirectory(titleDir);
    log.message(titleName, IDD_DIRECTORY_EXISTS, messageName(IDD_DIRECTORY_EXISTS),
                useIt ? "install into it" : "no");
    messageTold = !useIt;  // the question was the message
    if (!useIt) return IDD_DIRECTORY_EXISTS;
  }
  // Before the first change: the journal that lets the next start undo this title.
  if (!journal.begin(title, titleDir)) {
    failedCheck("journal", InstallJournal::location(), "the install journal cannot be written");
    return IDD_WRITE_FAILED;
  }
  currentTitle = &title;
  createdDirs.clear();
  createdFiles.clear();
  setAsideAs.clear();
  lastFailure = platform::FileResult();
  if (!makeDirectory(titleDir)) {
    journal.end();
    // Folders made on the way stay.
    return linkOnTheWay ? IDD_BAD_TARGET : IDD_MAKE_DIRECTORY_FAILED;
  }
  if (!hasFreeSpace()) {
    const bool goOn = host.installDespiteLowSpace(titleDir);
    log.message(titleName, IDD_LOW_SPACE, messageName(IDD_LOW_SPACE),
                goOn ? "install all the same" : "no");
    if (!goOn) {
      messageTold = true;
      InstallUndo undo = undoOf(title);
      rollbackDirectories(undo);
      journal.end();
      return IDD_LOW_SPACE;
    }
  }
  stopRequested = false;
  errorDialogId = IDD_COPY_FAILED;
  if (!copyTitleFiles(title)) {
    host.stopNoLongerPossible();
    if (stopRequested) log.line(titleName, "stop", titleDir, u"asked by the user");
    rollBack(title);
    return stopRequested ? IDD_INSTALL_STOPPED : errorDialogId;
  }
  if (!registerTitle(title)) {
    // The message comes before the rollback here, as it always has.
    tell(IDD_REGISTRY_FAILED);
    messageTold = true;
    host.stopNoLongerPossible();
    rollBack(title);
    return IDD_REGISTRY_FAILED;
  }
  // Installed, and durable: from this record on, a cut-off run keeps the title, and only the
  // older files set aside for it are left to delete.
  if (!journal.recordInstalled()) {
    failedCheck("journal", InstallJournal::location(), "the install journal cannot be written");
    host.stopNoLongerPossible();
    rollBack(title);
    return IDD_WRITE_FAILED;
  }
  currentTitle = nullptr;
  endInstalledTitle(title);
  // A journal left behind only finishes the title at the next start.
  if (!journal.end()) {
    failedCheck("journal", InstallJournal::location(), "the install journal cannot be deleted");
  }
  log.line(titleName, "installed", titleDir);
  resetProgress();
  requiredBytes -= title.installSize();
  return 0;
}

ExitCode InstallRun::rollBackForSessionEnd() {
  stopRequested = true;
  // With the closing message showing, the run has ended as it says; only a failed
  // registration's rollback may be left to do.
  if (!decidedOutcome) log.line(titleName, "stop", titleDir, u"the session ended");
  if (currentTitle != nullptr) {
    AppInfo& title = *currentTitle;
    currentTitle = nullptr;
    // The file being written cannot be deleted while it is open, nor closed while a block of
    // it is on its way to the disk.
    if (writer) writer->abandon();
    targetFile.reset();
    host.stopNoLongerPossible();
    rollBack(title);
  }
  titleName = DualString(u"");
  return finish(decidedOutcome.value_or(ExitCode::kStopped));
}

bool InstallRun::leadsUnderProgramFiles(const DualString& path) const {
  // Where the path leads (links, short names), as far as it exists, as well as its text.
  return isUnderProgramFiles(path) || isUnderProgramFiles(platform::files().resolvedPath(path));
}

bool InstallRun::isUnderProgramFiles(const DualString& path) const {
  const DualString upper = path.toUpperAscii();
  const DualString programFiles = settings.programFilesPath.toUpperAscii();
  const DualString program6432 = settings.programW6432Path.toUpperAscii();
  // A plain prefix test: C:\Program Files (x86)\X counts as under C:\Program Files.
  if (!programFiles.isEmpty() && upper.left(programFiles.length()) == programFiles) return true;
  return !program6432.isEmpty() && upper.left(program6432.length()) == program6432;
}

bool InstallRun::makeDirectory(const DualString& path) {
  linkOnTheWay = false;
  const int firstSlash = path.find(u"\\");
  // A bare name: nothing to make here; a later step fails on it if need be.
  if (firstSlash < 0) return true;
  // From the drive's root down, each folder opened (or made) through the one above it and
  // held meanwhile: a link on the way is never followed, and no folder can be exchanged for
  // one between the look and the next step.
  std::unique_ptr<platform::OpenFolder> folder;
  platform::FileResult result = platform::files().openFolder(path.left(firstSlash + 1), &folder);
  DualString at = path.left(firstSlash);
  PtrList<DualString> parts;
  path.mid(firstSlash + 1).split(parts, DualString(u"\\"));
  for (const DualString* part : parts) {
    if (!result) break;
    if (part->isEmpty()) continue;
    bool parentMadeByRun = false;
    for (const DualString* made : createdDirs) parentMadeByRun = parentMadeByRun || *made == at;
    at = at + DualString(u"\\") + *part;
    std::unique_ptr<platform::OpenFolder> next;
    result = folder->openFolder(*part, &next);
    if (!result && (result.code() == platform::os_error::kFileNotFound ||
                    result.code() == platform::os_error::kPathNotFound)) {
      if (!journal.recordFolder(at)) {
        failedCheck("journal", InstallJournal::location(), "the install journal cannot be written");
        return false;
      }
      result = createFolder(*folder, *part, at, parentMadeByRun, &next);
    }
    folder = std::move(next);
  }
  if (result) return true;
  if (result.code() == platform::os_error::kStoppedOnLink) {
    linkOnTheWay = true;
    failedCheck("check folder", result.path(), "a link on the way: not followed");
  } else {
    failedCall(result);
  }
  return false;
}

platform::FileResult InstallRun::openHolderInTitle(const DualString& relative,
                                                   std::unique_ptr<platform::OpenFolder>* holder,
                                                   DualString* name) {
  const int firstSlash = titleDir.find(u"\\");
  if (firstSlash < 0) return platform::openHolderBelow(titleDir, relative, holder, name);
  return platform::openHolderBelow(titleDir.left(firstSlash + 1),
                                   titleDir.mid(firstSlash + 1) + DualString(u"\\") + relative,
                                   holder, name);
}

platform::FileResult InstallRun::createFolder(platform::OpenFolder& parent, const DualString& name,
                                              const DualString& path, bool parentMadeByRun,
                                              std::unique_ptr<platform::OpenFolder>* made) {
  // The first folder the run makes outside Program Files has the protection Program Files has
  // from its creating call on, so that no other account can change what an administrator
  // later runs from it; what the run makes below inherits it. (A drive without access
  // rights, FAT, keeps none, and the install goes on there.)
  const platform::FileResult result =
      parent.createFolder(name, !parentMadeByRun && !leadsUnderProgramFiles(path), made);
  if (result) {
    createdDirs.append(new DualString(path));
    log.line(titleName, "folder", path);
  }
  return result;
}

bool InstallRun::hasFreeSpace() {
  if (titleDir.length() < 2 || titleDir.wide()[1] != u':') {
    log.line(titleName, "free space", titleDir, u"no drive letter: counted as full");
    return false;
  }
  uint64_t available = 0;
  // A drive that cannot tell counts as full.
  const platform::FileResult asked =
      platform::files().freeSpace(titleDir.left(2) + DualString(u"\\"), &available);
  if (!asked) log.failure(titleName, asked);
  if (available >= requiredBytes) return true;
  log.line(titleName, "free space", titleDir,
           DualString::fromUtf8((std::to_string(available) + " bytes free, " +
                                 std::to_string(requiredBytes) + " needed")
                                    .c_str()));
  return false;
}

void InstallRun::failedCall(const platform::FileResult& failure) {
  lastFailure = failure;
  log.failure(titleName, failure);
}

void InstallRun::failedCheck(const char* step, const DualString& path, const char* reason) {
  log.line(titleName, step, path, DualString::fromUtf8(reason));
}
