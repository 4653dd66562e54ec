/*
 * Checks the way from a title's settings to its file names, and from a program name back to the
 * title. The expected data files are written out by control id, while the program names are read
 * from each catalogue title and looked up again. Found titles are compared by address, so a lookup
 * must return the very record the catalogue holds, not an equal one.
 */
#include "edition/title_files.h"

#include <gtest/gtest.h>

#include "core/title_catalogue.h"
#include "core/title_record.h"

namespace {

using Names = std::vector<std::string>;

// Searches all records, not only the catalogue: 1003 has an empty program name, which the
// catalogue loop below would reject. An unknown id throws, which fails the test.
const BrandApp& titleWithId(int controlId) {
  const AppInfo* const* records = allTitleRecords();
  for (int i = 0; i < kTitleRecordCount; ++i) {
    if (records[i]->controlId() == controlId) return dynamic_cast<const BrandApp&>(*records[i]);
  }
  throw std::runtime_error("no such title");
}

TEST(TitleFiles, DataFilesAreTheFilesTheSettingsNameInTemplateOrder) {
  const Names r1 = {"msg.arc", "gra.arc", "snd.arc", "dat.arc", "sys.arc"};
  const Names r2 = {"msg.arc", "gra.arc", "snd.arc", "dat.arc", "system.arc"};
  const Names r3 = {"script.arc", "pict.arc", "bgm.arc", "voice.arc", "se.arc"};
  const Names n3 = {"script.arc", "pict.arc", "bgm.arc", "voice0.arc", "voice1.arc", "se.arc"};
  const struct {
    int controlId;
    Names files;
  } cases[] = {
      {1017, r3}, {1018, r2}, {1019, r2}, {1020, r2}, {1021, r1},
      {1022, r1}, {1023, r1}, {1013, n3}, {1009, {}},  // N1 names folders only
      {1003, {}},                                      // K names the program, which is not data
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.controlId);
    EXPECT_EQ(titleDataFiles(titleWithId(c.controlId)), c.files);
  }
}

TEST(TitleFiles, TitleIsFoundByItsProgramFileNameInAnyCase) {
  for (const AppInfo* title : titleCatalogue()) {
    const auto& brand = dynamic_cast<const BrandApp&>(*title);
    const std::string program = titleProgramName(brand);
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(titleByProgramName(program), &brand);
    std::string upper = program;
    // Shifts ASCII letters only, so 'h' (104) becomes 'H' (72) while digits, dots and underscores
    // stay.
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    EXPECT_EQ(titleByProgramName(upper), &brand) << upper;
  }
  EXPECT_EQ(titleByProgramName("hoshioka.exe"), &titleWithId(1017));
  EXPECT_EQ(titleByProgramName("sample_title.exe"), nullptr);
  EXPECT_EQ(titleByProgramName("hoshioka"), nullptr);
  EXPECT_EQ(titleByProgramName(""), nullptr);
  // Brand 1 keeps a folder name in auxName, never a program name.
  EXPECT_EQ(titleProgramName(titleWithId(1003)), "");
}

}  // namespace
