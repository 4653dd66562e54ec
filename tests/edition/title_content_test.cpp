/*
 * Plans the members of a title and checks the plan against itself. The names must come in sorted
 * order, the data files must add up to the requested byte count, and the manifest text must parse
 * back to the entries derived from the same members. The data files' checksums are then recomputed
 * from the bytes the members yield. A second test goes the other way and asks how much data fills
 * a title up to its catalogue size.
 */
#include "edition/title_content.h"

#include <gtest/gtest.h>

#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "tests/edition/read_all.h"

namespace {

TEST(TitleContent, MembersAreSortedAndFillTheTitleSizeAndTheManifestListsThem) {
  const auto& title = dynamic_cast<const BrandApp&>(*titleCatalogue()[4]);  // template set R1
  ProgramFileInfo program;
  program.present = true;
  program.size = 1234;
  program.crc32 = 0xabcdef01u;
  const uint64_t dataBytes = 1 << 20;
  const std::vector<TitleMember> members = planTitleContent(title, dataBytes, 1, program);

  std::vector<std::string> names;
  uint64_t data = 0;
  for (const TitleMember& m : members) {
    names.push_back(m.name);
    if (m.type == TitleMember::Type::DataFile) data += m.size;
  }
  const std::vector<std::string> expected = {
      "dat.arc", "doc/",          "doc/はじめにお読みください.txt",
      "gra.arc", "kazemachi.exe", "manifest.txt",
      "msg.arc", "snd.arc",       "sys.arc"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(data, dataBytes);

  // Index 5 is the place of manifest.txt in the expected order above; a new member that sorts
  // before it moves this index.
  const TitleMember& manifest = members[5];
  std::vector<ManifestEntry> listed;
  ASSERT_TRUE(parseManifest(manifest.text, &listed));
  EXPECT_EQ(listed, manifestEntriesOf(members));
  EXPECT_EQ(listed.size(), members.size() - 2);  // all but the folder and the manifest
  const ManifestEntry* exe = findManifestEntry(listed, "kazemachi.exe");
  ASSERT_NE(exe, nullptr);
  // The plan gets the program's size and checksum but not its bytes, so the manifest must repeat
  // the value passed in.
  EXPECT_EQ(exe->crc32, 0xabcdef01u);
  for (const TitleMember& m : members) {
    if (m.type != TitleMember::Type::DataFile) continue;
    FileChecksum sum;
    const std::vector<uint8_t> bytes = readAll(m.data);
    sum.update(bytes.data(), bytes.size());
    EXPECT_EQ(findManifestEntry(listed, m.name)->crc32, sum.crc32()) << m.name;
  }

  // Without its program the title still has its data, read-me and manifest.
  ProgramFileInfo none;
  for (const TitleMember& m : planTitleContent(title, dataBytes, 1, none)) {
    EXPECT_NE(m.type, TitleMember::Type::Program);
  }
}

TEST(TitleContent, FullSizeTitlesAreAsLargeAsTheCatalogueSays) {
  ProgramFileInfo program;
  program.present = true;
  program.size = 2500000;
  for (const AppInfo* title : titleCatalogue()) {
    const auto& brand = dynamic_cast<const BrandApp&>(*title);
    const uint64_t data = fullSizeDataBytes(brand, program);
    // The read-me and the manifest take the rest: well under 8 KiB together.
    EXPECT_LE(data + program.size, title->installSize());
    // The 8192 is added on the left because the sizes are unsigned: subtracting it from a smaller
    // number would wrap.
    EXPECT_GE(data + program.size + 8192, title->installSize());
  }
}

}  // namespace
