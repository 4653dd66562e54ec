#pragma once

class AppInfo;

// The three data volumes of the edition: three discs, or one download folder holding all three.
// A volume is present when its marker file begins with its marker text; the archives of its
// titles lie in its "data" folder. The installer reads, and the edition builder writes, by this
// one table, so the two cannot disagree.
struct DataVolume {
  const char* name;             // "s1", "s2", "s3"
  const char* label;            // UTF-8: what the installer asks for, and disc 1's autorun label
  const char* markerFile;       // in the volume's root
  const char* markerText;       // ASCII: the exact bytes at the start of the marker file
  const char* const* archives;  // the titles' archive names on the volume, ended by ""
  const char* volumeId;         // ISO 9660 volume id of the volume's disc image
};

constexpr int kDataVolumeCount = 3;
const DataVolume* dataVolumes();

// The volume whose archive list holds the title's archive name (exact comparison); null for a
// title of no volume of this edition.
const DataVolume* dataVolumeOf(const AppInfo& title);
