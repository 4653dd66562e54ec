#include "archive/zip_file.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include <zlib.h>

#include "archive/crc32.h"
#include "archive/tu_prim.h"

namespace exlib {

namespace {

constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kDataDescriptor = 0x08074b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kEndRecord = 0x06054b50;
constexpr uint16_t kFlagDescriptor = 0x0008;
// The descriptor search reads windows that double from the first size up to the last, so a
// descriptor a few bytes after its data costs a few hundred bytes read, not 32 KiB.
constexpr uint32_t kFirstSearchWindow = 256;
constexpr uint32_t kSearchWindow = 32768;
constexpr uint32_t kChunk = 65536;
constexpr uint64_t kMaxOffset = 0xFFFFFFFFu;

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

using EntryPtr = std::unique_ptr<ZipFile::Entry>;

// The order of the directory: UTF-16 units as unsigned values, a prefix first (the order of
// DualString::compare, without its per-unit checks, as the sort runs it millions of times).
int compareUnits(const char16_t* a, int aLength, const char16_t* b, int bLength) {
  const int n = aLength < bLength ? aLength : bLength;
  for (int i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

int compareNames(const ZipFile::Entry& e, const std::u16string& name) {
  return compareUnits(e.name.wide(), e.name.length(), name.data(), static_cast<int>(name.size()));
}

bool nameLess(const EntryPtr& a, const EntryPtr& b) {
  return compareUnits(a->name.wide(), a->name.length(), b->name.wide(), b->name.length()) < 0;
}

// The directory while a scan builds it. Inserting each entry into one sorted array costs a
// shift per entry, which is quadratic for names in random order; instead new entries gather
// unsorted behind a sorted part and are sorted and merged into it when a name test needs them
// or the scan ends. Everything gathered is later in archive order than everything sorted, and
// both the sort and the merge keep equal names in the order they came, so equal names stay in
// archive order.
//
// The name test of a central record first tries the member the central directory normally
// names next (it lists them in archive order), then searches the sorted part and scans the
// unsorted rest, which is merged once it outgrows the square root of the sorted part; so an
// archive that alternates additions and name tests costs O(n sqrt n), not O(n^2).
class PendingDirectory {
 public:
  void add(EntryPtr entry) {
    const char16_t* text = entry->name.wide();
    const int length = entry->name.length();
    if (recent_.empty()) {
      common_ = length;
    } else {
      const char16_t* first = units_.data();
      int i = 0;
      while (i < common_ && i < length && text[i] == first[i]) ++i;
      common_ = i;
    }
    spans_.push_back({units_.size(), length});
    units_.append(text, static_cast<size_t>(length));
    archiveOrder_.push_back(entry.get());
    recent_.push_back(std::move(entry));
  }

  bool contains(const std::u16string& name) {
    if (next_ < archiveOrder_.size() && compareNames(*archiveOrder_[next_], name) == 0) {
      ++next_;
      return true;
    }
    if (recent_.size() > 64 && recent_.size() * recent_.size() > sorted_.size()) settle();
    auto it = std::lower_bound(
        sorted_.begin(), sorted_.end(), name,
        [](const EntryPtr& e, const std::u16string& n) { return compareNames(*e, n) < 0; });
    if (it != sorted_.end() && compareNames(**it, name) == 0) return true;
    for (const EntryPtr& e : recent_) {
      if (compareNames(*e, name) == 0) return true;
    }
    return false;
  }

  void moveTo(PtrList<ZipFile::Entry>& out) {
    settle();
    out.grow(static_cast<unsigned>(sorted_.size()));
    for (EntryPtr& e : sorted_) out.append(e.release());
    sorted_.clear();
    archiveOrder_.clear();
  }

 private:
  struct Span {
    size_t start;  // in units_
    int length;
  };

  void settle() {
    if (recent_.empty()) return;
    sortRecent();
    if (!sorted_.empty()) {
      std::vector<EntryPtr> merged;
      merged.reserve(sorted_.size() + recent_.size());
      std::merge(std::make_move_iterator(sorted_.begin()), std::make_move_iterator(sorted_.end()),
                 std::make_move_iterator(recent_.begin()), std::make_move_iterator(recent_.end()),
                 std::back_inserter(merged), nameLess);
      recent_.swap(merged);
    }
    sorted_.swap(recent_);
    recent_.clear();
    spans_.clear();
    units_.clear();
  }

  // Sorts recent_ by name. Comparing names through their entries reads memory all over the
  // heap; so the sort works on a copy of the texts taken as the entries came, and on the twelve
  // units after the prefix common to all of them, packed into three integers, reading the
  // texts only when those tie. The position breaks ties between equal names, which makes the
  // unstable (and guaranteed n log n) std::sort give the order of a stable sort.
  void sortRecent() {
    struct Item {
      uint64_t key[3];
      uint32_t position;
    };
    constexpr int kKeyUnits = 12;
    std::vector<Item> items(recent_.size());
    for (size_t p = 0; p < items.size(); ++p) {
      const Span& span = spans_[p];
      const char16_t* text = units_.data() + span.start;
      Item& item = items[p];
      item.position = static_cast<uint32_t>(p);
      for (int w = 0; w < 3; ++w) {
        uint64_t word = 0;
        for (int k = 0; k < 4; ++k) {
          const int at = common_ + w * 4 + k;
          word = word << 16 | (at < span.length ? text[at] : 0u);
        }
        item.key[w] = word;
      }
    }
    const int skip = common_ + kKeyUnits;
    std::sort(items.begin(), items.end(), [this, skip](const Item& a, const Item& b) {
      for (int w = 0; w < 3; ++w) {
        if (a.key[w] != b.key[w]) return a.key[w] < b.key[w];
      }
      // The keys tie: the texts after them decide (padding and a unit 0 look alike in the
      // keys, so a text that ends within them counts by its length), then the position.
      const Span& sa = spans_[a.position];
      const Span& sb = spans_[b.position];
      const int aRest = std::max(sa.length - skip, 0);
      const int bRest = std::max(sb.length - skip, 0);
      const int c = aRest > 0 && bRest > 0 ? compareUnits(units_.data() + sa.start + skip, aRest,
                                                          units_.data() + sb.start + skip, bRest)
                                           : compareUnits(units_.data() + sa.start, sa.length,
                                                          units_.data() + sb.start, sb.length);
      return c != 0 ? c < 0 : a.position < b.position;
    });
    std::vector<EntryPtr> sorted(recent_.size());
    for (size_t p = 0; p < items.size(); ++p) sorted[p] = std::move(recent_[items[p].position]);
    recent_.swap(sorted);
  }

  std::vector<EntryPtr> sorted_;                     // by name, equal names in archive order
  std::vector<EntryPtr> recent_;                     // archive order, all after sorted_'s
  std::vector<Span> spans_;                          // where recent_'s names are in units_
  std::u16string units_;                             // recent_'s names, one after another
  int common_ = 0;                                   // units all of recent_'s names share
  std::vector<const ZipFile::Entry*> archiveOrder_;  // every entry, in archive order
  size_t next_ = 0;  // the entry the next central record normally names
};

// A member's listed name and whether its bytes were well-formed UTF-8.
struct ListedName {
  DualString text;
  bool wellFormed = true;
};

// How member names become listed names: decoded from UTF-8 into UTF-16 (characters above
// U+FFFF as surrogate pairs); the narrow form is derived from that and never read back.
class NameDecoder {
 public:
  ListedName listedName(const unsigned char* bytes, uint16_t length) const {
    ListedName name;
    name.wellFormed = name.text.assignUtf8(reinterpret_cast<const char*>(bytes), length);
    return name;
  }

  // The UTF-16 text of the listed name, for name tests. ASCII's units are its bytes, whatever
  // the code page, so plain names skip the decoding.
  void listedUnits(const unsigned char* bytes, uint16_t length, std::u16string& out) const {
    if (isPlainAscii(bytes, length)) {
      out.assign(bytes, bytes + length);
    } else {
      const DualString name = listedName(bytes, length).text;
      out.assign(name.wide(), static_cast<size_t>(name.length()));
    }
  }

 private:
  static bool isPlainAscii(const unsigned char* bytes, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i) {
      if (bytes[i] == 0 || bytes[i] >= 0x80) return false;
    }
    return true;
  }
};

// One forward pass over an archive. Every record must lie wholly inside the archive: a record
// cut short by its end rejects the archive like an unknown signature, so a cut archive never
// lists a member whose data is incomplete. Sizes and positions are added in 64 bits; a data
// offset that does not fit the 32-bit fields of the format rejects the archive too.
class DirectoryScan {
 public:
  DirectoryScan(ZipFile::FileReader& reader, std::vector<uint64_t>& descriptorEnds)
      : reader_(reader),
        descriptorEnds_(descriptorEnds),
        size_(reader.size()),
        // A data-descriptor search that fails reads to the end of the archive, and a crafted
        // archive can chain thousands of them. A search that finds its descriptor is charged
        // only the bytes up to the descriptor's end, which no other search covers, so all
        // found searches together cost at most the archive's size.
        searchBudget_(4 * size_ + (uint64_t{1} << 20)) {}

  bool run(PtrList<ZipFile::Entry>& out) {
    for (;;) {
      if (reader_.remaining() == 0) {
        directory_.moveTo(out);
        return true;
      }
      unsigned char signature[4];
      if (!readExact(signature, 4)) return false;
      bool ok = false;
      switch (le32(signature)) {
        case kLocalHeader:
          ok = localHeader();
          break;
        case kDataDescriptor:
          ok = dataDescriptor();
          break;
        case kCentralHeader:
          ok = centralHeader();
          break;
        case kEndRecord:
          ok = endRecord();
          break;
        default:
          break;
      }
      if (!ok) return false;
    }
  }

 private:
  bool readExact(void* buffer, uint64_t length) {
    return length == 0 || reader_.read(buffer, length) == length;
  }

  // Reads a record's variable part into the scratch buffer, sized exactly to it.
  bool readVariable(uint32_t length) {
    scratch_.resize(length, true);
    return readExact(scratch_.data, length);
  }

  static EntryPtr makeEntry(ListedName name, uint16_t flags, uint16_t method, uint32_t crc,
                            uint32_t compressedSize, uint32_t uncompressedSize,
                            uint64_t dataOffset) {
    auto entry = std::make_unique<ZipFile::Entry>();
    entry->name = std::move(name.text);
    entry->nameWellFormed = name.wellFormed;
    entry->flags = flags;
    entry->method = method;
    entry->crc32 = crc;
    entry->compressedSize = compressedSize;
    entry->uncompressedSize = uncompressedSize;
    entry->dataOffset = static_cast<uint32_t>(dataOffset);
    return entry;
  }

  bool localHeader() {
    unsigned char h[26];
    if (!readExact(h, sizeof h)) return false;
    const uint16_t flags = le16(h + 2);
    const uint16_t method = le16(h + 4);
    const uint32_t crc = le32(h + 10);
    const uint32_t compressedSize = le32(h + 14);
    const uint32_t uncompressedSize = le32(h + 18);
    const uint16_t nameLength = le16(h + 22);
    if (!readVariable(uint32_t{nameLength} + le16(h + 24))) return false;
    ListedName name = names_.listedName(scratch_.data, nameLength);
    const uint64_t dataStart = reader_.tell();
    if (dataStart > kMaxOffset) return false;

    if (compressedSize != 0 || (flags & kFlagDescriptor) == 0) {
      if (dataStart + compressedSize > size_) return false;
      reader_.seek(dataStart + compressedSize);
      uint32_t entryCrc = crc;
      uint32_t entryUncompressedSize = uncompressedSize;
      if ((flags & kFlagDescriptor) != 0) {
        takeFromDescriptor(compressedSize, entryCrc, entryUncompressedSize);
      }
      directory_.add(makeEntry(std::move(name), flags, method, entryCrc, compressedSize,
                               entryUncompressedSize, dataStart));
      return true;
    }
    return searchDescriptor(std::move(name), flags, method, dataStart);
  }

  // Flag bit 3 with the sizes in the local header: some writers leave the header's CRC (and
  // uncompressed size) at 0 and give them only in the descriptor after the data. When the
  // next record is that descriptor (its compressed size matches), its CRC counts, and its
  // uncompressed size where the header's is 0. The position is left on the descriptor, which
  // the scan then reads as a record of its own.
  void takeFromDescriptor(uint32_t compressedSize, uint32_t& crc, uint32_t& uncompressedSize) {
    const uint64_t at = reader_.tell();
    unsigned char d[16];
    const bool found =
        readExact(d, sizeof d) && le32(d) == kDataDescriptor && le32(d + 8) == compressedSize;
    reader_.seek(at);
    if (!found) return;
    crc = le32(d + 4);
    if (uncompressedSize == 0) uncompressedSize = le32(d + 12);
  }

  // The member's sizes are in a data descriptor after its data: the first descriptor
  // signature whose compressed-size field equals its own distance from the data start.
  // Successive windows overlap by 15 bytes, so a descriptor straddling two is still seen.
  bool searchDescriptor(ListedName name, uint16_t flags, uint16_t method, uint64_t dataStart) {
    if (window_.size != kSearchWindow) window_.resize(kSearchWindow, true);
    uint64_t distance = 0;  // of the window from the data start
    uint64_t read = 0;      // by this search
    uint32_t windowSize = kFirstSearchWindow;
    for (;;) {
      const uint64_t got = reader_.read(window_.data, windowSize);
      read += got;
      if (read > searchBudget_) return false;
      if (got < 16) {
        // Not found: the member is not listed and the scan goes on at its data start.
        searchBudget_ -= read;
        reader_.seek(dataStart);
        return true;
      }
      const unsigned char* base = window_.data;
      const unsigned char* p = base;
      const unsigned char* last = base + (got - 16);
      while (p <= last) {
        p = static_cast<const unsigned char*>(
            std::memchr(p, 0x50, static_cast<size_t>(last - p) + 1));
        if (p == nullptr) break;
        const uint64_t at = distance + static_cast<uint64_t>(p - base);
        if (le32(p) == kDataDescriptor && le32(p + 8) == at) {
          searchBudget_ -= at + 16;  // no more than read
          reader_.seek(dataStart + at);
          directory_.add(makeEntry(std::move(name), flags, method, le32(p + 4),
                                   static_cast<uint32_t>(at), le32(p + 12), dataStart));
          return true;
        }
        ++p;
      }
      distance += got - 15;
      reader_.seek(dataStart + distance);
      windowSize = std::min(windowSize * 2, kSearchWindow);
    }
  }

  bool dataDescriptor() {
    unsigned char d[12];
    if (!readExact(d, sizeof d)) return false;
    const uint64_t end = reader_.tell();
    descriptorEnds_.insert(std::upper_bound(descriptorEnds_.begin(), descriptorEnds_.end(), end),
                           end);
    return true;
  }

  bool centralHeader() {
    unsigned char h[42];
    if (!readExact(h, sizeof h)) return false;
    const uint16_t nameLength = le16(h + 24);
    if (!readVariable(uint32_t{nameLength} + le16(h + 26) + le16(h + 28))) return false;
    names_.listedUnits(scratch_.data, nameLength, centralName_);
    if (directory_.contains(centralName_)) return true;

    // A member the forward scan did not list, whose local header follows a data descriptor
    // the scan passed: it is admitted from this record.
    const uint32_t localOffset = le32(h + 38);
    if (!std::binary_search(descriptorEnds_.begin(), descriptorEnds_.end(), localOffset)) {
      return true;
    }
    uint64_t dataOffset = 0;
    const uint32_t compressedSize = le32(h + 16);
    if (locateData(localOffset, dataOffset) && dataOffset <= kMaxOffset &&
        dataOffset + compressedSize <= size_) {
      directory_.add(makeEntry(names_.listedName(scratch_.data, nameLength), le16(h + 4),
                               le16(h + 6), le32(h + 12), compressedSize, le32(h + 20),
                               dataOffset));
    }
    return true;
  }

  // The central record gives only where the local header starts; the data begins after that
  // header's own name and extra field, whose lengths may differ from the central record's.
  bool locateData(uint64_t localOffset, uint64_t& dataOffset) {
    const uint64_t resume = reader_.tell();
    unsigned char h[30];
    reader_.seek(localOffset);
    const bool ok = readExact(h, sizeof h) && le32(h) == kLocalHeader;
    reader_.seek(resume);
    if (ok) dataOffset = localOffset + sizeof h + le16(h + 26) + le16(h + 28);
    return ok;
  }

  bool endRecord() {
    unsigned char e[18];
    if (!readExact(e, sizeof e)) return false;
    const uint64_t commentEnd = reader_.tell() + le16(e + 16);
    if (commentEnd > size_) return false;
    reader_.seek(commentEnd);
    return true;
  }

  ZipFile::FileReader& reader_;
  std::vector<uint64_t>& descriptorEnds_;
  const uint64_t size_;    // the archive's length
  uint64_t searchBudget_;  // bytes the descriptor searches may still read
  PendingDirectory directory_;
  NameDecoder names_;
  Tu_prim<unsigned char> scratch_;
  Tu_prim<unsigned char> window_;  // of the descriptor searches, allocated by the first
  std::u16string centralName_;     // the name of the central record at hand
};

// zlib's allocations through array new, as the rest of the reader allocates; nothrow, since
// an exception must not pass through zlib's C frames.
voidpf allocateForZlib(voidpf, uInt items, uInt size) {
  if (items != 0 && size > static_cast<size_t>(-1) / items) return Z_NULL;
  return new (std::nothrow) unsigned char[static_cast<size_t>(items) * size];
}

void freeForZlib(voidpf, voidpf address) { delete[] static_cast<unsigned char*>(address); }

// Each extraction sets `refused` when the writer answered 0 to a block: then it reads no further.
uint32_t extractStored(const ZipFile::Entry& entry, ZipFile::FileReader& reader,
                       ZipFile::FileWriter& writer, Crc32& crc, bool& refused) {
  Tu_prim<unsigned char> buffer(kChunk);
  uint32_t count = 0;
  uint64_t done = 0;
  while (done < entry.compressedSize) {
    const uint64_t want = std::min<uint64_t>(entry.compressedSize - done, kChunk);
    const uint64_t got = reader.read(buffer.data, want);
    done += got;
    crc.update(buffer.data, static_cast<size_t>(got));
    if (got > 0) {
      const uint64_t accepted = writer.write(buffer.data, got);
      if (accepted == 0) {
        refused = true;
        return count;
      }
      count += static_cast<uint32_t>(accepted);
    }
    // The archive ends inside the member: what was there has been written; the rest is missing.
    if (got < want) throw ZipFile::CRC32Error();
  }
  return count;
}

uint32_t extractDeflated(const ZipFile::Entry& entry, ZipFile::FileReader& reader,
                         ZipFile::FileWriter& writer, Crc32& crc, bool& refused) {
  Tu_prim<unsigned char> in(kChunk);
  Tu_prim<unsigned char> out(kChunk);
  z_stream stream{};
  stream.zalloc = allocateForZlib;
  stream.zfree = freeForZlib;
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return 0;
  struct StreamEnd {
    z_stream& s;
    ~StreamEnd() { inflateEnd(&s); }
  } streamEnd{stream};

  uint64_t consumed = 0;   // compressed bytes read
  uint64_t delivered = 0;  // uncompressed bytes handed to the writer
  bool inputEnded = entry.compressedSize == 0;
  for (;;) {
    if (stream.avail_in == 0 && !inputEnded) {
      const uint64_t want = std::min<uint64_t>(entry.compressedSize - consumed, kChunk);
      const uint64_t got = reader.read(in.data, want);
      consumed += got;
      stream.next_in = in.data;
      stream.avail_in = static_cast<uInt>(got);
      inputEnded = got < want || consumed == entry.compressedSize;
    }
    const uInt inputBefore = stream.avail_in;
    stream.next_out = out.data;
    stream.avail_out = kChunk;
    const int result = inflate(&stream, inputEnded ? Z_FINISH : Z_NO_FLUSH);
    const uint32_t produced = kChunk - stream.avail_out;
    if (produced > 0) {
      // A deflate stream can expand about a thousandfold: never write past the declared size.
      if (delivered + produced > entry.uncompressedSize) {
        const auto allowed = static_cast<uint32_t>(entry.uncompressedSize - delivered);
        crc.update(out.data, allowed);
        if (allowed > 0) writer.write(out.data, allowed);
        throw ZipFile::CRC32Error();
      }
      crc.update(out.data, produced);
      if (writer.write(out.data, produced) == 0) {
        refused = true;
        return static_cast<uint32_t>(stream.total_out);
      }
      delivered += produced;
    }
    if (result == Z_STREAM_END) break;
    if (result != Z_OK && result != Z_BUF_ERROR) break;  // damaged data: the CRC test decides
    // The last chunk keeps inflating with fresh output space until the stream ends; the loop
    // stops only when inflate can make no more progress with the input there is.
    const bool progress = produced > 0 || stream.avail_in != inputBefore;
    if (!progress && (inputEnded || stream.avail_in > 0)) break;
  }
  return static_cast<uint32_t>(stream.total_out);
}

uint32_t extractEntry(const ZipFile::Entry& entry, ZipFile::FileReader& reader,
                      ZipFile::FileWriter& writer) {
  Crc32 crc;
  reader.seek(entry.dataOffset);
  uint32_t count = 0;
  bool refused = false;
  if (entry.method == 0) {
    count = extractStored(entry, reader, writer, crc, refused);
  } else if (entry.method == 8) {
    count = extractDeflated(entry, reader, writer, crc, refused);
  }
  // A writer that refused a block has failed or been stopped; the rest is not worth reading.
  if (refused) return count;
  if (crc.value() != entry.crc32) throw ZipFile::CRC32Error();
  return count;
}

}  // namespace

ZipFile::~ZipFile() {
  clear();
  if (reader_ != nullptr) reader_->close();
}

void ZipFile::clear() {
  entries_.clear();
  descriptorEnds_.clear();
  descriptorEnds_.shrink_to_fit();
}

bool ZipFile::open(FileReader* reader, bool keepOpen) {
  clear();
  reader_ = reader;
  if (reader == nullptr) return false;
  reader->close();
  reader->open();  // a source that cannot be opened has nothing remaining: an empty archive
  DirectoryScan scan(*reader, descriptorEnds_);
  if (!scan.run(entries_)) {
    clear();
    reader->close();
    return false;
  }
  keepOpen_ = keepOpen;
  if (!keepOpen) reader->close();
  return true;
}

uint32_t ZipFile::extract(FileWriter* writer, uint32_t index) {
  if (index >= static_cast<uint32_t>(entries_.count())) throw FileNotFound();
  if (!keepOpen_) reader_->open();
  const uint32_t count = extractEntry(*entries_.at(static_cast<int>(index)), *reader_, *writer);
  if (!keepOpen_) reader_->close();
  return count;
}

}  // namespace exlib
