/*
 * Checks the data volumes' marker texts, marker files and first label, and that each catalogue
 * title maps to the expected volume.
 */
#include "core/data_volumes.h"

#include <gtest/gtest.h>

#include "core/title_catalogue.h"
#include "core/title_record.h"

namespace {

// Searches all title records, not just the catalogue, and throws on an unknown id, so a missing
// record cannot pass for one without a volume.
const AppInfo& recordWithId(int controlId) {
  const AppInfo* const* records = allTitleRecords();
  for (int i = 0; i < kTitleRecordCount; ++i) {
    if (records[i]->controlId() == controlId) return *records[i];
  }
  throw std::runtime_error("no such title");
}

TEST(DataVolumes, HoldTheEditionsTitlesInCatalogueOrder) {
  const char* const expectedMarkers[] = {
      "hkset.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.disc.s1",
      "hkset.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.disc.s2",
      "hkset.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.disc.s3",
  };
  const char* const expectedFiles[] = {"disc_s1", "disc_s2", "disc_s3"};
  for (int v = 0; v < kDataVolumeCount; ++v) {
    EXPECT_STREQ(dataVolumes()[v].markerText, expectedMarkers[v]);
    EXPECT_STREQ(dataVolumes()[v].markerFile, expectedFiles[v]);
  }
  EXPECT_STREQ(dataVolumes()[0].label, "ほしかげ堂スペシャルパック データ(s1)");
  // Indexed by catalogue position: titles 0 to 2 are on volume 0, 3 and 4 on volume 1, 5 and 6 on
  // volume 2. A title added to the catalogue needs an entry here.
  const int expectedVolume[] = {0, 0, 0, 1, 1, 2, 2};
  int position = 0;
  for (const AppInfo* title : titleCatalogue()) {
    EXPECT_EQ(dataVolumeOf(*title), &dataVolumes()[expectedVolume[position++]])
        << title->controlId();
  }
  EXPECT_EQ(dataVolumeOf(recordWithId(1016)), nullptr);
}

}  // namespace
