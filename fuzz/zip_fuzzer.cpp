// libFuzzer target: any bytes as an archive held in memory; the directory is scanned and every
// listed member extracted into a sink that discards it. The reader may reject the bytes or
// throw its own errors, but must not crash, hang, leak or allocate without bound.
#include <clocale>
#include <cstddef>
#include <cstdint>

#include "archive/memory_file_reader.h"
#include "archive/zip_file.h"

namespace {

class NullWriter final : public exlib::ZipFile::FileWriter {
 public:
  uint64_t write(const void*, uint64_t length) override { return length; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Names are decoded as the programs do, in a locale that can hold them.
  std::setlocale(LC_ALL, "C.UTF-8");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  exlib::MemoryFileReader reader(data, size);
  exlib::ZipFile zip;
  // The low bit of the size picks keepOpen, so both ways of reaching the source are fuzzed.
  if (!zip.open(&reader, (size & 1) == 0)) return 0;
  NullWriter sink;
  for (int i = 0; i < zip.entryCount(); ++i) {
    try {
      zip.extract(&sink, static_cast<uint32_t>(i));
    } catch (const exlib::ZipFile::Error&) {
    }
  }
  return 0;
}
