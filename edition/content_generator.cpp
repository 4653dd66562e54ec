/*
 * Makes repeatable filler for data files: a file's name picks its kind and weight, the plan turns
 * those into a size and a seed, and the stream produces the bytes on demand. The stream keeps one
 * block in memory and generates another whenever the read position leaves it. Each block starts a
 * fresh generator from the file's seed and the block index, draws a block type from the kind's
 * mix, then hands the same generator to the matching fill function. The number and order of draws
 * therefore decide the bytes, and changing either changes the content.
 */
#include "edition/content_generator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// SplitMix64: small, fast and good enough for filler bytes.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }

 private:
  uint64_t state_;
};

uint64_t hashText(uint64_t h, const std::string& text) {
  for (unsigned char c : text) h = (h ^ c) * 0x100000001B3ull;  // FNV-1a
  return h;
}

enum class BlockType { Text, Table, Image, Noise };

struct MixEntry {
  BlockType type;
  // The entries of each mix add up to 1000, so a draw from 0 to 999 always lands in one of them.
  unsigned perMille;
};

// How a kind's blocks are made, in parts per thousand.
const std::vector<MixEntry>& mixOf(ContentKind kind) {
  static const std::vector<MixEntry> script = {
      {BlockType::Text, 850}, {BlockType::Table, 100}, {BlockType::Noise, 50}};
  static const std::vector<MixEntry> picture = {
      {BlockType::Image, 250}, {BlockType::Table, 50}, {BlockType::Noise, 700}};
  static const std::vector<MixEntry> sound = {{BlockType::Noise, 950}, {BlockType::Table, 50}};
  static const std::vector<MixEntry> data = {
      {BlockType::Table, 500}, {BlockType::Text, 300}, {BlockType::Noise, 200}};
  static const std::vector<MixEntry> library = {
      {BlockType::Table, 550}, {BlockType::Text, 250}, {BlockType::Noise, 200}};
  switch (kind) {
    case ContentKind::Script:
      return script;
    case ContentKind::Picture:
      return picture;
    case ContentKind::Sound:
      return sound;
    case ContentKind::Library:
      return library;
    case ContentKind::Data:
      break;
  }
  return data;
}

struct NameInfo {
  const char* stem;
  ContentKind kind;
  unsigned weight;  // share of the title's data
};

const NameInfo kNames[] = {
    {"script", ContentKind::Script, 5},  {"msg", ContentKind::Script, 5},
    {"pict", ContentKind::Picture, 40},  {"gra", ContentKind::Picture, 45},
    {"bgm", ContentKind::Sound, 20},     {"voice", ContentKind::Sound, 35},
    {"voice0", ContentKind::Sound, 18},  {"voice1", ContentKind::Sound, 17},
    {"snd", ContentKind::Sound, 37},     {"se", ContentKind::Sound, 6},
    {"dat", ContentKind::Data, 8},       {"sys", ContentKind::Library, 5},
    {"system", ContentKind::Library, 5},
};

// Compares the whole stem up to the first dot, case included, so voice0.arc finds its own row and
// not that of voice. Null for an unknown name, which then counts as Data with weight 10.
const NameInfo* nameInfo(const std::string& fileName) {
  const std::string stem = fileName.substr(0, fileName.find('.'));
  for (const NameInfo& info : kNames) {
    if (stem == info.stem) return &info;
  }
  return nullptr;
}

// Shift_JIS words of a game script: kanji followed by hiragana, or katakana.
const std::vector<std::string>& vocabulary() {
  // Built once from a fixed seed, so every title draws from the same 600 words whatever its own
  // seed is.
  static const std::vector<std::string> words = [] {
    std::vector<std::string> list;
    Random r(0x5EED5EEDull);
    for (int i = 0; i < 600; ++i) {
      std::string w;
      if (i % 4 == 3) {
        for (uint32_t n = 2 + r.below(3); n > 0; --n) {
          // The trail byte stays within 0x40 to 0x7E, because 0x7F is no valid second byte in
          // Shift_JIS.
          const unsigned char trail = static_cast<unsigned char>(0x40 + r.below(0x3F));  // ア..
          w += '\x83';
          w += static_cast<char>(trail);
        }
      } else {
        for (uint32_t n = 1 + r.below(2); n > 0; --n) {
          const unsigned char lead = static_cast<unsigned char>(0x88 + r.below(8));
          const unsigned char trail = static_cast<unsigned char>(0x9F + r.below(0x5D));
          w += static_cast<char>(lead);
          w += static_cast<char>(trail);
        }
        for (uint32_t n = r.below(3); n > 0; --n) {
          w += '\x82';
          w += static_cast<char>(0x9F + r.below(0x53));  // ぁ..ん
        }
      }
      list.push_back(w);
    }
    return list;
  }();
  return words;
}

// Builds whole lines until there are at least size bytes, then copies exactly size of them, so the
// last line may be cut anywhere, even inside a two-byte character.
void fillText(Random& r, uint8_t* out, size_t size, uint64_t index) {
  const auto& words = vocabulary();
  std::string text;
  // Numbering starts from the block index (block 7 begins at 7000), so a block needs nothing from
  // the ones before it.
  uint64_t line = index * 1000;
  char buf[64];
  while (text.size() < size) {
    switch (r.below(6)) {
      case 0:
        std::snprintf(buf, sizeof buf, "@bg bg%03u fade=%u\r\n", r.below(120), r.below(4) * 250);
        text += buf;
        break;
      case 1:
        std::snprintf(buf, sizeof buf, "@voice v%05u\r\n", static_cast<unsigned>(line % 100000));
        text += buf;
        break;
      default: {
        std::snprintf(buf, sizeof buf, "@msg %06u \x81\x75", static_cast<unsigned>(line % 1000000));
        text += buf;  // 「
        for (uint32_t n = 4 + r.below(12); n > 0; --n) {
          text += words[r.below(static_cast<uint32_t>(words.size()))];
          if (r.below(5) == 0) text += "\x81\x41";  // 、
        }
        text += "\x81\x42\x81\x76\r\n";  // 。」
      }
    }
    ++line;
  }
  std::memcpy(out, text.data(), size);
}

void putLe(uint8_t* p, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void fillTable(Random& r, uint8_t* out, size_t size, uint64_t index) {
  const size_t kRecord = 32;
  // 2048 records fit in a full block, so block 3 starts at id 6144 and the ids run on across
  // blocks without any shared state.
  uint32_t id = static_cast<uint32_t>(index * (DataFileStream::kBlockSize / kRecord));
  // A tail shorter than one record stays zero, as fillBlock cleared the buffer.
  for (size_t at = 0; at + kRecord <= size; at += kRecord, ++id) {
    uint8_t* p = out + at;
    std::memset(p, 0, kRecord);
    putLe(p, id, 4);
    putLe(p + 4, r.below(12), 2);
    putLe(p + 6, r.below(4) << 8, 2);
    putLe(p + 8, r.below(640), 2);
    putLe(p + 10, r.below(480), 2);
    putLe(p + 12, (id % 97) * 16, 4);
    char name[13];
    std::snprintf(name, sizeof name, "obj%05u", id % 100000);
    std::memcpy(p + 16, name, std::strlen(name));
  }
}

void fillImage(Random& r, uint8_t* out, size_t size) {
  const unsigned baseR = r.below(256), baseG = r.below(256), baseB = r.below(256);
  const size_t kRow = 1024;  // 256 pixels of 4 bytes
  for (size_t at = 0; at < size; ++at) {
    const size_t y = at / kRow, x = (at % kRow) / 4, channel = at % 4;
    unsigned v;
    switch (channel) {
      case 0:
        v = baseR + x / 2;
        break;
      case 1:
        v = baseG + y * 2;
        break;
      case 2:
        v = baseB + (x + y) / 4;
        break;
      default:
        v = 255;
        break;
    }
    if (channel != 3 && (at & 7) == 0) v += r.below(4);  // a little grain
    // Sums above 255 wrap round: a base of 200 at x = 254 gives 200 + 127 = 327, stored as 71.
    out[at] = static_cast<uint8_t>(v);
  }
}

void fillNoise(Random& r, uint8_t* out, size_t size) {
  size_t at = 0;
  for (; at + 8 <= size; at += 8) putLe(out + at, r.next(), 8);
  if (at < size) {
    const uint64_t v = r.next();
    for (; at < size; ++at) out[at] = static_cast<uint8_t>(v >> (8 * (at % 8)));
  }
}

}  // namespace

ContentKind contentKindOf(const std::string& fileName) {
  const NameInfo* info = nameInfo(fileName);
  return info ? info->kind : ContentKind::Data;
}

// A file's seed comes from the given seed, the record id and its name, not from its place in the
// list, so reordering the names leaves the seeds alone. An empty list gives an empty plan and
// never reaches the division by the total weight.
std::vector<DataFilePlan> planDataFiles(const std::string& recordId,
                                        const std::vector<std::string>& names, uint64_t dataBytes,
                                        uint64_t seed) {
  std::vector<DataFilePlan> plans;
  uint64_t totalWeight = 0;
  for (const std::string& name : names) {
    const NameInfo* info = nameInfo(name);
    totalWeight += info ? info->weight : 10;
  }
  uint64_t given = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    const NameInfo* info = nameInfo(names[i]);
    // Quotient and remainder are scaled apart, so a large size does not overflow as dataBytes *
    // weight might. With 2097152 bytes for msg.arc (5) and pict.arc (40), 2097152 / 45 is 46603
    // remainder 17: msg gets 46603 * 5 + 85 / 45 = 233016 and pict the remaining 1864136.
    DataFilePlan plan;
    plan.name = names[i];
    plan.kind = contentKindOf(names[i]);
    // The last file takes the rest, so the sizes add up exactly.
    plan.size = i + 1 == names.size()
                    ? dataBytes - given
                    : dataBytes / totalWeight * (info ? info->weight : 10) +
                          dataBytes % totalWeight * (info ? info->weight : 10) / totalWeight;
    given += plan.size;
    plan.seed = Random(hashText(hashText(0xCBF29CE484222325ull ^ seed, recordId), names[i])).next();
    plans.push_back(plan);
  }
  return plans;
}

DataFileStream::DataFileStream(const DataFilePlan& plan) : plan_(plan) {}

size_t DataFileStream::read(void* out, size_t length) {
  auto* dest = static_cast<uint8_t*>(out);
  size_t copied = 0;
  // One call may span blocks: 1000 bytes from position 65000 are copied as 536 from block 0 and
  // 464 from block 1.
  while (copied < length && position_ < plan_.size) {
    const uint64_t index = position_ / kBlockSize;
    // After a rewind the held block is reused when it is still the right one; the initial
    // UINT64_MAX matches no real index, so the first read fills.
    if (index != blockIndex_) fillBlock(index);
    const size_t offset = static_cast<size_t>(position_ % kBlockSize);
    const size_t n = static_cast<size_t>(
        std::min<uint64_t>({length - copied, block_.size() - offset, plan_.size - position_}));
    std::memcpy(dest + copied, block_.data() + offset, n);
    copied += n;
    position_ += n;
  }
  return copied;
}

void DataFileStream::fillBlock(uint64_t index) {
  const uint64_t start = index * kBlockSize;
  const size_t size = static_cast<size_t>(std::min<uint64_t>(kBlockSize, plan_.size - start));
  block_.assign(size, 0);
  Random r(plan_.seed ^ (index + 1) * 0xD1B54A32D192ED03ull);
  unsigned pick = r.below(1000);
  BlockType type = BlockType::Noise;
  // Walks the mix by subtracting: for a script, a draw of 900 passes Text (850) and leaves 50,
  // which is below Table's 100.
  for (const MixEntry& entry : mixOf(plan_.kind)) {
    if (pick < entry.perMille) {
      type = entry.type;
      break;
    }
    pick -= entry.perMille;
  }
  switch (type) {
    case BlockType::Text:
      fillText(r, block_.data(), size, index);
      break;
    case BlockType::Table:
      fillTable(r, block_.data(), size, index);
      break;
    case BlockType::Image:
      fillImage(r, block_.data(), size);
      break;
    case BlockType::Noise:
      fillNoise(r, block_.data(), size);
      break;
  }
  if (index == 0) {  // a file header, as the game's archive format would have
    uint8_t header[48] = {'H', 'K', 'D', 'A', 'T', 'A', 0x1A, 0x01};
    // At most 23 characters of the name are kept, so byte 31 stays zero and ends it.
    std::memcpy(header + 8, plan_.name.data(), std::min<size_t>(plan_.name.size(), 23));
    putLe(header + 32, plan_.size, 8);
    // The enumerator's number is stored, so reordering ContentKind changes the files.
    header[40] = static_cast<uint8_t>(plan_.kind);
    std::memcpy(block_.data(), header, std::min(size, sizeof header));
  }
  blockIndex_ = index;
}
