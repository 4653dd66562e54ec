#include "archive/zip_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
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
constexpr uint32_t kSearchWindow = 32768;
constexpr uint32_t kChunk = 65536;
constexpr uint64_t kMaxOffset = 0xFFFFFFFFu;

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

using EntryPtr = std::unique_ptr<ZipFile::Entry>;

bool nameLess(const EntryPtr& a, const EntryPtr& b) { return a->name.compare(b->name) < 0; }

// The directory while a scan builds it. Inserting each entry into one sorted array costs a
// shift per entry, which is quadratic for names in random order; instead new entries gather
// unsorted behind a sorted part and are stably sorted and merged into it when a name test needs
// them. Everything gathered is later in archive order than everything sorted, so a stable
// merge keeps equal names in archive order. A name test searches the sorted part and scans the
// small unsorted rest, which is merged once it outgrows the square root of the sorted part; so
// an archive that alternates additions and name tests costs O(n sqrt n), not O(n^2).
class PendingDirectory {
 public:
  void add(EntryPtr entry) { recent_.push_back(std::move(entry)); }

  bool contains(const DualString& name) {
    if (recent_.size() > 64 && recent_.size() * recent_.size() > sorted_.size()) settle();
    auto it = std::lower_bound(
        sorted_.begin(), sorted_.end(), name,
        [](const EntryPtr& e, const DualString& n) { return e->name.compare(n) < 0; });
    if (it != sorted_.end() && (*it)->name.compare(name) == 0) return true;
    for (const EntryPtr& e : recent_) {
      if (e->name.compare(name) == 0) return true;
    }
    return false;
  }

  void moveTo(PtrList<ZipFile::Entry>& out) {
    settle();
    out.grow(static_cast<unsigned>(sorted_.size()));
    for (EntryPtr& e : sorted_) out.append(e.release());
    sorted_.clear();
  }

 private:
  void settle() {
    if (recent_.empty()) return;
    std::stable_sort(recent_.begin(), recent_.end(), nameLess);
    std::vector<EntryPtr> merged;
    merged.reserve(sorted_.size() + recent_.size());
    std::merge(std::make_move_iterator(sorted_.begin()), std::make_move_iterator(sorted_.end()),
               std::make_move_iterator(recent_.begin()), std::make_move_iterator(recent_.end()),
               std::back_inserter(merged), nameLess);
    sorted_ = std::move(merged);
    recent_.clear();
  }

  std::vector<EntryPtr> sorted_;  // by name, equal names in archive order
  std::vector<EntryPtr> recent_;  // archive order, all after those in sorted_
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
        // archive can chain thousands of them; legitimate archives read each byte about once.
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
        case kLocalHeader: ok = localHeader(); break;
        case kDataDescriptor: ok = dataDescriptor(); break;
        case kCentralHeader: ok = centralHeader(); break;
        case kEndRecord: ok = endRecord(); break;
        default: break;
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

  // The name as it is listed: decoded as UTF-8, then taken through the narrow form.
  static DualString decodeName(const unsigned char* bytes, uint16_t length) {
    DualString decoded;
    decoded.assignUtf8(reinterpret_cast<const char*>(bytes), length);
    return DualString(decoded);
  }

  static EntryPtr makeEntry(DualString name, uint16_t flags, uint16_t method, uint32_t crc,
                            uint32_t compressedSize, uint32_t uncompressedSize,
                            uint64_t dataOffset) {
    auto entry = std::make_unique<ZipFile::Entry>();
    entry->name = std::move(name);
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
    DualString name = decodeName(scratch_.data, nameLength);
    const uint64_t dataStart = reader_.tell();
    if (dataStart > kMaxOffset) return false;

    if (compressedSize != 0 || (flags & kFlagDescriptor) == 0) {
      if (dataStart + compressedSize > size_) return false;
      reader_.seek(dataStart + compressedSize);
      directory_.add(makeEntry(std::move(name), flags, method, crc, compressedSize,
                               uncompressedSize, dataStart));
      return true;
    }
    return searchDescriptor(std::move(name), flags, method, dataStart);
  }

  // The member's sizes are in a data descriptor after its data: the first descriptor
  // signature whose compressed-size field equals its own distance from the data start.
  // Windows of 32 KiB overlap by 15 bytes, so a descriptor straddling two is still seen.
  bool searchDescriptor(DualString name, uint16_t flags, uint16_t method, uint64_t dataStart) {
    Tu_prim<unsigned char> window(kSearchWindow);
    uint64_t distance = 0;
    for (;;) {
      const uint64_t got = reader_.read(window.data, kSearchWindow);
      if (got > searchBudget_) return false;
      searchBudget_ -= got;
      if (got < 16) {
        // Not found: the member is not listed and the scan goes on at its data start.
        reader_.seek(dataStart);
        return true;
      }
      const unsigned char* base = window.data;
      const unsigned char* p = base;
      const unsigned char* last = base + (got - 16);
      while (p <= last) {
        p = static_cast<const unsigned char*>(std::memchr(p, 0x50, static_cast<size_t>(last - p) + 1));
        if (p == nullptr) break;
        const uint64_t at = distance + static_cast<uint64_t>(p - base);
        if (le32(p) == kDataDescriptor && le32(p + 8) == at) {
          reader_.seek(dataStart + at);
          directory_.add(makeEntry(std::move(name), flags, method, le32(p + 4),
                                   static_cast<uint32_t>(at), le32(p + 12), dataStart));
          return true;
        }
        ++p;
      }
      distance += got - 15;
      reader_.seek(dataStart + distance);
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
    DualString name = decodeName(scratch_.data, nameLength);
    if (directory_.contains(name)) return true;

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
      directory_.add(makeEntry(std::move(name), le16(h + 4), le16(h + 6), le32(h + 12),
                               compressedSize, le32(h + 20), dataOffset));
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
  const uint64_t size_;           // the archive's length
  uint64_t searchBudget_;         // bytes the descriptor searches may still read
  PendingDirectory directory_;
  Tu_prim<unsigned char> scratch_;
};

// zlib's allocations through array new, as the rest of the reader allocates; nothrow, since
// an exception must not pass through zlib's C frames.
voidpf allocateForZlib(voidpf, uInt items, uInt size) {
  if (items != 0 && size > static_cast<size_t>(-1) / items) return Z_NULL;
  return new (std::nothrow) unsigned char[static_cast<size_t>(items) * size];
}

void freeForZlib(voidpf, voidpf address) { delete[] static_cast<unsigned char*>(address); }

uint32_t extractStored(const ZipFile::Entry& entry, ZipFile::FileReader& reader,
                       ZipFile::FileWriter& writer, Crc32& crc) {
  Tu_prim<unsigned char> buffer(kChunk);
  uint32_t count = 0;
  uint64_t done = 0;
  while (done < entry.compressedSize) {
    const uint64_t want = std::min<uint64_t>(entry.compressedSize - done, kChunk);
    const uint64_t got = reader.read(buffer.data, want);
    done += got;
    crc.update(buffer.data, static_cast<size_t>(got));
    if (got > 0) count += static_cast<uint32_t>(writer.write(buffer.data, got));
    // The archive ends inside the member: what was there has been written; the rest is missing.
    if (got < want) throw ZipFile::CRC32Error();
  }
  return count;
}

uint32_t extractDeflated(const ZipFile::Entry& entry, ZipFile::FileReader& reader,
                         ZipFile::FileWriter& writer, Crc32& crc) {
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
      writer.write(out.data, produced);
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
  if (entry.method == 0) {
    count = extractStored(entry, reader, writer, crc);
  } else if (entry.method == 8) {
    count = extractDeflated(entry, reader, writer, crc);
  }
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
