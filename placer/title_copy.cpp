// One title's files: extraction from its archive with write-through and read-back, the
// uninstaller copy, and the progress display that keeps the window alive meanwhile.
#include <cstring>

#include "archive/zip_file_extractor.h"
#include "core/data_volumes.h"
#include "core/title_record.h"
#include "placer/format_text.h"
#include "placer/member_names.h"
#include "placer/placer_dlg.h"
#include "placer/resource.h"
#include "placer/texts.h"
#include "platform/services.h"

namespace {

// The directory part of a path, up to and including its last backslash; empty without one.
DualString directoryPart(const DualString& path) {
  const int slash = path.findLast(u"\\");
  return slash < 0 ? DualString(u"") : path.left(slash + 1);
}

constexpr uint32_t kFilenameTooLong = 206;  // ERROR_FILENAME_EXCED_RANGE

bool exists(const DualString& path) {
  return platform::files().attributes(path) != platform::file_attribute::kInvalid;
}

}  // namespace

bool PlacerDlg::copyTitleFiles(AppInfo& title) {
  targetFile.reset();
  const DataVolume* volume = dataVolumeOf(title);
  if (volume == nullptr) return false;
  if (!checkDataVolume(DualString::fromUtf8(volume->label),
                       DualString::fromUtf8(volume->markerFile),
                       DualString::fromUtf8(volume->markerText))) {
    return false;
  }
  resetProgress();

  const DualString archivePath = sourceRoot + placer_texts::kDataFolder + title.archiveName();
  exlib::ZipFileExtractor archive(true, platform::files().streamPath(archivePath));
  fileCount = archive.entryCount();
  fileIndex = 0;
  if (fileCount == 0) {
    // Nothing listed: an archive that cannot be opened is a reading failure; one that opens
    // but has no readable directory, or no member, is damaged. Either way the title fails.
    exlib::ZipFile::FileReader& reader = archive;
    errorDialogId = reader.open() ? IDD_SOURCE_DAMAGED : IDD_READ_FAILED;
    reader.close();
    return false;
  }
  // Every name is checked before the first byte is written: none may lead out of titleDir,
  // and none may make a path longer than the system takes.
  for (int i = 0; i < fileCount; ++i) {
    const DualString name = archive.entry(i)->name.regexReplace(u"/", u"\\");
    if (!isSafeMemberName(name)) {
      errorDialogId = IDD_SOURCE_DAMAGED;
      return false;
    }
    const bool isFolder = name.findLast(u"\\") == name.length() - 1;
    const DualString path = titleDir + DualString(u"\\") + name;
    if (!fitsPathLimits(isFolder ? path.left(path.length() - 1) : path, isFolder)) {
      lastFailure = platform::FileResult::failure("path too long", path, kFilenameTooLong);
      errorDialogId = IDD_PATH_TOO_LONG;
      return false;
    }
  }
  if (!fitsPathLimits(titleDir + DualString(u"\\") + placer_texts::kRemoverFile, false)) {
    lastFailure = platform::FileResult::failure(
        "path too long", titleDir + DualString(u"\\") + placer_texts::kRemoverFile,
        kFilenameTooLong);
    errorDialogId = IDD_PATH_TOO_LONG;
    return false;
  }

  for (; fileIndex < fileCount; ++fileIndex) {
    const exlib::ZipFile::Entry& entry = *archive.entry(fileIndex);
    DualString name = entry.name.regexReplace(u"/", u"\\");
    if (name.isEmpty()) continue;
    if (name.findLast(u"\\") == name.length() - 1) {
      name = name.left(name.length() - 1);
      // Not looked at: a folder that is missing shows when a file inside it cannot be opened.
      makeDirectory(titleDir + DualString(u"\\") + name);
      showOverallProgress(true, false, name);
      continue;
    }
    entrySize = entry.uncompressedSize;
    entryWritten = 0;
    blockFailed = false;
    showOverallProgress(true, true, name);
    showFileProgress(0, static_cast<int32_t>(entrySize), true);
    bool ok = openTargetFile(name);
    if (ok) {
      try {
        archive.extract(this, static_cast<uint32_t>(fileIndex));
      } catch (const exlib::ZipFile::Error&) {
        // A CRC-32 mismatch, or no entry at the position: the source is damaged.
        errorDialogId = IDD_SOURCE_DAMAGED;
        ok = false;
      }
      if (blockFailed) ok = false;
      // An existing longer file must not keep its old bytes after the new end.
      if (ok && !stopRequested) {
        const platform::FileResult ended = targetFile->setEndOfFile();
        if (!ended) {
          lastFailure = ended;
          errorDialogId = IDD_WRITE_FAILED;
          ok = false;
        }
      }
    }
    if (targetFile) {
      const platform::FileResult closed = targetFile->close();
      targetFile.reset();
      if (!closed && ok) {
        lastFailure = closed;
        errorDialogId = IDD_WRITE_FAILED;
        ok = false;
      }
    } else {
      errorDialogId = IDD_WRITE_FAILED;
    }
    showFileProgress(0, 0, false);
    if (!ok || stopRequested) return false;
  }

  installedRemoverPath = titleDir + DualString(u"\\") + placer_texts::kRemoverFile;
  if (!copyFile(false, sourceRemoverPath, installedRemoverPath) || stopRequested) return false;
  resetProgress();
  return true;
}

bool PlacerDlg::openTargetFile(const DualString& name) {
  if (stopRequested) return false;
  if (targetFile) {
    targetFile.reset();
  } else {
    errorDialogId = IDD_WRITE_FAILED;
  }
  const DualString path = titleDir + DualString(u"\\") + name;
  // Only a file this run makes is recorded; one that was there before is not the run's to
  // delete again.
  const bool existed = exists(path);
  if (!existed && !journal.recordFile(path)) return false;
  const platform::FileResult opened = platform::files().openWriteThrough(path, &targetFile);
  if (!opened) {
    lastFailure = opened;
    errorDialogId = IDD_WRITE_FAILED;
    return false;
  }
  if (!existed) createdFiles.append(new DualString(name));
  return true;
}

uint64_t PlacerDlg::write(const void* data, uint64_t length) {
  // After a failed block the rest of the entry is not written; the first cause is kept.
  if (stopRequested || blockFailed) return 0;
  blockFailed = true;
  if (!targetFile) {
    errorDialogId = IDD_WRITE_FAILED;
    return 0;
  }
  uint32_t written = 0;
  const platform::FileResult result =
      targetFile->write(data, static_cast<uint32_t>(length), &written);
  if (!result) {
    lastFailure = result;
    errorDialogId = IDD_WRITE_FAILED;
    return 0;
  }
  if (!verifyWrite(*targetFile, data, static_cast<uint32_t>(length), written)) return 0;
  if (written != length || (length >> 32) != 0) {
    errorDialogId = IDD_WRITE_FAILED;
    return 0;
  }
  blockFailed = false;
  entryWritten += static_cast<uint32_t>(length);
  showFileProgress(static_cast<int32_t>(entryWritten), static_cast<int32_t>(entrySize), true);
  return 1;
}

bool PlacerDlg::verifyWrite(platform::OpenFile& file, const void* data, uint32_t length,
                            uint32_t written) {
  if (written < length) {
    errorDialogId = IDD_WRITE_FAILED;
    return false;
  }
  if (const platform::FileResult flushed = file.flush(); !flushed) {
    lastFailure = flushed;
    errorDialogId = IDD_WRITE_FAILED;
    return false;
  }
  if (const platform::FileResult moved = file.moveBack(length); !moved) {
    lastFailure = moved;
    errorDialogId = IDD_READ_FAILED;
    return false;
  }
  if (verifyBuffer.size < length) verifyBuffer.resize(length, true);
  uint32_t read = 0;
  const platform::FileResult result = file.read(verifyBuffer.data, length, &read);
  if (!result || read < length) {
    lastFailure = result;
    errorDialogId = IDD_READ_FAILED;
    return false;
  }
  if (length != 0 && std::memcmp(verifyBuffer.data, data, length) != 0) {
    errorDialogId = IDD_VERIFY_FAILED;
    return false;
  }
  return true;
}

bool PlacerDlg::copyFile(bool failIfExists, const DualString& from, const DualString& to) {
  window().setProgressRange(IDC_PROGRESS_TOTAL, 0, 100);
  window().setProgressPosition(IDC_PROGRESS_TOTAL, 0);
  window().setText(IDC_PROGRESS_TOTAL_TEXT, formatText(u"%s", {directoryPart(from)}));
  showFileProgress(0, 0, false);
  pumpMessages();
  showFileProgress(0, 1, true);
  const bool existed = exists(to);
  if (!existed && !journal.recordFile(to)) return false;
  const platform::FileResult copied = platform::files().copyFile(from, to, failIfExists);
  if (copied && !existed) createdFiles.append(new DualString(to));
  if (!copied) lastFailure = copied;
  showFileProgress(1, 1, true);
  showFileProgress(0, 0, false);
  return copied.ok();
}

void PlacerDlg::resetProgress() {
  window().setProgressRange(IDC_PROGRESS_TOTAL, 0, 100);
  window().setProgressPosition(IDC_PROGRESS_TOTAL, 0);
  window().setText(IDC_PROGRESS_TOTAL_TEXT, u"");
  showFileProgress(0, 0, false);
  pumpMessages();
}

void PlacerDlg::showOverallProgress(bool showCount, bool copying, const DualString& name) {
  const int position = showCount && fileCount > 0 ? fileIndex * 100 / fileCount : 0;
  window().setProgressRange(IDC_PROGRESS_TOTAL, 0, 100);
  window().setProgressPosition(IDC_PROGRESS_TOTAL, position);
  DualString text(u"");
  if (!name.isEmpty()) {
    text = formatText(copying ? placer_texts::kCopyingFormat : u"%s", {name});
  }
  window().setText(IDC_PROGRESS_TOTAL_TEXT, text);
  showFileProgress(0, 0, false);
  pumpMessages();
}

void PlacerDlg::showFileProgress(int32_t current, int32_t total, bool pump) {
  window().setProgressRange(IDC_PROGRESS_FILE, 0, 100);
  if (total != 0) {
    const int64_t percent = int64_t{current} * 100 / total;
    window().setProgressPosition(IDC_PROGRESS_FILE,
                                 static_cast<int>(percent > 100 ? 100 : percent));
    // Whole MiB, rounded up, in 32-bit arithmetic as the text has always been computed.
    const auto mib = [](int32_t bytes) {
      return static_cast<int32_t>((static_cast<uint32_t>(bytes) + 1048575u) / 1048576u);
    };
    window().setText(IDC_PROGRESS_FILE_TEXT, formatText(placer_texts::kFileProgressFormat,
                                                        {DualString::formatInt(mib(current), false),
                                                         DualString::formatInt(mib(total), false)},
                                                        128));
  } else {
    window().setProgressPosition(IDC_PROGRESS_FILE, 0);
    window().setText(IDC_PROGRESS_FILE_TEXT, u"");
  }
  if (pump) pumpMessages();
}

void PlacerDlg::pumpMessages() { window().pumpMessages(); }
