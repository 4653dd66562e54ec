#pragma once

#include <cstdint>
#include <memory>

#include "archive/tu_prim.h"
#include "archive/zip_file.h"
#include "core/dual_string.h"
#include "core/install_journal.h"
#include "core/ptr_list.h"
#include "platform/open_file.h"
#include "ui/auto_play.h"
#include "ui/dialog.h"

class AppInfo;
struct DataVolume;

// The installer's only main window (template 105): the user ticks the titles to install, sees
// the space they need, chooses the target directory, starts the install run and may stop it.
// On creation it finds where the title data come from (a folder or a disc drive). The dialog
// owns all state of a run; the run, the copy with its verification, the registration and the
// rollback are its operations, and it is the sink the archive reader extracts into.
// Escape and the close box end the installer while no run is going on.
class PlacerDlg : public ui::Dialog, public exlib::ZipFile::FileWriter {
 public:
  PlacerDlg();
  ~PlacerDlg() override;

  // --- The window (placer_dlg.cpp) ---

  bool OnInitDialog() override;
  // Check-box rules first, then the routing of the button clicks.
  bool OnCommand(uint32_t wParam, intptr_t lParam) override;
  void OnOK() override {}  // Enter does nothing
  // Ends the process while idle; during a run only asks the run to stop.
  void OnCancel() override;
  void OnClicked(int id) override;
  // Answers "QueryCancelAutoPlay", so a disc inserted meanwhile starts no AutoPlay program.
  bool OnUnhandledMessage(uint32_t message, uintptr_t wParam, intptr_t lParam,
                          intptr_t* result) override;

  // Whether a title is no more to install: installed by the pack, or registered by other
  // means. One the pack left half-registered (settings without list entry, or the reverse) is
  // offered again.
  static bool isDone(const AppInfo& title);
  // Recomputes the check states, requiredBytes, the size estimate and the enabled states.
  void refreshControls(bool enable, bool runningNow);
  // Sets every title's box that is not registered.
  void setAllChecks(bool checked);
  // folder + "\ほしかげ堂スペシャルパック" into the target edit box; returns what it set.
  DualString withProductFolder(const DualString& folder);
  // The Program Files folders (for the run's check) and C:\ほしかげ堂スペシャルパック.
  void defaultTargetDirectory();

  void OnExecute();  // 1030: runs the install unless one is running
  void OnStop();     // 1056: asks the run to stop
  void OnBrowse();   // 1034: the system's folder browser

  // The estimate text of a byte count: empty for 0, whole MiB below 1,024 MiB, else GiB with
  // truncated tenths, after the prefix "予想インストールサイズ : ".
  static DualString sizeEstimateText(uint64_t bytes);

  // --- Where the data come from (data_source.cpp) ---

  // Sets sourceArgument and sourceRoot: folder mode when the argument's folder holds the three
  // volume markers, else a CD/DVD drive found or chosen; ends the process with 0 when the user
  // declines to choose a drive.
  void findSource();
  // Whether sourceRoot + markerFile begins with markerText. With a label, asks for the volume
  // until it is there or the user gives up (then errorDialogId = 175); without, tests once.
  bool checkDataVolume(const DualString& label, const DualString& markerFile,
                       const DualString& markerText);

  // --- The install run (install_run.cpp) ---

  // Installs the ticked titles in catalogue order; every outcome is shown to the user.
  void runInstall();
  // Plain prefix test of the upper-cased path against both Program Files folders.
  bool isUnderProgramFiles(const DualString& path);
  // Creates path and its missing parents, recording each one it made in createdDirs.
  bool makeDirectory(const DualString& path);
  // Whether the drive of titleDir has requiredBytes free for the caller.
  bool hasFreeSpace();

  // --- Copy, extraction and verification (title_copy.cpp) ---

  // Extracts the title's archive into titleDir and copies the uninstaller beside it.
  bool copyTitleFiles(AppInfo& title);
  // Opens titleDir + "\" + name for writing through, recording it in createdFiles.
  bool openTargetFile(const DualString& name);
  // The archive reader's sink: writes, flushes, reads back and compares one block; 1 when the
  // block was written and verified, 0 otherwise.
  uint64_t write(const void* data, uint64_t length) override;
  // Reads back the `written` bytes just written and compares them with data.
  bool verifyWrite(platform::OpenFile& file, const void* data, uint32_t length, uint32_t written);
  // Copies a file, showing its progress; records the copy in createdFiles.
  bool copyFile(bool failIfExists, const DualString& from, const DualString& to);
  // Empties both progress bars and their texts.
  void resetProgress();
  void showOverallProgress(bool showCount, bool copying, const DualString& name);
  void showFileProgress(int32_t current, int32_t total, bool pump);
  // Lets the window handle what is pending: repaint, the stop button, Escape.
  void pumpMessages();

  // --- Registration (registration.cpp) ---

  // The title's settings, its uninstall entry and its two Start-menu shortcuts.
  bool registerTitle(AppInfo& title);
  bool createShortcut(const DualString& target, const DualString& arguments, const DualString& link,
                      const DualString& description);
  // Deletes the uninstall entry's values (and the key with the last one) and the settings.
  void unregisterTitle(AppInfo& title);

  // --- Rollback (rollback.cpp) ---

  // Deletes the files recorded for the current title; always true.
  bool rollbackFiles();
  // Removes the directories recorded for the current title, deepest first; always true.
  bool rollbackDirectories();

  // --- State, in the order the window keeps it ---

  uint32_t autoPlayMessage;          // number of "QueryCancelAutoPlay"; 0 until first needed
  bool anyInstallable;               // some catalogue title is not registered
  bool running;                      // an install run is in progress
  DualString commonProgramsPath;     // all-users Start-menu Programs; empty when unknown
  PtrList<AppInfo> selectedTitles;   // titles of the current run, catalogue order (not owned)
  DualString sourceRemoverPath;      // sourceRoot + "remover.exe"
  DualString installedRemoverPath;   // the current title's copy of the uninstaller
  DualString sourceArgument;         // first command-line word; the drive letter on discs
  DualString programFilesPath;       // Program Files as the shell reports it to this program
  DualString programW6432Path;       // "%ProgramW6432%" expanded (64-bit Program Files)
  DualString sourceRoot;             // prefix of every source path ("E:" on a disc)
  DualString titleDir;               // install directory of the title being installed
  PtrList<DualString> createdDirs;   // directories created for the current title (owned)
  PtrList<DualString> createdFiles;  // files created for the current title (owned)
  bool stopRequested;                // the user asked to stop
  int32_t errorDialogId;             // message dialog when the current title's copy fails
  uint64_t requiredBytes;            // sizes of the ticked titles still to install
  int32_t fileIndex, fileCount;      // archive entry being extracted, and their number
  uint32_t entrySize, entryWritten;  // size of that entry, and bytes written of it
  exlib::Tu_prim<unsigned char> verifyBuffer;      // read-back buffer of the write verification
  std::unique_ptr<platform::OpenFile> targetFile;  // file being written, or none
  int icon;                                        // application icon resource (128)

  // --- The run's own bookkeeping (install run, copy, registration) ---

  bool blockFailed = false;  // a block of the current entry failed other than by a stop
  // What failed last in the current title (step, path, system error code): the dialog shows
  // less; tests and diagnostics see it all.
  platform::FileResult lastFailure;
  // What the current title changed so far, durably, for the undo at the next start.
  InstallJournal journal;
};
