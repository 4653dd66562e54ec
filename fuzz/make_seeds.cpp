// Writes the fuzzer's seed corpus, one file per sample archive, into the folder given.
#include <cstdio>
#include <string>

#include "tests/support/zip_samples.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  for (const ziptest::Sample& sample : ziptest::sampleArchives()) {
    const std::string path = std::string(argv[1]) + "/" + sample.name + ".zip";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr ||
        std::fwrite(sample.bytes.data(), 1, sample.bytes.size(), f) != sample.bytes.size()) {
      std::perror(path.c_str());
      return 1;
    }
    std::fclose(f);
  }
  return 0;
}
