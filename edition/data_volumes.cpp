/*
 * Holds the fixed table of data volumes and finds a title's volume by its control id.
 */
#include "edition/data_volumes.h"

#include "core/title_record.h"

namespace {

const DataVolume kVolumes[kDataVolumeCount] = {
    {"s1", "ほしかげ堂スペシャルパック データ(s1)", "disc_s1",
     "hkset.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.disc.s1", "HKSET_S1", 1017, 1019},
    {"s2", "ほしかげ堂スペシャルパック データ(s2)", "disc_s2",
     "hkset.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.disc.s2", "HKSET_S2", 1020, 1021},
    {"s3", "ほしかげ堂スペシャルパック データ(s3)", "disc_s3",
     "hkset.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.disc.s3", "HKSET_S3", 1022, 1023},
};

}  // namespace

const DataVolume* dataVolumes() { return kVolumes; }

// Both ends of a range belong to it: 1019 is still s1, 1020 is s2. Ids outside 1017 to 1023 give
// null.
const DataVolume* dataVolumeOf(const AppInfo& title) {
  for (const DataVolume& volume : kVolumes) {
    if (title.controlId() >= volume.firstControlId && title.controlId() <= volume.lastControlId) {
      return &volume;
    }
  }
  return nullptr;
}
