#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/tu_prim.h"
#include "archive/zip_file.h"
#include "core/dual_string.h"
#include "core/exit_codes.h"
#include "core/install_journal.h"
#include "core/install_undo.h"
#include "core/ptr_list.h"
#include "placer/title_check.h"
#include "platform/file_system.h"

class AppBase;
class AppInfo;
class RunLog;
class VerifiedWriter;

// What an install run reports and asks while it goes. The window answers with its message
// dialogs and progress bars; the unattended mode with fixed answers and no window.
class InstallRunHost {
 public:
  virtual ~InstallRunHost() = default;

  // --- Questions; true goes on.
  // The title's folder exists already: install into it?
  virtual bool useExistingDirectory(const DualString& titleDir) = 0;
  // The drive may not have room for the titles still to install: install all the same?
  virtual bool installDespiteLowSpace(const DualString& titleDir) = 0;
  // A data volume is not there (`message` names it): look again (true) or give up (false)?
  virtual bool lookForVolumeAgain(const DualString& message) = 0;

  // --- What the user is told: one of the installer's message dialogs (placer.rc).
  virtual void tell(int templateId) = 0;
  // The message for a path longer than the system takes, naming it.
  virtual void tellPathTooLong(const DualString& path) = 0;

  // --- Progress.
  virtual void showStatus(const DualString& text) = 0;
  // The overall bar at `percent` with its text.
  virtual void showOverall(int percent, const DualString& text) = 0;
  // The file bar: `current` of `total` bytes; total 0 empties it.
  virtual void showFile(int32_t current, int32_t total) = 0;
  // Lets the user be heard meanwhile (repaint, the stop button); may call requestStop().
  virtual void pumpMessages() = 0;
  // The title is being rolled back: a stop no longer changes anything.
  virtual void stopNoLongerPossible() = 0;
  // The run's outcome is settled: its closing message is about to show, and only that (after
  // a failed registration, with the rollback after it) is left. A log-off need no longer wait.
  virtual void outcomeDecided() {}
};

// Where a run takes its data from and what it needs to know about the system.
struct InstallSettings {
  DualString sourceRoot;          // prefix of every source path ("E:" on a disc)
  DualString sourceRemoverPath;   // sourceRoot + "remover.exe"
  DualString programFilesPath;    // Program Files as the shell reports it to this program
  DualString programW6432Path;    // "%ProgramW6432%" expanded (64-bit Program Files)
  DualString commonProgramsPath;  // all-users Start-menu Programs; empty when unknown
  DualString sourcePlacerPath;    // sourceRoot + "placer.exe"
};

// The install run: the titles one after another into the target directory, each copied with
// write-through and read-back from the disk, registered, and rolled back when it fails. The
// first failure or refusal ends the run; titles finished before it stay installed. The run is
// the sink the archive reader extracts into.
class InstallRun final : public exlib::ZipFile::FileWriter {
 public:
  // The blocks a file is written through and read back from the disk in: what a durable
  // write and a read of the disk cost beside the bytes is paid once per 4 MiB, and two blocks
  // are little memory (measured with the install bench).
  static constexpr uint32_t kCopyBlockBytes = 4u << 20;

  InstallRun(InstallRunHost& host, RunLog& log, const InstallSettings& settings);
  ~InstallRun();

  // Installs `titles` (catalogue order) below `targetDir`; `requiredBytes` is what they need
  // together. Every outcome is told to the host; returns how the run ended.
  ExitCode run(const PtrList<AppInfo>& titles, const DualString& targetDir,
               uint64_t requiredBytes);

  // Repairs `titles` (catalogue order, each one the pack installed): each is checked against
  // its archive in the source, and what the check found missing or different is made again as
  // the install makes it (members extracted alone, the uninstaller copies, the shortcuts, the
  // registry values); nothing else is written. Only the folder that a record under HKLM names
  // is written into. The files a repair replaces are set aside in the journal first and put
  // back when it fails or is cut off, so that the title is as it was before the repair began;
  // registry values it wrote stay (they are the install's own). The first failure ends the
  // run; titles repaired before it stay repaired. Every outcome is told to the host.
  ExitCode repair(const PtrList<AppInfo>& titles);

  // The user asked to stop: the title being copied is rolled back.
  void requestStop() { stopRequested = true; }
  // The session ends and the process with it as soon as the caller returns: the title being
  // installed is rolled back here and now, from inside whichever step the run was in. The
  // run's outcome is logged and returned: the one its closing message told when that was
  // showing already, else stopped. Nothing of the run may go on afterwards.
  ExitCode rollBackForSessionEnd();
  // Whether the closing message has been told: the outcome is settled.
  bool outcomeDecided() const { return decidedOutcome.has_value(); }

  // Plain prefix test of the upper-cased path against both Program Files folders.
  bool isUnderProgramFiles(const DualString& path) const;
  // The same, or the path leads there once its links and short names are resolved.
  bool leadsUnderProgramFiles(const DualString& path) const;

  // Whether the volume holding the title's archive is there, asked for as checkDataVolume does.
  bool titleVolumePresent(const AppInfo& title);
  // Whether sourceRoot + markerFile begins with markerText. With a label, asks for the volume
  // until it is there or the host gives up (then errorDialogId = 175); without, tests once.
  bool checkDataVolume(const DualString& label, const DualString& markerFile,
                       const DualString& markerText);

  // What the run knows after it ended, for the window and for tests.
  uint64_t remainingBytes() const { return requiredBytes; }
  const platform::FileResult& lastSystemFailure() const { return lastFailure; }
  // The memory held for the blocks of the verified copy (none between titles).
  uint32_t verifyBufferSize() const;
  int32_t failureDialog() const { return errorDialogId; }

 private:
  // One title; the message it ends with, or 0 when it is installed.
  int installTitle(AppInfo& title, int n, int total, const DualString& dir);
  // One title's repair; the message it ends with, or 0 when it is whole (`mended` set when
  // something was made again).
  int repairTitle(AppBase& title, int n, int total, bool* mended);
  // Tells one of the messages that end the run; from here on its outcome is settled.
  void tell(int templateId);
  // The exit code of a run that ends with the message.
  ExitCode outcomeOf(int templateId) const;
  ExitCode finish(ExitCode code);

  // --- Folders and space (install_run.cpp)
  // Creates path and its missing parents, recording each one it made in createdDirs. Every
  // folder on the way is reached through the one above it; a link there is not followed and
  // fails the call with linkOnTheWay set.
  bool makeDirectory(const DualString& path);
  // Makes the folder `name` in `parent` (at `path`) and opens it, protected when it is the
  // first the run makes on its way; records it.
  platform::FileResult createFolder(platform::OpenFolder& parent, const DualString& name,
                                    const DualString& path, bool parentMadeByRun,
                                    std::unique_ptr<platform::OpenFolder>* made);
  // Opens the folder that holds `relative` below titleDir as makeDirectory walks: from the
  // drive's root down, each folder through the one above it, a link on the way never followed.
  // The title's folder may lie in one another account can change, where it could be exchanged
  // for a link after the walk that made it.
  platform::FileResult openHolderInTitle(const DualString& relative,
                                         std::unique_ptr<platform::OpenFolder>* holder,
                                         DualString* name);
  // Whether the drive of titleDir has requiredBytes free for the caller.
  bool hasFreeSpace();

  // --- Copy, extraction and verification (title_copy.cpp)
  // Extracts the title's archive into titleDir and copies the uninstaller beside it.
  bool copyTitleFiles(AppInfo& title);
  // The title's writer, made by openWriter for a copy or a repair of a title: its thread and
  // blocks go with this guard.
  struct WriterEnd {
    std::unique_ptr<VerifiedWriter>& writer;
    ~WriterEnd();
  };
  [[nodiscard]] WriterEnd openWriter();
  // Extracts the archive's entry `index` alone into titleDir + "\" + name through the verified
  // writer, made new where a file that was there is set aside (openTargetFile).
  bool extractEntry(exlib::ZipFile& archive, int index, const DualString& name);
  // Makes the uninstaller copy in the pack's own folder that the title's entry and shortcut
  // start (uninstallerPath).
  bool placeUninstaller(const AppInfo& title);
  // Makes the installer copy beside it that the title's entry starts to repair the title
  // (installerPath); after placeUninstaller, whose choice of folder it follows.
  bool placeInstaller(const AppInfo& title);
  // Opens titleDir + "\" + name, made new for writing through, reached through the folder it
  // lies in; a file that was there is set aside first (makeWayFor). Null on failure.
  std::unique_ptr<platform::OpenFile> openTargetFile(const DualString& name);
  // Makes way for the file the run is about to make as the entry `name` of `holder` (at
  // `path`): a file that is there is set aside under a backup name beside it, recorded in the
  // journal before it is renamed; the new file is recorded as the run's, as `entry` in
  // createdFiles. `members` tells that `path` lies below titleDir, where no backup may take a
  // member's name. False on failure (errorDialogId set).
  bool makeWayFor(platform::OpenFolder& holder, const DualString& name, const DualString& path,
                  const DualString& entry, bool members);
  // makeWayFor, then makes the file `name` of `holder` and opens it for writing through. What
  // appears at the name in between is set aside as well and the file made again, a bounded
  // number of times. False on failure (errorDialogId set).
  bool makeOwnFile(platform::OpenFolder& holder, const DualString& name, const DualString& path,
                   const DualString& entry, bool members, std::unique_ptr<platform::OpenFile>* file);
  // Sets aside what stands at the entry `name` of `holder` (at `path`), a file, a folder or a
  // link, under a backup name beside it that no member takes; recorded in the journal first
  // and as `entry` in createdFiles. False on failure (errorDialogId set).
  bool setAside(platform::OpenFolder& holder, const DualString& name, const DualString& path,
                const DualString& entry, bool members);
  // The archive reader's sink: hands a chunk to the writer, which writes, reads back and
  // compares the file block by block; 1 when the chunk was taken, 0 when the file failed or
  // the run is stopping.
  uint64_t write(const void* data, uint64_t length) override;
  // The message and the log line of the writer's failure; false when it failed by no fault
  // (none, or given up for a stop).
  bool takeWriterFailure();
  // Copies the program `from` ("remover.exe" or "placer.exe", as `name`) to `name` in the
  // folder `place`, showing its progress: read whole and proved the one this release shipped
  // (core/program_proof.h), then those very bytes written through that folder as the run's
  // own file (makeWayFor) and flushed. A program that fails the proof is not copied
  // (errorDialogId 201).
  bool copyFile(const DualString& from, const DualString& place, const DualString& name);
  // Checks, before a run changes anything, that the source's uninstaller and installer, which
  // the run copies for later starts with administrator rights, are the ones this release
  // shipped. The message that refuses the run: 201 when one is not, 184 when one cannot be
  // read and `mustRead` (an install copies both; a repair only what it finds damaged); else 0.
  int checkSourcePrograms(bool mustRead);
  // Empties both progress bars and their texts.
  void resetProgress();
  void showOverallProgress(bool showCount, bool copying, const DualString& name);
  void showFileProgress(int32_t current, int32_t total, bool pump);
  // Records a failed system call for the message, the log and the tests.
  void failedCall(const platform::FileResult& failure);
  // Logs a failure that is no system call's: what went wrong with the path.
  void failedCheck(const char* step, const DualString& path, const char* reason);

  // --- Registration (registration.cpp)
  // The title's settings, its uninstall entry and its two Start-menu shortcuts.
  bool registerTitle(AppInfo& title);
  bool createShortcut(const DualString& target, const DualString& arguments, const DualString& link,
                      const DualString& description);
  // Gives every account the title's settings at its next sign-in (Active Setup), when the
  // title keeps them per account; logged either way, never a failure of the title.
  void offerToAccounts(const AppInfo& title);
  // Flushes the title's settings, its list entry and its uninstall entry to the disk.
  bool makeRegistrationDurable(AppInfo& title);
  // Deletes the uninstall entry's values (and the key with the last one) and the settings.
  void unregisterTitle(AppInfo& title);

  // --- Repair (title_repair.cpp)
  // Makes again the files, folders and shortcuts among the faults; false on failure.
  bool mendFiles(AppBase& title, const std::vector<title_check::Fault>& faults,
                 const DualString& archivePath);
  // Writes again the registry values among the faults and makes them durable.
  bool mendRegistration(AppBase& title, const std::vector<title_check::Fault>& faults);

  // --- Rollback (rollback.cpp)
  // Undoes the current title: its files, its folders, its registration, then its journal.
  void rollBack(AppInfo& title);
  // Deletes the files recorded for the current title, last first; a file set aside for one of
  // them gets its name back.
  void rollbackFiles(InstallUndo& undo);
  // Removes the directories recorded for the current title, deepest first.
  void rollbackDirectories(InstallUndo& undo);
  // The title is installed: the backups of the files set aside for it go.
  void endInstalledTitle(AppInfo& title);
  // The undo of the current title, through its places.
  InstallUndo undoOf(AppInfo& title);

  InstallRunHost& host;
  RunLog& log;
  InstallSettings settings;

  AppInfo* currentTitle = nullptr;   // the title with changes to undo, from its journal on
  DualString titleName;              // short name of the title being installed, for the log
  DualString titleDir;               // install directory of the title being installed
  DualString installedRemoverPath;   // the current title's copy of the uninstaller
  DualString uninstallerPath;        // the copy its uninstall entry and shortcut start
  DualString installerPath;          // the installer copy its uninstall entry's Modify starts
  // What the run made for the current title, recorded before the next step changes anything.
  PtrList<DualString> createdDirs;   // directories created (owned)
  PtrList<DualString> createdFiles;  // files created (owned)
  // For each entry of createdFiles, the name beside it under which the file that was there
  // was set aside; empty where there was none.
  std::vector<DualString> setAsideAs;
  // The archive's member paths below titleDir, upper case: names no backup may take.
  std::set<std::u16string> memberPaths;
  bool repairing = false;            // the run repairs installed titles
  bool stopRequested = false;        // the user asked to stop
  bool volumeMissing = false;        // a data volume was asked for and not given
  bool messageTold = false;          // the failed title's message came before its rollback
  bool linkOnTheWay = false;         // makeDirectory met a link on the way to its folder
  std::optional<ExitCode> decidedOutcome;  // the outcome its closing message tells, once told
  int32_t errorDialogId = 0;         // message dialog when the current title's copy fails
  uint64_t requiredBytes = 0;        // sizes of the titles still to install
  int32_t fileIndex = 0, fileCount = 0;      // archive entry being extracted, and their number
  uint32_t entrySize = 0, entryWritten = 0;  // size of that entry, and bytes written of it
  DualString entryPath;                      // full path of that entry's file
  bool blockFailed = false;  // a block of the current entry failed other than by a stop
  std::unique_ptr<platform::OpenFile> targetFile;  // file being written, or none
  // Writes and checks the files of the title being copied; none outside the copy.
  std::unique_ptr<VerifiedWriter> writer;
  // What failed last in the current title (step, path, system error code): the message shown
  // says less; the log and tests see it all.
  platform::FileResult lastFailure;
  // What the current title changed so far, durably, for the undo at the next start.
  InstallJournal journal;
};

// Whether a title is no more to install: installed by the pack, or registered by other means.
// One the pack left half-registered (settings without list entry, or the reverse) is offered
// again.
bool isTitleDone(const AppInfo& title);

// folder + "\ほしかげ堂スペシャルパック" with slashes as backslashes; empty for an empty folder.
DualString withProductFolderPath(const DualString& folder);

// The target as typed, trimmed; a bare name or a drive root gets the product folder
// (D:\Games stays as typed). `changed` tells whether the product folder was added.
DualString installTargetOf(const DualString& typed, bool* changed);
