#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Stand-in content for the titles' data files: deterministic from a seed, any size, and about
// as compressible as a game's data (script text, tables, image rows, already-compressed sound).
// Each file is made of 64 KiB blocks; a block depends only on the file's seed and its index,
// so a file can be produced twice (for its checksum, then for the archive) without storing it.

enum class ContentKind { Script, Picture, Sound, Data, Library };

// The kind of content a data file holds, from its name (msg.arc: script, snd.arc: sound, ...).
ContentKind contentKindOf(const std::string& fileName);

struct DataFilePlan {
  std::string name;  // as the settings name it, e.g. "msg.arc"
  ContentKind kind = ContentKind::Data;
  uint64_t size = 0;
  uint64_t seed = 0;
};

// Shares dataBytes among a title's data files (by a typical weight per kind: pictures and
// sound large, scripts small), in the order given; each file gets its own seed.
std::vector<DataFilePlan> planDataFiles(const std::string& recordId,
                                        const std::vector<std::string>& names, uint64_t dataBytes,
                                        uint64_t seed);

// Reads the content of one planned file from its start.
class DataFileStream {
 public:
  explicit DataFileStream(const DataFilePlan& plan);

  // Copies up to `length` next bytes to `out`; 0 at the end.
  size_t read(void* out, size_t length);
  void rewind() { position_ = 0; }
  uint64_t size() const { return plan_.size; }

  static constexpr size_t kBlockSize = 64 * 1024;

 private:
  void fillBlock(uint64_t index);

  DataFilePlan plan_;
  uint64_t position_ = 0;
  std::vector<uint8_t> block_;        // the block that holds position_
  uint64_t blockIndex_ = UINT64_MAX;  // which block block_ holds
};
