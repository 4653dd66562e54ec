#include "bench/full_size_title.h"

#include <cstdio>
#include <cstdlib>
#include <string>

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

fs::path fullSizeArchive(const fs::path& folder, const AppInfo& title) {
  const fs::path archive = folder / (title.recordId().toUtf8() + ".zip");
  if (fs::exists(archive)) return archive;
  fs::create_directories(folder);
  std::printf("making the full-size archive of %s (once)...\n", title.recordId().toUtf8().c_str());
  const auto& brand = static_cast<const BrandApp&>(title);
  const ProgramFileInfo noProgram;
  const auto members = planTitleContent(brand, kFullSize, 1, noProgram);
  std::string error;
  if (!writeTitleArchive(members, {}, archive.string() + ".part", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  fs::rename(archive.string() + ".part", archive);
  return archive;
}
