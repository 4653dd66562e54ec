#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "edition/title_content.h"

// Makes the edition a customer gets, from the programs of one build:
// - the download edition: one folder with setup.exe, placer.exe, remover.exe, readme.htm, the
//   marker files disc_s1, disc_s2, disc_s3 and data/<recordId>.zip for every title;
// - the disc edition: one ISO 9660/Joliet image per data volume, each with the programs, the
//   read-me, its marker file and the archives of its titles; disc 1 also has autorun.inf.
// Each title's archive holds the sample title program under the title's program name, the
// data files its settings name (generated), a read-me folder and a manifest.
//
// A marker file holds exactly its marker text, with no line break after it.
// A program missing from the build folder is reported in missingPrograms and left out; the
// rest of the edition is still made.

// The data of a small title, for tests and the demo (the program and read-me come on top).
constexpr uint64_t kSmallDataBytes = 2u << 20;

struct EditionOptions {
  std::filesystem::path programDir;   // holds setup.exe, placer.exe, remover.exe, sample_title.exe
  std::filesystem::path downloadDir;  // empty: no download edition
  std::filesystem::path discDir;      // empty: no disc images
  uint64_t dataBytes = kSmallDataBytes;  // data files of each title; kFullSize: installSize
  uint64_t seed = 1;                     // of the generated data
  std::ostream* progress = nullptr;      // a line per step, when set
};

struct EditionReport {
  std::vector<std::string> missingPrograms;  // file names, in the order looked for
  std::vector<std::filesystem::path> archives;
  std::vector<std::filesystem::path> discImages;
  uint64_t archiveBytes = 0;    // all archives together
  uint64_t installedBytes = 0;  // all titles installed
  std::string error;            // why building stopped
};

// The programs the edition ships beside its data, and the one its titles are made of.
extern const char* const kEditionPrograms[3];
constexpr const char* kSampleTitleProgram = "sample_title.exe";
constexpr const char* kReadmeFileName = "readme.htm";

// False with report->error when something could not be made. An output folder must be empty,
// missing, or an edition made before (it is then replaced).
bool buildEdition(const EditionOptions& options, EditionReport* report);

// The name of a volume's disc image, e.g. "hkset_s1.iso".
std::string discImageName(const char* volumeName);
