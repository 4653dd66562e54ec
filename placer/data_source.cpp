// Where the title data come from: a folder holding all three data volumes, or a CD/DVD drive.
#include "placer/data_source.h"

#include <string>

#include "core/data_volumes.h"
#include "placer/placer_dlg.h"
#include "placer/resource.h"
#include "placer/source_dialogs.h"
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

void PlacerDlg::findSource() {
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
