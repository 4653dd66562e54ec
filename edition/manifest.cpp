/*
 * Writes and reads the text list of file names, sizes and CRC-32s, looks entries up by name, and
 * accumulates the size and checksum that an entry holds. The parser depends on the formatter's
 * line layout, so a change to either has to be made in both.
 */
#include "edition/manifest.h"

#include <zlib.h>

#include <cinttypes>
#include <cstdio>

std::string formatManifest(const std::string& recordId, const std::vector<ManifestEntry>& entries) {
  std::string text = "# " + recordId + ": size, CRC-32 and name of every file of the title\n";
  for (const ManifestEntry& e : entries) {
    // The longest head is 20 digits, a blank, 8 hex digits, a blank and the terminator: 31 bytes,
    // so 48 leave room.
    char head[48];
    std::snprintf(head, sizeof head, "%" PRIu64 " %08" PRIx32 " ", e.size, e.crc32);
    text += head + e.name + "\n";
  }
  return text;
}

namespace {

// Checks the line from left to right and writes *entry only once all of it is valid.
bool parseLine(const std::string& line, ManifestEntry* entry) {
  size_t pos = 0;
  uint64_t size = 0;
  const size_t sizeStart = pos;
  while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
    const uint64_t digit = static_cast<uint64_t>(line[pos] - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. With size at
    // 1844674407370955161, a next digit 5 still fits and a 6 is refused.
    if (size > (UINT64_MAX - digit) / 10) return false;
    size = size * 10 + digit;
    ++pos;
  }
  if (pos == sizeStart || pos >= line.size() || line[pos] != ' ') return false;
  ++pos;
  uint32_t crc = 0;
  for (int i = 0; i < 8; ++i, ++pos) {
    if (pos >= line.size()) return false;
    const char c = line[pos];
    uint32_t v;
    if (c >= '0' && c <= '9') {
      v = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      return false;
    }
    crc = crc << 4 | v;
  }
  // The rest of the line is the name, blanks included, and it needs at least one character.
  if (pos >= line.size() || line[pos] != ' ' || pos + 1 >= line.size()) return false;
  entry->size = size;
  entry->crc32 = crc;
  entry->name = line.substr(pos + 1);
  return true;
}

}  // namespace

bool parseManifest(const std::string& text, std::vector<ManifestEntry>* entries) {
  entries->clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line feed still counts; start then passes the end and stops the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    ManifestEntry entry;
    if (!parseLine(line, &entry)) {
      entries->clear();
      return false;
    }
    entries->push_back(entry);
  }
  return true;
}

const ManifestEntry* findManifestEntry(const std::vector<ManifestEntry>& entries,
                                       const std::string& name) {
  for (const ManifestEntry& e : entries) {
    // The pointer leads into the caller's vector, so it holds only until that vector is changed or
    // destroyed. Of duplicate names the first wins.
    if (e.name == name) return &e;
  }
  return nullptr;
}

// Each call goes on from crc_, whose starting value 0 is also zlib's, so the way a stream is cut
// into pieces doesn't change the result.
void FileChecksum::update(const void* data, size_t length) {
  const auto* bytes = static_cast<const Bytef*>(data);
  size_ += length;
  while (length > 0) {  // zlib takes 32-bit lengths
    const uInt piece = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
    crc_ = static_cast<uint32_t>(::crc32(crc_, bytes, piece));
    bytes += piece;
    length -= piece;
  }
}
