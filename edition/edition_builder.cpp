/*
 * Assembles the editions in stages: look for the programs, prepare the output folders, write the
 * title archives, then lay out the download folder and the disc images. The archives are made once
 * and shared, so they must all be finished before an image is built. Programs, read-me and marker
 * files are written straight into the download folder, while the discs map the programs from the
 * build folder and the small files from a temporary work folder. The first failure stops the build
 * with its reason in the report; what was made by then stays on disk.
 */
#include "edition/edition_builder.h"

#include <fstream>
#include <system_error>

#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "core/data_volumes.h"
#include "edition/disc_image.h"
#include "edition/readme_document.h"
#include "edition/title_archive.h"
#include "edition/title_content.h"

namespace fs = std::filesystem;

const char* const kEditionPrograms[3] = {"setup.exe", "placer.exe", "remover.exe"};

std::string discImageName(const char* volumeName) {
  return std::string("hkset_") + volumeName + ".iso";
}

namespace {

constexpr const char* kWorkFolder = ".edition-work";

bool writeFile(const fs::path& path, const std::string& bytes, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the test flushes the buffer, so a full disk is caught here too.
  out.close();
  if (!out) {
    *error = "cannot write " + path.string();
    return false;
  }
  return true;
}

// An output folder may be reused only when it is empty or holds what we made before: a
// mistyped path must not wipe someone's files.
bool prepareFolder(const fs::path& folder, const std::vector<std::string>& ourMarks,
                   std::string* error) {
  std::error_code ec;
  if (fs::exists(folder, ec) && !fs::is_empty(folder, ec)) {
    bool ours = false;
    // One mark is enough to call the folder ours.
    for (const std::string& mark : ourMarks) ours = ours || fs::exists(folder / mark, ec);
    if (!ours) {
      *error = folder.string() + " is not empty and holds no edition; not touching it";
      return false;
    }
    fs::remove_all(folder, ec);
    if (ec) {
      *error = "cannot clear " + folder.string() + ": " + ec.message();
      return false;
    }
  }
  // remove_all took the folder itself away too, so it is made anew here; an existing empty folder
  // is no error.
  fs::create_directories(folder, ec);
  if (ec) {
    *error = "cannot create " + folder.string() + ": " + ec.message();
    return false;
  }
  return true;
}

bool checksumFile(const fs::path& path, ProgramFileInfo* info) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  FileChecksum sum;
  char buffer[1 << 16];
  // The last read usually comes up short and sets the fail state, yet gcount still tells what
  // arrived: 70000 bytes are read as 65536 and then 4464.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    sum.update(buffer, static_cast<size_t>(in.gcount()));
  }
  info->present = true;
  info->size = sum.size();
  info->crc32 = sum.crc32();
  return true;
}

// Empty means failure, with the reason in *error; a good text is never empty.
std::string autorunText(std::string* error) {
  std::string label;
  if (!toCodePage932(dataVolumes()[0].label, &label)) {
    *error = "the disc label has no form in code page 932";
    return {};
  }
  return "[autorun]\r\nopen=setup.exe\r\nicon=setup.exe,0\r\nlabel=" + label + "\r\n";
}

void say(const EditionOptions& options, const std::string& line) {
  // Flushed at once, so a line shows before the long step it announces.
  if (options.progress) *options.progress << line << std::endl;
}

}  // namespace

bool buildEdition(const EditionOptions& options, EditionReport* report) {
  *report = EditionReport();
  std::string& error = report->error;
  if (options.downloadDir.empty() && options.discDir.empty()) {
    error = "nothing to make: give a download folder, a disc folder or both";
    return false;
  }
  std::vector<std::string> programs(std::begin(kEditionPrograms), std::end(kEditionPrograms));
  programs.push_back(kSampleTitleProgram);
  std::error_code ec;
  for (const std::string& program : programs) {
    if (!fs::is_regular_file(options.programDir / program, ec)) {
      report->missingPrograms.push_back(program);
    }
  }

  // The first volume's marker file serves as the sign of an earlier download edition.
  if (!options.downloadDir.empty() &&
      !prepareFolder(options.downloadDir, {dataVolumes()[0].markerFile}, &error)) {
    return false;
  }
  // A run that failed while making discs leaves the work folder behind; counting it as a mark lets
  // the next run clear the folder.
  if (!options.discDir.empty() &&
      !prepareFolder(options.discDir, {discImageName(dataVolumes()[0].name), kWorkFolder},
                     &error)) {
    return false;
  }
  // The archives live in the download edition, or in a work folder when only discs are made.
  const fs::path work = options.discDir.empty() ? fs::path() : options.discDir / kWorkFolder;
  const fs::path dataDir = (options.downloadDir.empty() ? work : options.downloadDir) / "data";
  fs::create_directories(dataDir, ec);
  if (ec) {
    error = "cannot create " + dataDir.string() + ": " + ec.message();
    return false;
  }

  ProgramFileInfo sample;
  const fs::path samplePath = options.programDir / kSampleTitleProgram;
  // The result is not tested: if the file cannot be opened, sample keeps its initial state, and
  // that is what the planning gets.
  checksumFile(samplePath, &sample);
  for (const AppInfo* title : titleCatalogue()) {
    const auto* brand = dynamic_cast<const BrandApp*>(title);
    // Only BrandApp titles get an archive; any other type in the catalogue is passed over.
    if (!brand) continue;
    const fs::path archive = dataDir / title->archiveName().toUtf8();
    say(options, "archive " + archive.string());
    const std::vector<TitleMember> members =
        planTitleContent(*brand, options.dataBytes, options.seed, sample);
    if (!writeTitleArchive(members, samplePath, archive, &error)) return false;
    report->archives.push_back(archive);
    report->archiveBytes += fs::file_size(archive, ec);
    for (const TitleMember& m : members) report->installedBytes += m.size;
  }

  std::string readme;
  // Converted once, before either edition needs it, since both write the same bytes.
  if (!toCodePage932(readmeHtmlUtf8(), &readme)) {
    error = "the read-me has characters with no form in code page 932";
    return false;
  }

  if (!options.downloadDir.empty()) {
    say(options, "download edition " + options.downloadDir.string());
    for (const char* program : kEditionPrograms) {
      // Already listed in missingPrograms, so leaving it out is no error.
      if (!fs::is_regular_file(options.programDir / program, ec)) continue;
      fs::copy_file(options.programDir / program, options.downloadDir / program,
                    fs::copy_options::overwrite_existing, ec);
      if (ec) {
        error = "cannot copy " + std::string(program) + ": " + ec.message();
        return false;
      }
    }
    if (!writeFile(options.downloadDir / kReadmeFileName, readme, &error)) return false;
    for (int v = 0; v < kDataVolumeCount; ++v) {
      const DataVolume& volume = dataVolumes()[v];
      if (!writeFile(options.downloadDir / volume.markerFile, volume.markerText, &error)) {
        return false;
      }
    }
  }

  if (!options.discDir.empty()) {
    // The small files of the discs are written once into the work folder and mapped from there.
    fs::create_directories(work, ec);
    const fs::path readmeFile = work / kReadmeFileName;
    const fs::path autorunFile = work / "autorun.inf";
    const std::string autorun = autorunText(&error);
    if (autorun.empty() || !writeFile(readmeFile, readme, &error) ||
        !writeFile(autorunFile, autorun, &error)) {
      return false;
    }
    for (int v = 0; v < kDataVolumeCount; ++v) {
      const DataVolume& volume = dataVolumes()[v];
      const fs::path marker = work / volume.markerFile;
      if (!writeFile(marker, volume.markerText, &error)) return false;
      DiscImageLayout layout;
      layout.imagePath = options.discDir / discImageName(volume.name);
      layout.volumeId = volume.volumeId;
      for (const char* program : kEditionPrograms) {
        if (fs::is_regular_file(options.programDir / program, ec)) {
          layout.files.emplace_back(options.programDir / program, program);
        }
      }
      layout.files.emplace_back(readmeFile, kReadmeFileName);
      layout.files.emplace_back(marker, volume.markerFile);
      if (v == 0) layout.files.emplace_back(autorunFile, "autorun.inf");
      for (const AppInfo* title : titleCatalogue()) {
        // Comparing addresses works because dataVolumeOf returns a pointer into the same table
        // that dataVolumes hands out; a title with no volume gives null and goes on no disc.
        if (dataVolumeOf(*title) != &volume) continue;
        const std::string name = title->archiveName().toUtf8();
        layout.files.emplace_back(dataDir / name, "data/" + name);
      }
      say(options, "disc image " + layout.imagePath.string());
      if (!makeDiscImage(layout, &error)) return false;
      report->discImages.push_back(layout.imagePath);
    }
    // Only now may the work folder go: each image took its read-me and marker from it, and without
    // a download edition its archives too. A failure to remove it is ignored.
    fs::remove_all(work, ec);
  }
  return true;
}
