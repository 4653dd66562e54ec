/*
 * Supplies the benches' inputs: a catalogue record looked up by id, an archive generated from that
 * record and cached on disk under the same id, and approved program files. An unknown id or a
 * failed archive write prints to stderr and exits with 1, so callers have no error to check.
 */
#include "bench/full_size_title.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/program_proof.h"
#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "edition/title_archive.h"
#include "edition/title_content.h"

namespace fs = std::filesystem;

AppInfo& benchTitle(const char* recordId) {
  for (AppInfo* title : titleCatalogue()) {
    if (title->recordId().toUtf8() == recordId) return *title;
  }
  std::fprintf(stderr, "no title %s\n", recordId);
  std::exit(1);
}

fs::path benchArchive(const fs::path& folder, const AppInfo& title, uint64_t dataBytes) {
  const fs::path archive = folder / (title.recordId().toUtf8() + ".zip");
  if (fs::exists(archive)) return archive;
  fs::create_directories(folder);
  std::printf("making the %s archive of %s (once)...\n",
              dataBytes == kFullSize ? "full-size" : "small", title.recordId().toUtf8().c_str());
  // The cast is unchecked, so the title passed in must really be a BrandApp.
  const auto& brand = static_cast<const BrandApp&>(title);
  const ProgramFileInfo noProgram;
  const auto members = planTitleContent(brand, dataBytes, 1, noProgram);
  std::string error;
  if (!writeTitleArchive(members, {}, archive.string() + ".part", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  // The final name appears only after a complete write; an interrupted run leaves just the .part
  // file, which the exists check above does not take for a finished archive.
  fs::rename(archive.string() + ".part", archive);
  return archive;
}

void writeShippedStandIns(const std::filesystem::path& sourceFolder, const std::string& remover,
                          const std::string& placer) {
  const std::pair<program_proof::Program, const std::string*> programs[] = {
      {program_proof::Program::kRemover, &remover}, {program_proof::Program::kPlacer, &placer}};
  for (const auto& [program, bytes] : programs) {
    const char* name = program == program_proof::Program::kRemover ? "remover.exe" : "placer.exe";
    // Binary mode keeps the file's bytes equal to those digested below.
    std::ofstream(sourceFolder / name, std::ios::binary) << *bytes;
    program_proof::approveForTests(
        program, *program_proof::digestOf(std::vector<uint8_t>(bytes->begin(), bytes->end())));
  }
}
