// edition_builder: makes the download edition and the disc images from a build's programs.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "edition/edition_builder.h"

namespace {

const char kUsage[] =
    "usage: edition_builder --programs DIR [--download DIR] [--discs DIR]\n"
    "                       [--full | --data-size BYTES] [--seed N] [--quiet]\n"
    "  --programs DIR    build folder with setup.exe, placer.exe, remover.exe, sample_title.exe\n"
    "  --download DIR    make the download edition in DIR\n"
    "  --discs DIR       make the three disc images in DIR\n"
    "  --full            titles as large as the catalogue says (several GB each)\n"
    "  --data-size N     bytes of data files per title (default: 2 MiB)\n"
    "  --seed N          seed of the generated title data (default: 1)\n";

// Accepts a whole decimal number only: 12x, an empty text and values beyond 64 bits are refused,
// and *value is then left untouched.
bool parseNumber(const char* text, uint64_t* value) {
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it.
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  // strtoull would take -1 and wrap it to a huge value, so a leading minus is refused here.
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-') return false;
  *value = v;
  return true;
}

std::string megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");  // the catalogue's texts are UTF-8
  EditionOptions options;

  options.progress = &std::cout;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but comes last matches no branch and ends in the usage text.
    const bool hasValue = i + 1 < argc;
    if (arg == "--programs" && hasValue) {
      options.programDir = argv[++i];
    } else if (arg == "--download" && hasValue) {
      options.downloadDir = argv[++i];
    } else if (arg == "--discs" && hasValue) {
      options.discDir = argv[++i];
    } else if (arg == "--full") {
      // Shares dataBytes with --data-size, so the later of the two wins.
      options.dataBytes = kFullSize;
    } else if (arg == "--data-size" && hasValue && parseNumber(argv[i + 1], &options.dataBytes) &&
               options.dataBytes > 0) {
      // The number was read from argv[i + 1] in the condition, so it is skipped only once it
      // proved good; a size of 0 falls through to the usage text.
      ++i;
    } else if (arg == "--seed" && hasValue && parseNumber(argv[i + 1], &options.seed)) {
      ++i;
    } else if (arg == "--quiet") {
      options.progress = nullptr;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  // The other folders are checked by buildEdition, which needs at least one of them.
  if (options.programDir.empty()) {
    std::cerr << kUsage;
    return 2;
  }

  EditionReport report;
  const bool ok = buildEdition(options, &report);
  // Printed before the result is tested, so missing programs show up for a failed build too.
  if (!report.missingPrograms.empty()) {
    std::cerr << "warning: missing from " << options.programDir.string() << ":";
    for (const std::string& name : report.missingPrograms) std::cerr << " " << name;
    std::cerr << "\nwarning: the edition was made without them" << std::endl;
  }
  // Exit code 1 means the build failed, 2 a wrong command line.
  if (!ok) {
    std::cerr << "edition_builder: " << report.error << std::endl;
    return 1;
  }
  std::cout << report.archives.size() << " title archives, " << megabytes(report.archiveBytes)
            << " (" << megabytes(report.installedBytes) << " installed)\n";
  for (const auto& image : report.discImages) {
    std::error_code ec;
    std::cout << image.string() << ": " << megabytes(std::filesystem::file_size(image, ec)) << "\n";
  }
  return 0;
}
