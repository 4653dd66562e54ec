/*
 * Checks generated data files by reading them whole: that the bytes follow from the seed and not
 * from the way they are read, that zlib shrinks each kind of file by a plausible amount, and that
 * the planned sizes add up to a title's install size. plan() makes a plan of one file and readAll
 * drains it through a DataFileStream, so two calls give two complete files to compare.
 */
#include "edition/content_generator.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <numeric>

#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "tests/edition/read_all.h"
#include "edition/title_files.h"

namespace {

// Compressed over original size at zlib level 6. Data that does not shrink comes out slightly
// above 1, hence the upper limit of 1.01 for sound.
double compressedRatio(const std::vector<uint8_t>& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<Bytef> out(size);
  EXPECT_EQ(compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 6), Z_OK);
  return static_cast<double>(size) / static_cast<double>(bytes.size());
}

DataFilePlan plan(const char* name, uint64_t size, uint64_t seed) {
  return planDataFiles("rapto_test", {name}, size, seed)[0];
}

TEST(ContentGenerator, SameSeedSameBytesWhateverTheReadSizes) {
  const DataFilePlan p = plan("msg.arc", 300000, 7);
  const std::vector<uint8_t> once = readAll(p, 4096);
  EXPECT_EQ(once.size(), 300000u);
  // Pieces of 65549 bytes end at other offsets than pieces of 4096, so state lost between reads
  // would show.
  EXPECT_EQ(readAll(p, 65536 + 13), once);
  DataFileStream stream(p);
  std::vector<uint8_t> part(1000);
  stream.read(part.data(), part.size());
  // The stream stands at byte 1000 here; without a full reset the next read would be short or
  // different.
  stream.rewind();
  std::vector<uint8_t> again(once.size());
  EXPECT_EQ(stream.read(again.data(), again.size()), once.size());
  EXPECT_EQ(again, once);
  // A read of 0 bytes at the end is what stops the loop in readAll.
  EXPECT_EQ(stream.read(again.data(), 1), 0u);
  EXPECT_NE(readAll(plan("msg.arc", 300000, 8)), once);
}

TEST(ContentGenerator, KindsAreAsCompressibleAsGameData) {
  const struct {
    const char* name;
    ContentKind kind;
    double minRatio, maxRatio;
  } cases[] = {
      {"msg.arc", ContentKind::Script, 0.15, 0.6},
      {"script.arc", ContentKind::Script, 0.15, 0.6},
      {"dat.arc", ContentKind::Data, 0.2, 0.75},
      {"system.arc", ContentKind::Library, 0.2, 0.75},
      {"gra.arc", ContentKind::Picture, 0.6, 0.97},
      {"snd.arc", ContentKind::Sound, 0.9, 1.01},
      {"voice1.arc", ContentKind::Sound, 0.9, 1.01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(contentKindOf(c.name), c.kind);
    const double ratio = compressedRatio(readAll(plan(c.name, 4 << 20, 3)));
    EXPECT_GE(ratio, c.minRatio);
    EXPECT_LE(ratio, c.maxRatio);
  }
}

TEST(ContentGenerator, DataBytesAreSharedExactlyAmongTheFiles) {
  for (const AppInfo* title : titleCatalogue()) {
    const auto& brand = dynamic_cast<const BrandApp&>(*title);
    const auto plans =
        planDataFiles(title->recordId().toUtf8(), titleDataFiles(brand), title->installSize(), 1);
    ASSERT_EQ(plans.size(), titleDataFiles(brand).size());
    uint64_t total = 0;
    for (const auto& p : plans) {
      EXPECT_GT(p.size, 0u) << p.name;
      total += p.size;
    }
    // Rounding while the size is divided up must not lose or add a byte.
    EXPECT_EQ(total, title->installSize());
  }
}

}  // namespace
