// Where the title data come from: a folder holding all three data volumes, or a CD/DVD drive.
#include "placer/data_source.h"

#include <string>

#include "core/data_volumes.h"
#include "core/paths.h"
#include "core/run_log.h"
#include "core/title_record.h"
#include "core/trusted_places.h"
#include "core/uninstall_entry.h"
#include "placer/placer_dlg.h"
#include "placer/resource.h"
#include "placer/source_dialogs.h"
#include "placer/texts.h"
#include "platform/services.h"
#include "ui/t_dialog.h"

namespace {

bool isCdRomDrive(char16_t letter) {
  const char16_t root[] = {letter, u':', u'\\', 0};
  return platform::drives().driveType(root) == platform::DriveType::CdRom;
}

}  // namespace

bool volumeMarkerPresent(const DualString& sourceRoot, const DualString& markerFile,
                         const DualString& markerText) {
  const DualString path = sourceRoot + markerFile;
  // The marker's bytes are ASCII, so their UTF-8 form is them in every code page.
  const std::string expected = markerText.toUtf8();
  // No system box about an empty drive while the marker is looked for.
  const uint32_t oldMode = platform::drives().setErrorMode(platform::kErrorModeNoDriveBoxes);
  std::string bytes;
  const bool read =
      platform::drives().readFirstBytes(path, static_cast<uint32_t>(expected.size()), &bytes);
  platform::drives().setErrorMode(oldMode);
  return read && bytes == expected;
}

bool findSourceWithoutAsking(const DualString& firstArgument, DualString* sourceArgument,
                             DualString* sourceRoot, std::vector<char16_t>* cdDrives) {
  // The launcher passes its own path; its folder is the source when the volumes lie there.
  *sourceArgument = firstArgument;
  *sourceRoot = firstArgument;
  const int lastBackslash = firstArgument.findLast(u"\\");
  if (!firstArgument.isEmpty() && lastBackslash >= 0) {
    *sourceRoot = firstArgument.left(lastBackslash + 1);
  }
  bool allPresent = true;
  for (int v = 0; v < kDataVolumeCount && allPresent; ++v) {
    const DataVolume& volume = dataVolumes()[v];
    allPresent = volumeMarkerPresent(*sourceRoot, volume.markerFile, volume.markerText);
  }
  if (allPresent) return true;

  // Disc mode: the argument's drive when it is a CD/DVD drive, else the only one.
  *sourceArgument = sourceArgument->left(1);
  cdDrives->clear();
  if (sourceArgument->isEmpty() || !isCdRomDrive(sourceArgument->wide()[0])) {
    for (int i = 0; i < 26; ++i) {
      const auto letter = static_cast<char16_t>(u'A' + i);
      if (isCdRomDrive(letter)) cdDrives->push_back(letter);
    }
    if (cdDrives->size() != 1) return false;
    const char16_t drive[] = {cdDrives->front(), 0};
    *sourceArgument = drive;
  }
  // Drive-relative ("E:"): source paths resolve against the drive's current directory, its root.
  *sourceRoot = *sourceArgument + u":";
  return true;
}

bool sourceHoldsTitle(const DualString& folder, const AppInfo& title, DualString* sourceArgument,
                      DualString* sourceRoot) {
  bool allPresent = !folder.isEmpty();
  for (int v = 0; v < kDataVolumeCount && allPresent; ++v) {
    const DataVolume& volume = dataVolumes()[v];
    allPresent = volumeMarkerPresent(folder, volume.markerFile, volume.markerText);
  }
  const DualString archive = folder + placer_texts::kDataFolder + title.archiveName();
  if (allPresent && platform::files().attributes(archive) != platform::file_attribute::kInvalid) {
    *sourceArgument = folder;
    *sourceRoot = folder;
    return true;
  }
  // A disc drive: the title's disc may be another than the one in it; the run asks for it.
  const DualString drive = folder.left(1).toUpperAscii();
  if (folder.length() < 2 || folder.wide()[1] != u':' || !isCdRomDrive(drive.wide()[0])) {
    return false;
  }
  *sourceArgument = drive;
  *sourceRoot = drive + u":";
  return true;
}

RecordedSource findRecordedSource(const std::vector<const AppInfo*>& titles,
                                  DualString* sourceArgument, DualString* sourceRoot,
                                  DualString* recorded) {
  *recorded = DualString(u"");
  for (const AppInfo* title : titles) {
    const DualString folder = uninstall_entry::installSource(*title);
    if (folder.isEmpty()) continue;
    *recorded = folder;
    // The pack records full paths only (a disc's is its drive's root); anything else names no
    // place for certain.
    const DualString clean = normalizePath(folder);
    const bool driveRoot = clean.length() == 3 && clean.mid(1) == DualString(u":\\") &&
                           isCleanFullPath(clean + DualString(u"x"));
    if (!driveRoot && !isCleanFullPath(clean)) return RecordedSource::kUnusable;
    const DualString source = uninstall_entry::sourceFolderOf(folder);
    if (!sourceHoldsTitle(source, *title, sourceArgument, sourceRoot)) {
      return RecordedSource::kUnusable;
    }
    if (*sourceRoot == source &&
        (!folderKeepsOthersOut(normalizePath(source)) ||
         !folderKeepsOthersOut(normalizePath(source + placer_texts::kDataFolder)))) {
      return RecordedSource::kOpenToOthers;
    }
    return RecordedSource::kFound;
  }
  return RecordedSource::kNoneRecorded;
}

const char16_t* recordedSourceProblem(RecordedSource result) {
  switch (result) {
    case RecordedSource::kNoneRecorded:
      return u"none recorded in the uninstall entry";
    case RecordedSource::kOpenToOthers:
      return u"the recorded source can be changed by other accounts";
    default:
      return u"the recorded source is gone or holds no archive of the title";
  }
}

bool findUnattendedSource(bool sourceGiven, const DualString& firstArgument,
                          const std::vector<const AppInfo*>& titles, DualString* sourceRoot,
                          RunLog& log) {
  DualString sourceArgument;
  if (!sourceGiven) {
    DualString recorded;
    const RecordedSource found = findRecordedSource(titles, &sourceArgument, sourceRoot, &recorded);
    if (found == RecordedSource::kFound) return true;
    log.line(DualString(u""), "source", recorded,
             DualString(u"no source given: ") + recordedSourceProblem(found));
    return false;
  }
  std::vector<char16_t> cdDrives;
  if (findSourceWithoutAsking(firstArgument, &sourceArgument, sourceRoot, &cdDrives)) return true;
  log.line(DualString(u""), "source", firstArgument,
           cdDrives.empty() ? u"no data volumes there and no CD/DVD drive"
                            : u"no data volumes there and several CD/DVD drives");
  return false;
}

void PlacerDlg::findSource() {
  if (!sourceFromRecord.empty()) {
    DualString recorded;
    const RecordedSource found =
        findRecordedSource(sourceFromRecord, &sourceArgument, &sourceRoot, &recorded);
    if (found == RecordedSource::kFound) return;
    log.line(DualString(u""), "source", recorded,
             DualString(recordedSourceProblem(found)) + DualString(u": asked"));
    askForSource();
    return;
  }
  DualString firstArgument(u"");
  PtrList<DualString> words;
  if (platform::process().commandLineArguments().splitCommandLine(words) > 0) {
    firstArgument = words[0]->trimmed();
  }
  std::vector<char16_t> cdDrives;
  if (findSourceWithoutAsking(firstArgument, &sourceArgument, &sourceRoot, &cdDrives)) return;

  // The user's choice among the CD/DVD drives, or among all letters when there is none.
  DriveDialog choice;
  for (char16_t letter : cdDrives) choice.driveFlags[letter - u'A'] = 1;
  if (cdDrives.empty()) {
    TDialog::show(IDD_NO_DRIVE);
    for (int32_t& flag : choice.driveFlags) flag = 1;
  }
  if (choice.DoModal() != ui::kIdOk || choice.chosenDrive == 0) platform::process().exit(0);
  const char16_t drive[] = {static_cast<char16_t>(choice.chosenDrive), 0};
  sourceArgument = drive;
  sourceRoot = sourceArgument + u":";
}

void PlacerDlg::askForSource() {
  platform::shell().initializeCom();  // the system's folder browser asks for it
  for (;;) {
    const DualString chosen = platform::shell().browseForFolder(placer_texts::kSourceBrowseTitle);
    if (chosen.isEmpty()) platform::process().exit(0);
    const DualString folder = uninstall_entry::sourceFolderOf(chosen);
    if (sourceHoldsTitle(folder, *sourceFromRecord.front(), &sourceArgument, &sourceRoot)) {
      log.line(DualString(u""), "source", folder, u"chosen");
      return;
    }
    log.line(DualString(u""), "source", folder, u"chosen, but it holds no archive of the title");
  }
}
