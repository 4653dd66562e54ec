// Where the title data come from: a folder holding all three data volumes, or a CD/DVD drive.
#include <string>

#include "core/data_volumes.h"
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

void PlacerDlg::findSource() {
  // The launcher passes its own path; its folder is the source when the volumes lie there.
  PtrList<DualString> words;
  if (platform::process().commandLineArguments().splitCommandLine(words) > 0) {
    sourceArgument = words[0]->trimmed();
  }
  sourceRoot = sourceArgument;
  const int lastBackslash = sourceArgument.findLast(u"\\");
  if (!sourceArgument.isEmpty() && lastBackslash >= 0) {
    sourceRoot = sourceArgument.left(lastBackslash + 1);
  }
  bool allPresent = true;
  for (int v = 0; v < kDataVolumeCount && allPresent; ++v) {
    const DataVolume& volume = dataVolumes()[v];
    allPresent = checkDataVolume(u"", volume.markerFile, volume.markerText);
  }
  if (allPresent) return;

  // Disc mode: the argument's drive when it is a CD/DVD drive, else the only one, else the
  // user's choice.
  sourceArgument = sourceArgument.left(1);
  if (sourceArgument.isEmpty() || !isCdRomDrive(sourceArgument.wide()[0])) {
    DriveDialog choice;
    int found = 0;
    char16_t onlyDrive = 0;
    for (int i = 0; i < 26; ++i) {
      const auto letter = static_cast<char16_t>(u'A' + i);
      if (!isCdRomDrive(letter)) continue;
      choice.driveFlags[i] = 1;
      ++found;
      onlyDrive = letter;
    }
    if (found == 1) {
      const char16_t drive[] = {onlyDrive, 0};
      sourceArgument = drive;
    } else {
      if (found == 0) {
        TDialog::show(IDD_NO_DRIVE);
        for (int32_t& flag : choice.driveFlags) flag = 1;
      }
      if (choice.DoModal() != ui::kIdOk || choice.chosenDrive == 0) platform::process().exit(0);
      const char16_t drive[] = {static_cast<char16_t>(choice.chosenDrive), 0};
      sourceArgument = drive;
    }
  }
  // Drive-relative ("E:"): source paths resolve against the drive's current directory, its root.
  sourceRoot = sourceArgument + u":";
}

bool PlacerDlg::checkDataVolume(const DualString& label, const DualString& markerFile,
                                const DualString& markerText) {
  const DualString path = sourceRoot + markerFile;
  // The marker's bytes are ASCII, so their UTF-8 form is them in every code page.
  const std::string expected = markerText.toUtf8();
  for (;;) {
    // No system box about an empty drive while the marker is looked for.
    const uint32_t oldMode = platform::drives().setErrorMode(platform::kErrorModeNoDriveBoxes);
    std::string bytes;
    const bool read =
        platform::drives().readFirstBytes(path, static_cast<uint32_t>(expected.size()), &bytes);
    platform::drives().setErrorMode(oldMode);
    if (read && bytes == expected) return true;
    if (label.isEmpty()) return false;

    InsertDialog prompt;
    const DualString format(placer_texts::kVolumeMissingFormat);
    const int at = format.find(u"%s");
    // At most 1,024 characters with the terminating zero, as the message has always been.
    prompt.message = (format.left(at) + label + format.mid(at + 2)).left(1023);
    if (prompt.DoModal() == ui::kIdCancel) {
      errorDialogId = IDD_INSTALL_STOPPED;
      return false;
    }
  }
}
