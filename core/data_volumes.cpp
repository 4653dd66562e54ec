#include "core/data_volumes.h"

#include <string>

#include "core/title_record.h"

namespace {

// The catalogue's 1st to 3rd, 4th and 5th, 6th and 7th titles.
const char* const kArchivesS1[] = {"rapto_hoshioka.zip", "rapto_soukyu.zip", "rapto_tsukikage.zip",
                                   ""};
const char* const kArchivesS2[] = {"rapto_byakuya.zip", "rapto_kazemachi.zip", ""};
const char* const kArchivesS3[] = {"rapto_garasu.zip", "rapto_shiosai.zip", ""};

const DataVolume kVolumes[kDataVolumeCount] = {
    {"s1", "ほしかげ堂スペシャルパック データ(s1)", "disc_s1",
     "hkset.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.disc.s1", kArchivesS1, "HKSET_S1"},
    {"s2", "ほしかげ堂スペシャルパック データ(s2)", "disc_s2",
     "hkset.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.disc.s2", kArchivesS2, "HKSET_S2"},
    {"s3", "ほしかげ堂スペシャルパック データ(s3)", "disc_s3",
     "hkset.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.disc.s3", kArchivesS3, "HKSET_S3"},
};

}  // namespace

const DataVolume* dataVolumes() { return kVolumes; }

const DataVolume* dataVolumeOf(const AppInfo& title) {
  // The table's names are UTF-8 (ASCII in fact), compared with the UTF-8 form of the name.
  const std::string archive = title.archiveName().toUtf8();
  for (const DataVolume& volume : kVolumes) {
    for (const char* const* name = volume.archives; **name != '\0'; ++name) {
      if (archive == *name) return &volume;
    }
  }
  return nullptr;
}
