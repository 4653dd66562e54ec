// One title's files: extraction from its archive, each file written through in large blocks
// and read back from the disk (VerifiedWriter), the uninstaller copy, and the progress display
// that keeps the window alive meanwhile. Every file is made new through the folder it lies in,
// by the call that opens it; a file that was there is set aside first, for the rollback to put
// back.
#include <string>
#include <vector>

#include "archive/zip_file_extractor.h"
#include "core/data_volumes.h"
#include "core/pack_folder.h"
#include "core/paths.h"
#include "core/program_proof.h"
#include "core/trusted_places.h"
#include "core/title_record.h"
#include "placer/format_text.h"
#include "placer/member_names.h"
#include "core/run_log.h"
#include "placer/data_source.h"
#include "placer/install_run.h"
#include "placer/resource.h"
#include "placer/texts.h"
#include "placer/verified_writer.h"
#include "platform/services.h"

namespace {

// The directory part of a path, up to and including its last backslash; empty without one.
DualString directoryPart(const DualString& path) {
  const int slash = path.findLast(u"\\");
  return slash < 0 ? DualString(u"") : path.left(slash + 1);
}

constexpr uint32_t kFilenameTooLong = 206;  // ERROR_FILENAME_EXCED_RANGE

// The shipped program a copy named `name` must be: the run copies only these three.
program_proof::Program programOf(const DualString& name) {
  if (name == DualString(placer_texts::kPlacerFile)) return program_proof::Program::kPlacer;
  if (name == DualString(placer_texts::kLauncherFile)) return program_proof::Program::kSetup;
  return program_proof::Program::kRemover;
}

bool isMissing(const platform::FileResult& result) {
  return result.code() == platform::os_error::kFileNotFound ||
         result.code() == platform::os_error::kPathNotFound;
}

}  // namespace

bool InstallRun::copyTitleFiles(AppInfo& title) {
  targetFile.reset();
  if (!titleVolumePresent(title)) return false;
  resetProgress();

  const DualString archivePath =
      settings.sourceRoot + placer_texts::kDataFolder + title.archiveName();
  log.line(titleName, "archive", archivePath);
  exlib::ZipFileExtractor archive(true, platform::files().streamPath(archivePath));
  fileCount = archive.entryCount();
  fileIndex = 0;
  if (fileCount == 0) {
    // Nothing listed: an archive that cannot be opened is a reading failure; one that opens
    // but has no readable directory, or no member, is damaged. Either way the title fails.
    exlib::ZipFile::FileReader& reader = archive;
    errorDialogId = reader.open() ? IDD_SOURCE_DAMAGED : IDD_READ_FAILED;
    reader.close();
    failedCheck("open archive", archivePath,
                errorDialogId == IDD_READ_FAILED ? "the archive cannot be read"
                                                 : "no readable directory or no member");
    return false;
  }
  // Every name is checked before the first byte is written: none may lead out of titleDir,
  // and a member that cannot be named fails the title rather than being left out.
  memberPaths.clear();
  for (int i = 0; i < fileCount; ++i) {
    const exlib::ZipFile::Entry& entry = *archive.entry(i);
    if (!isPlaceableMember(entry)) {
      failedCheck("check names", entry.name,
                  entry.nameWellFormed
                      ? "unsafe member name: it could lead out of the title folder"
                      : "member name is not UTF-8: it cannot be named");
      errorDialogId = IDD_SOURCE_DAMAGED;
      return false;
    }
    // Nor may any make a path longer than the system takes.
    const DualString name = entry.name.regexReplace(u"/", u"\\");
    const bool isFolder = name.findLast(u"\\") == name.length() - 1;
    const DualString path = titleDir + DualString(u"\\") + name;
    if (!fitsPathLimits(isFolder ? path.left(path.length() - 1) : path, isFolder)) {
      failedCall(platform::FileResult::failure("path too long", path, kFilenameTooLong));
      errorDialogId = IDD_PATH_TOO_LONG;
      return false;
    }
    const DualString member = (isFolder ? name.left(name.length() - 1) : name).toUpperAscii();
    memberPaths.insert(std::u16string(member.wide(), static_cast<size_t>(member.length())));
  }
  const DualString removerPath = titleDir + DualString(u"\\") + placer_texts::kRemoverFile;
  if (!fitsPathLimits(removerPath, false)) {
    failedCall(platform::FileResult::failure("path too long", removerPath, kFilenameTooLong));
    errorDialogId = IDD_PATH_TOO_LONG;
    return false;
  }

  // One writer for the title's files, its thread and blocks gone with the title's copy.
  const WriterEnd writerEnd = openWriter();

  for (; fileIndex < fileCount; ++fileIndex) {
    const exlib::ZipFile::Entry& entry = *archive.entry(fileIndex);
    DualString name = entry.name.regexReplace(u"/", u"\\");
    if (name.isEmpty()) continue;
    if (name.findLast(u"\\") == name.length() - 1) {
      name = name.left(name.length() - 1);
      // A folder that cannot be reached or made fails the title: an empty one would otherwise
      // be missing without a word.
      if (!makeDirectory(titleDir + DualString(u"\\") + name)) {
        errorDialogId = IDD_WRITE_FAILED;
        return false;
      }
      showOverallProgress(true, false, name);
      continue;
    }
    showOverallProgress(true, true, name);
    if (!extractEntry(archive, fileIndex, name) || stopRequested) return false;
  }

  installedRemoverPath = titleDir + DualString(u"\\") + placer_texts::kRemoverFile;
  if (!copyFile(settings.sourceRemoverPath, titleDir, placer_texts::kRemoverFile) ||
      stopRequested) {
    return false;
  }
  if (!placeUninstaller(title) || stopRequested) return false;
  if (!placeInstaller(title) || stopRequested) return false;
  resetProgress();
  return true;
}

bool InstallRun::titleVolumePresent(const AppInfo& title) {
  const DataVolume* volume = dataVolumeOf(title);
  if (volume == nullptr) {
    failedCheck("data volume", title.archiveName(), "no data volume holds the archive");
    return false;
  }
  return checkDataVolume(DualString::fromUtf8(volume->label),
                         DualString::fromUtf8(volume->markerFile),
                         DualString::fromUtf8(volume->markerText));
}

InstallRun::WriterEnd InstallRun::openWriter() {
  writer = std::make_unique<VerifiedWriter>(kCopyBlockBytes, [this] {
    host.pumpMessages();
    return !stopRequested;
  });
  return WriterEnd{writer};
}

InstallRun::WriterEnd::~WriterEnd() { writer.reset(); }

bool InstallRun::extractEntry(exlib::ZipFile& archive, int index, const DualString& name) {
  const exlib::ZipFile::Entry& entry = *archive.entry(index);
  entrySize = entry.uncompressedSize;
  entryWritten = 0;
  entryPath = titleDir + DualString(u"\\") + name;
  blockFailed = false;
  showFileProgress(0, static_cast<int32_t>(entrySize), true);
  targetFile = openTargetFile(name);
  bool ok = targetFile != nullptr;
  if (ok) {
    writer->begin(*targetFile);
    bool damaged = false;
    try {
      archive.extract(this, static_cast<uint32_t>(index));
    } catch (const exlib::ZipFile::Error& error) {
      // A CRC-32 mismatch, or no entry at the position: the source is damaged.
      damaged = true;
      failedCheck("extract", entry.name,
                  ("archive member damaged: its data do not match its CRC-32 (" +
                   error.message.toUtf8() + ")")
                      .c_str());
    }
    // The file counts only once its last block, and the one still in flight, were read
    // back from the disk and matched, and the file was flushed. A block that failed before
    // the damage was found keeps its own message.
    if (!damaged && !blockFailed && !stopRequested) {
      if (!writer->finish()) blockFailed = takeWriterFailure();
    } else {
      writer->abandon();
      if (!blockFailed) blockFailed = takeWriterFailure();
    }
    if (damaged && !blockFailed) errorDialogId = IDD_SOURCE_DAMAGED;
    if (damaged || blockFailed) ok = false;
    // An existing longer file must not keep its old bytes after the new end.
    if (ok && !stopRequested) {
      const platform::FileResult ended = targetFile->setEndOfFile();
      if (!ended) {
        failedCall(ended);
        errorDialogId = IDD_WRITE_FAILED;
        ok = false;
      }
    }
  }
  if (targetFile) {
    const platform::FileResult closed = targetFile->close();
    targetFile.reset();
    if (!closed && ok) {
      failedCall(closed);
      errorDialogId = IDD_WRITE_FAILED;
      ok = false;
    }
  } else {
    errorDialogId = IDD_WRITE_FAILED;
  }
  showFileProgress(0, 0, false);
  if (ok && !stopRequested) log.line(titleName, "file", entryPath);
  return ok;
}

bool InstallRun::placeUninstaller(const AppInfo& title) {
  // The uninstall entry and its shortcut start the uninstaller with administrator rights: they
  // start a copy in the pack's own folder, which only administrators can change wherever the
  // title's folder is, and which holds nothing of the title (an uninstaller started from it
  // keeps no file of the title in use while the title goes). A system without an all-users
  // folder has them start the copy in the title's folder, when no other account can change it.
  const DualString folder = pack_folder::uninstallerFolder(title.recordId());
  std::shared_ptr<platform::OpenFolder> pack;
  if (folder.isEmpty() || !pack_folder::open(true, &log, &pack)) {
    uninstallerPath = installedRemoverPath;
    if (folderKeepsOthersOut(titleDir)) return true;
    failedCheck("uninstaller", titleDir,
                "another account may change the folder, and the pack's own folder cannot be used");
    errorDialogId = IDD_WRITE_FAILED;
    return false;
  }
  if (!makeDirectory(folder)) {
    errorDialogId = IDD_WRITE_FAILED;
    return false;
  }
  uninstallerPath = pack_folder::uninstallerCopy(title.recordId());
  return copyFile(settings.sourceRemoverPath, folder, placer_texts::kRemoverFile);
}

bool InstallRun::placeInstaller(const AppInfo& title) {
  // "Modify" starts the installer with administrator rights too: it goes where the uninstaller
  // copy went, for the same reasons. Copied from the source, not from the running program's
  // own file: a repair run by this very copy would otherwise copy it onto itself.
  if (uninstallerPath == installedRemoverPath) {
    installerPath = titleDir + DualString(u"\\") + placer_texts::kPlacerFile;
    return copyFile(settings.sourcePlacerPath, titleDir, placer_texts::kPlacerFile);
  }
  // The pack's folder checked again, and held while the copy is made, as for the uninstaller.
  std::shared_ptr<platform::OpenFolder> pack;
  if (!pack_folder::open(true, &log, &pack)) {
    failedCheck("installer", pack_folder::location(), "the pack's own folder cannot be used");
    errorDialogId = IDD_WRITE_FAILED;
    return false;
  }
  installerPath = pack_folder::installerCopy(title.recordId());
  return copyFile(settings.sourcePlacerPath, pack_folder::uninstallerFolder(title.recordId()),
                  placer_texts::kPlacerFile);
}

std::unique_ptr<platform::OpenFile> InstallRun::openTargetFile(const DualString& name) {
  if (stopRequested) return nullptr;
  if (targetFile) {
    targetFile.reset();
  } else {
    errorDialogId = IDD_WRITE_FAILED;
  }
  // Through the folder it lies in, reached without following a link: a title folder that was
  // there may be another account's, and so may its sub-folders and the folders above it.
  std::unique_ptr<platform::OpenFolder> holder;
  DualString leaf;
  const platform::FileResult reached = openHolderInTitle(name, &holder, &leaf);
  if (!reached) {
    failedCall(reached);
    errorDialogId = IDD_WRITE_FAILED;
    return nullptr;
  }
  const DualString path = titleDir + DualString(u"\\") + name;
  std::unique_ptr<platform::OpenFile> file;
  if (!makeOwnFile(*holder, leaf, path, name, true, &file)) return nullptr;
  return file;
}

bool InstallRun::makeOwnFile(platform::OpenFolder& holder, const DualString& name,
                             const DualString& path, const DualString& entry, bool members,
                             std::unique_ptr<platform::OpenFile>* file) {
  if (!makeWayFor(holder, name, path, entry, members)) return false;
  // Made by the open itself, never opened as found: an entry that appeared since the look
  // (another program's file, a second name of a file elsewhere, a link) would otherwise be
  // emptied and written. It goes aside too, and the file is made again, a few times at most.
  constexpr int kAttempts = 3;
  platform::FileResult made;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    made = holder.openFile(name, platform::FileOpening::kCreateNew, file);
    if (made || made.code() != platform::os_error::kAlreadyExists) break;
    log.line(titleName, "appeared", path, u"an entry appeared after the look: set aside");
    if (attempt < kAttempts && !setAside(holder, name, path, entry, members)) return false;
  }
  if (!made) {
    failedCall(made);
    errorDialogId = IDD_WRITE_FAILED;
    return false;
  }
  return true;
}

bool InstallRun::makeWayFor(platform::OpenFolder& holder, const DualString& name,
                            const DualString& path, const DualString& entry, bool members) {
  // Whether something stands there: a file (read-only too) is set aside; what cannot even be
  // looked at (held by another program, a folder, a link) fails the step as its open would.
  std::unique_ptr<platform::OpenFile> probe;
  const platform::FileResult there = holder.openFile(name, platform::FileOpening::kRead, &probe);
  probe.reset();
  if (there) return setAside(holder, name, path, entry, members);
  if (!isMissing(there)) {
    failedCall(there);
    errorDialogId = IDD_WRITE_FAILED;
    return false;
  }
  if (!journal.recordFile(path)) {
    failedCheck("journal", InstallJournal::location(), "the install journal cannot be written");
    errorDialogId = IDD_WRITE_FAILED;
    return false;
  }
  // Recorded before anything changes: the rollback deletes it.
  createdFiles.append(new DualString(entry));
  setAsideAs.push_back(DualString(u""));
  return true;
}

bool InstallRun::setAside(platform::OpenFolder& holder, const DualString& name,
                          const DualString& path, const DualString& entry, bool members) {
  // A name nothing has, beside it, that no member of the archive will take either.
  std::unique_ptr<platform::OpenFile> probe;
  DualString backup(u"");
  const DualString below = members ? path.mid(titleDir.length() + 1) : DualString(u"");
  const DualString folderPart = below.left(below.findLast(u"\\") + 1).toUpperAscii();
  for (int n = 1; backup.isEmpty(); ++n) {
    const DualString candidate = InstallUndo::backupName(name, n);
    const DualString member = folderPart + candidate.toUpperAscii();
    if (members && memberPaths.count(std::u16string(member.wide(), member.length())) != 0) {
      continue;
    }
    const platform::FileResult taken =
        holder.openFile(candidate, platform::FileOpening::kRead, &probe);
    probe.reset();
    if (isMissing(taken)) backup = candidate;
  }
  if (!journal.recordSetAside(path, backup)) {
    failedCheck("journal", InstallJournal::location(), "the install journal cannot be written");
    errorDialogId = IDD_WRITE_FAILED;
    return false;
  }
  // Recorded before anything changes: the rollback puts back what it finds set aside.
  createdFiles.append(new DualString(entry));
  setAsideAs.push_back(backup);
  const platform::FileResult renamed = holder.renameEntry(name, backup);
  if (!renamed) {
    failedCall(renamed);
    errorDialogId = IDD_WRITE_FAILED;
    return false;
  }
  log.line(titleName, "set aside", path, backup);
  return true;
}

uint64_t InstallRun::write(const void* data, uint64_t length) {
  // After a failed block the rest of the entry is not written; the first cause is kept.
  if (stopRequested || blockFailed) return 0;
  if (!targetFile || (length >> 32) != 0) {
    blockFailed = true;
    errorDialogId = IDD_WRITE_FAILED;
    return 0;
  }
  // Waits, letting the window be heard, when the block before is still on its way to the disk.
  if (!writer->add(data, static_cast<uint32_t>(length))) {
    blockFailed = takeWriterFailure();
    return 0;
  }
  entryWritten += static_cast<uint32_t>(length);
  showFileProgress(static_cast<int32_t>(entryWritten), static_cast<int32_t>(entrySize), true);
  return 1;
}

bool InstallRun::takeWriterFailure() {
  const char* step = "";
  switch (writer->failure()) {
    case VerifiedWriter::Failure::kNone:
    case VerifiedWriter::Failure::kStopped:
      return false;
    case VerifiedWriter::Failure::kWrite:
      step = "write";
      errorDialogId = IDD_WRITE_FAILED;
      break;
    case VerifiedWriter::Failure::kReadBack:
      step = "read";
      errorDialogId = IDD_READ_FAILED;
      break;
    case VerifiedWriter::Failure::kDiffer:
      step = "verify";
      errorDialogId = IDD_VERIFY_FAILED;
      break;
  }
  if (!writer->failedCall().ok()) {
    failedCall(writer->failedCall());
  } else {
    failedCheck(step, entryPath, writer->failedCheck());
  }
  return true;
}

int InstallRun::checkSourcePrograms(bool mustRead) {
  // The launcher may be missing (its copy only hastens each account's settings), but one that
  // is there must be the shipped one: every account's sign-in starts its copy.
  const struct {
    DualString path;
    program_proof::Program shipped;
    bool mayBeMissing;
  } programs[] = {
      {settings.sourceRemoverPath, program_proof::Program::kRemover, false},
      {settings.sourcePlacerPath, program_proof::Program::kPlacer, false},
      {settings.sourceRoot + placer_texts::kLauncherFile, program_proof::Program::kSetup, true}};
  for (const auto& [path, shipped, mayBeMissing] : programs) {
    std::vector<uint8_t> program;
    const platform::FileResult read = program_proof::readProgram(path, &program);
    if (!read) {
      const bool missing = read.code() == platform::os_error::kFileNotFound ||
                           read.code() == platform::os_error::kPathNotFound;
      if (!mustRead || (mayBeMissing && missing)) continue;
      failedCall(read);
      return IDD_WRITE_FAILED;
    }
    if (!program_proof::isShipped(shipped, program)) {
      failedCheck("prove", path, "not the program this release shipped");
      return IDD_PROGRAM_REFUSED;
    }
  }
  return 0;
}

bool InstallRun::copyFile(const DualString& from, const DualString& place,
                          const DualString& name) {
  host.showOverall(0, formatText(u"%s", {directoryPart(from)}));
  showFileProgress(0, 0, false);
  host.pumpMessages();
  showFileProgress(0, 1, true);
  const DualString to = place + DualString(u"\\") + name;
  // Read whole from the source and proved there, in memory, where nobody else can change it
  // between the proof and the copy; then written through the folder it goes to as a file of
  // the run's own (never over a file or a link that is there), and flushed: it is what the
  // title's uninstall entry starts. Its attributes are not copied: a disc's read-only flag
  // stays there.
  std::vector<uint8_t> program;
  platform::FileResult result = program_proof::readProgram(from, &program);
  if (result && !program_proof::isShipped(programOf(name), program)) {
    failedCheck("prove", from, "not the program this release shipped");
    errorDialogId = IDD_PROGRAM_REFUSED;
    showFileProgress(0, 0, false);
    return false;
  }
  std::unique_ptr<platform::OpenFolder> holder;
  DualString leaf;
  if (result) {
    result = place == titleDir ? openHolderInTitle(name, &holder, &leaf)
                               : platform::openHolderBelow(place, name, &holder, &leaf);
  }
  std::unique_ptr<platform::OpenFile> target;
  if (result && !makeOwnFile(*holder, leaf, to, to, place == titleDir, &target)) {
    showFileProgress(0, 0, false);
    return false;
  }
  if (result) result = program_proof::writeProgram(*target, program, to);
  if (result) result = target->flush();
  if (target) {
    const platform::FileResult closed = target->close();
    if (result) result = closed;
  }
  if (result) {
    log.line(titleName, "copy", to, from);
  } else {
    failedCall(result);
    errorDialogId = IDD_WRITE_FAILED;
  }
  showFileProgress(1, 1, true);
  showFileProgress(0, 0, false);
  return result.ok();
}

void InstallRun::resetProgress() {
  host.showOverall(0, u"");
  showFileProgress(0, 0, false);
  host.pumpMessages();
}

void InstallRun::showOverallProgress(bool showCount, bool copying, const DualString& name) {
  const int position = showCount && fileCount > 0 ? fileIndex * 100 / fileCount : 0;
  DualString text(u"");
  if (!name.isEmpty()) {
    text = formatText(copying ? placer_texts::kCopyingFormat : u"%s", {name});
  }
  host.showOverall(position, text);
  showFileProgress(0, 0, false);
  host.pumpMessages();
}

void InstallRun::showFileProgress(int32_t current, int32_t total, bool pump) {
  host.showFile(current, total);
  if (pump) host.pumpMessages();
}

bool InstallRun::checkDataVolume(const DualString& label, const DualString& markerFile,
                                 const DualString& markerText) {
  for (;;) {
    if (volumeMarkerPresent(settings.sourceRoot, markerFile, markerText)) return true;
    if (label.isEmpty()) return false;
    const DualString format(placer_texts::kVolumeMissingFormat);
    const int at = format.find(u"%s");
    // At most 1,024 characters with the terminating zero, as the message has always been.
    const DualString message = (format.left(at) + label + format.mid(at + 2)).left(1023);
    failedCheck("data volume", settings.sourceRoot + markerFile, "the volume is not there");
    const bool again = host.lookForVolumeAgain(message);
    log.message(titleName, IDD_INSERT_DISC, "insert the disc", again ? "look again" : "give up");
    if (!again) {
      volumeMissing = true;
      errorDialogId = IDD_INSTALL_STOPPED;
      return false;
    }
  }
}
