/*
 * Pins down the title records and the list the programs offer from them. Some tests look at
 * titleCatalogue(), the seven titles on offer, others at allTitleRecords(), which also holds the
 * other brands' records. The expected ids, registry places, sizes and templates are written out
 * here, so a change to a record must be made in both places. Most lookups go through record(),
 * which finds a record by its control id.
 */
#include "core/title_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Searches all records, not just the offered ones, and returns null for an unknown id.
const AppInfo* record(int controlId) {
  for (int i = 0; i < kTitleRecordCount; ++i) {
    if (allTitleRecords()[i]->controlId() == controlId) return allTitleRecords()[i];
  }
  return nullptr;
}

TEST(TitleCatalogue, OffersTheSevenBrand3TitlesInOrderAndStaysTheSame) {
  PtrList<AppInfo>& first = titleCatalogue();
  PtrList<AppInfo>& second = titleCatalogue();
  // Both calls must give the same list object, not merely equal contents.
  EXPECT_EQ(&first, &second);
  ASSERT_EQ(second.count(), 7);
  EXPECT_FALSE(second.ownsElements());
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(second.at(i)->controlId(), 1017 + i);
    EXPECT_NE(dynamic_cast<const RaptoApp*>(second.at(i)), nullptr);
  }
}

TEST(TitleCatalogue, OnlyRecord1015HasAPrerequisite) {
  titleCatalogue();
  for (int i = 0; i < kTitleRecordCount; ++i) {
    const AppInfo* title = allTitleRecords()[i];
    SCOPED_TRACE(title->controlId());
    // Compares pointers: the prerequisite must be the very record 1016, not a copy of it, and each
    // other title must have none.
    EXPECT_EQ(title->prerequisite(), title->controlId() == 1015 ? record(1016) : nullptr);
  }
}

TEST(TitleCatalogue, IdsStepByOneInCatalogueOrder) {
  for (int i = 0; i < kTitleRecordCount; ++i) {
    EXPECT_EQ(allTitleRecords()[i]->controlId(), 1003 + i);
    EXPECT_EQ(allTitleRecords()[i]->imageId(), 140 + i);
  }
}

TEST(TitleCatalogue, BrandsTheirRegistryPlacesAndTemplates) {
  struct Brand {
    int firstId, lastId;
    const char* recordPrefix;
    platform::RegistryRoot root;
    const char* keyPrefix;
    bool allowsProgramFiles;
  };
  const Brand brands[] = {
      {1003, 1008, "komet_", platform::RegistryRoot::LocalMachine, "Software\\Hoshikage\\KMD.",
       true},
      {1009, 1016, "nebra_", platform::RegistryRoot::CurrentUser, "Software\\Nebra\\", false},
      {1017, 1023, "rapto_", platform::RegistryRoot::CurrentUser, "Software\\Rapto\\", false},
  };
  // Declared outside the brand loop, so ids and names must be unique across all three brands;
  // insert().second is false for a repeat.
  std::set<std::string> recordIds, displayNames;
  for (const Brand& brand : brands) {
    for (int id = brand.firstId; id <= brand.lastId; ++id) {
      SCOPED_TRACE(id);
      const auto* title = dynamic_cast<const BrandApp*>(record(id));
      ASSERT_NE(title, nullptr);
      const std::string recordId = title->recordId().toUtf8();
      // rfind with position 0 tries only the start of the text, so 0 means it begins with the
      // prefix.
      EXPECT_EQ(recordId.rfind(brand.recordPrefix, 0), 0u);
      EXPECT_EQ(recordId.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"),
                std::string::npos);
      EXPECT_TRUE(recordIds.insert(recordId).second) << "duplicate record id";
      EXPECT_TRUE(displayNames.insert(title->displayName().toUtf8()).second);
      EXPECT_FALSE(title->shortName().isEmpty());
      EXPECT_EQ(title->archiveName(), title->recordId() + DualString(u".zip"));
      EXPECT_EQ(title->registryRoot(), brand.root);
      EXPECT_EQ(title->registryKey(), DualString(brand.keyPrefix) + title->keyName());
      EXPECT_EQ(title->allowsProgramFiles(), brand.allowsProgramFiles);
      // Must stop the test here, as the next line reads the list's first entry.
      ASSERT_NE(title->registryTemplates(), nullptr);
      EXPECT_NE(title->registryTemplates()[0], nullptr);
      EXPECT_GT(title->installSize(), 0u);

      const std::string keyName = title->keyName().toUtf8();
      const std::string auxName = title->auxName().toUtf8();
      // The first brand's records follow from the key name alone: it gives the record id and the
      // single template's program, and a null ends the list after that one.
      if (brand.firstId == 1003) {
        EXPECT_EQ(recordId, "komet_" + keyName);
        EXPECT_EQ(std::string(title->registryTemplates()[0]),
                  "ExecuteProgram=%dir%\\" + keyName + ".exe");
        EXPECT_EQ(title->registryTemplates()[1], nullptr);
      } else {
        // A name shorter than four characters makes the subtraction wrap round and substr throw,
        // which also fails the test.
        EXPECT_EQ(auxName.substr(auxName.size() - 4), ".exe");
      }
      if (brand.firstId == 1017) {
        EXPECT_EQ(keyName.back(), 'B');
      }
    }
  }
}

TEST(TitleCatalogue, SizesAndTemplateSetsOfTheEdition) {
  struct Row {
    int controlId;
    // 64 bits wide because sizes such as 2412806144 exceed a signed 32-bit integer.
    uint64_t installSize;
    // Null for 1017, whose set is recognised by its VOICE_ARC entry instead.
    const char* libraryEntry;  // what tells the template sets of this edition apart
  };
  const Row rows[] = {
      {1017, 848924672, nullptr},       {1018, 1629638656, "system.arc"},
      {1019, 1659125760, "system.arc"}, {1020, 2244530176, "system.arc"},
      {1021, 2412806144, "sys.arc"},    {1022, 1018146816, "sys.arc"},
      {1023, 1675112448, "sys.arc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.controlId);
    const auto* title = static_cast<const AppBase*>(record(row.controlId));
    EXPECT_EQ(title->installSize(), row.installSize);
    int count = 0;
    std::string all;
    // The list ends with a null pointer. Each entry is joined with a closing bar, so a search for
    // "MEDIA_TYPE=DVD|" cannot match a longer value that merely starts the same.
    for (const char* const* t = title->registryTemplates(); *t; ++t, ++count)
      all += *t + std::string("|");
    EXPECT_EQ(count, 8);
    // Fixes the first two entries and their order; the entries searched for below may stand
    // anywhere.
    EXPECT_EQ(all.rfind("INSTALL_TYPE=0|INSTALL_PATH=%dir%\\|", 0), 0u);
    EXPECT_NE(all.find("MEDIA_TYPE=DVD|"), std::string::npos);
    if (row.libraryEntry) {
      EXPECT_NE(all.find(std::string("LIB_ARC=%dir%\\") + row.libraryEntry + "|"),
                std::string::npos);
    } else {
      EXPECT_NE(all.find("VOICE_ARC=%dir%\\voice.arc|"), std::string::npos);
    }
  }
}

TEST(TitleCatalogue, JapaneseTextsComeOutRightWhenReadAfterTheLocaleIsSet) {
  // The records were built before main set the locale; their texts must still convert.
  const AppInfo* title = titleCatalogue().at(0);
  // The text is read here, at run time, and must both equal the UTF-16 literal and have a narrow
  // form.
  const DualString name = title->displayName();
  EXPECT_EQ(name, DualString(u"星降る丘のアトリエ"));
  EXPECT_TRUE(name.hasNarrowForm());
  EXPECT_EQ(DualString(name), name);  // and survive a copy
}

}  // namespace
