// Writes the fuzzer's seed corpus into the folder given: one file per sample archive, and the
// archives the usual ZIP tools write of a few files and of a few dozen (kept under the 16 KiB
// the fuzzer reads). A tool that fails stops it: the seeds would lack what real tools write.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/tool_archives.h"
#include "tests/support/zip_samples.h"

namespace fs = std::filesystem;

namespace {

bool writeFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  const bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f != nullptr) std::fclose(f);
  if (!ok) std::perror(path.c_str());
  return ok;
}

std::string seedName(const std::string& archiverName) {
  std::string name = "tool-" + archiverName;
  for (char& c : name) {
    if (c == ' ') c = '-';
  }
  return name;
}

bool writeToolSeeds(const fs::path& seeds) {
  std::string pattern = (fs::temp_directory_path() / "zip-seeds-XXXXXX").string();
  if (mkdtemp(&pattern[0]) == nullptr) {
    std::perror("mkdtemp");
    return false;
  }
  const fs::path work = pattern;
  const fs::path varied = work / "varied";
  const fs::path many = work / "many";
  ziptest::writeSourceFiles(varied, ziptest::variedFiles(true));
  ziptest::writeSourceFiles(many, ziptest::manyFiles(50));
  bool ok = true;
  for (const ziptest::ToolArchiver& archiver : ziptest::toolArchivers()) {
    std::string error;
    const std::string name = seedName(archiver.name);
    ok = ziptest::makeToolArchive(archiver, varied, seeds / (name + ".zip"), &error);
    if (ok && archiver.writesDescriptors && archiver.fromStdin.empty()) {
      ok = ziptest::makeToolArchive(archiver, many, seeds / (name + "-many.zip"), &error);
    }
    if (!ok) {
      std::fprintf(stderr, "%s\n", error.c_str());
      break;
    }
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  for (const ziptest::Sample& sample : ziptest::sampleArchives()) {
    if (!writeFile(std::string(argv[1]) + "/" + sample.name + ".zip", sample.bytes)) return 1;
  }
  return writeToolSeeds(argv[1]) ? 0 : 1;
}
