#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The list of a title's files with their sizes and CRC-32s that the edition puts into every
// title archive as "manifest.txt", so the title's program can tell present, missing and damaged
// files apart. A text file, UTF-8, one line per file: the size in decimal, a blank, the CRC-32
// as eight lower-case hex digits, a blank, and the name with forward slashes (it may hold
// blanks); lines starting with '#' are comments. The manifest does not list itself.
struct ManifestEntry {
  std::string name;  // UTF-8, relative to the install folder, '/' between folders
  uint64_t size = 0;
  uint32_t crc32 = 0;

  bool operator==(const ManifestEntry& other) const {
    return name == other.name && size == other.size && crc32 == other.crc32;
  }
};

constexpr const char* kManifestFileName = "manifest.txt";

std::string formatManifest(const std::string& recordId, const std::vector<ManifestEntry>& entries);
// The entries of a manifest text; false (and no entries) when a line is malformed.
bool parseManifest(const std::string& text, std::vector<ManifestEntry>* entries);
// The entry of that name, or null.
const ManifestEntry* findManifestEntry(const std::vector<ManifestEntry>& entries,
                                       const std::string& name);

// Size and CRC-32 of a byte stream fed in pieces.
class FileChecksum {
 public:
  void update(const void* data, size_t length);
  uint64_t size() const { return size_; }
  uint32_t crc32() const { return crc_; }

 private:
  uint64_t size_ = 0;
  uint32_t crc_ = 0;
};
