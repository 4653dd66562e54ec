/*
 * Builds ZIP archives in memory, field by field, in one growing string. add appends a member's
 * local header, data and optional descriptor, and keeps the offsets and values it used.
 * centralDirectory later turns those into central records, and centralRecord adds one from its
 * arguments; both go through appendCentral, which counts records. endRecord works out the
 * directory's size from the bytes appended since it began, so the order is members, directory, end
 * record. Overridden fields are written as given and not checked against the data.
 */
#include "tests/support/zip_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace ziptest {

// The braces pick the constructor that takes a list of characters, so zero bytes stay in the
// string: 0x5821 becomes 0x21, 0x58.
std::string le16(uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// The first cast keeps the low 16 bits, so the low half comes first: 0x04034b50 becomes 50 4B 03
// 04.
std::string le32(uint32_t v) {
  return le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v >> 16));
}

std::string deflateRaw(const std::string& data, int level) {
  z_stream s{};
  // Negative window bits make zlib leave out its own header and trailer.
  if (deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound gives room for the worst case, so a single call with Z_FINISH must reach the end
  // of the stream.
  std::string out(deflateBound(&s, static_cast<uLong>(data.size())), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(&out[0]);
  s.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  // Frees zlib's state before the result is checked, so the throw below leaks nothing.
  deflateEnd(&s);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

uint32_t zlibCrc32(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Joins pieces until the length is reached, cutting the last one to fit. randomFraction is the
// chance that a piece is random, not a share of bytes: a random piece has 64 bytes, a piece of
// words at most 55. The same seed gives the same data.
std::string mixedData(size_t length, double randomFraction, uint32_t seed) {
  std::string out;
  out.reserve(length);
  // A xorshift state of 0 would stay 0 for ever; the + 1 makes seed 0 start from 1.
  uint32_t x = seed * 2654435761u + 1;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  static const char kWords[] = "the quick brown fox jumps over the lazy dog 0123456789 ";
  // At 1.0 the threshold is the largest uint32_t, so each piece is random. At 0 it is 0, which a
  // nonzero state does not produce, so words are picked.
  const auto threshold = static_cast<uint32_t>(randomFraction * 4294967295.0);
  while (out.size() < length) {
    if (next() <= threshold) {
      for (int i = 0; i < 64 && out.size() < length; ++i) out += static_cast<char>(next() >> 24);
    } else {
      const size_t start = next() % (sizeof kWords - 1);
      for (size_t i = start; i < sizeof kWords - 1 && out.size() < length; ++i) out += kWords[i];
    }
  }
  return out;
}

// The archive is taken by value, so the caller's stays whole. Applying the same mask twice
// restores the byte.
std::string corrupt(std::string archive, size_t offset, uint8_t mask) {
  archive.at(offset) = static_cast<char>(static_cast<uint8_t>(archive[offset]) ^ mask);
  return archive;
}

size_t ZipWriter::add(const Member& m) {
  Written w{m, 0, 0, 0, out_.size(), 0, 0};
  std::string data;
  if (m.payload) {
    data = *m.payload;
  } else if (m.method == 8) {
    data = deflateRaw(m.content);
  } else {
    data = m.content;
  }
  // The CRC and uncompressed size describe content even when payload replaces the data; only the
  // compressed size follows the bytes written.
  w.crc = m.crc ? *m.crc : zlibCrc32(m.content);
  w.compressedSize = m.compressedSize ? *m.compressedSize : static_cast<uint32_t>(data.size());
  w.uncompressedSize =
      m.uncompressedSize ? *m.uncompressedSize : static_cast<uint32_t>(m.content.size());
  // With a descriptor the local header holds zeros for the sizes, unless sizesInLocalHeader is
  // set, and for the CRC in either case.
  const bool sizesInHeader = !m.descriptor || m.sizesInLocalHeader;
  const uint16_t flags = static_cast<uint16_t>(m.flags | (m.descriptor ? 0x0008 : 0));

  out_ += le32(0x04034b50);
  out_ += le16(20);
  out_ += le16(flags);
  out_ += le16(m.method);
  out_ += le16(0x6000);  // 12:00
  out_ += le16(0x5821);  // 2024-01-01
  out_ += le32(m.descriptor ? 0 : w.crc);
  out_ += le32(sizesInHeader ? w.compressedSize : 0);
  out_ += le32(sizesInHeader ? w.uncompressedSize : 0);
  // The length fields have 16 bits, so a name or extra field must stay under 65536 bytes for the
  // header to match it.
  out_ += le16(static_cast<uint16_t>(m.name.size()));
  out_ += le16(static_cast<uint16_t>(m.extra.size()));
  out_ += m.name;
  out_ += m.extra;
  // The fixed part of the header is 30 bytes: a 5-byte name without an extra field puts the data
  // at headerOffset + 35.
  w.dataOffset = out_.size();
  out_ += data;
  if (m.descriptor) {
    out_ += le32(0x08074b50);
    out_ += le32(w.crc);
    out_ += le32(w.compressedSize);
    out_ += le32(w.uncompressedSize);
  }
  w.endOffset = out_.size();
  written_.push_back(w);
  return w.headerOffset;
}

// Restarts the start and the count, so endRecord describes this directory and not records appended
// before it.
void ZipWriter::centralDirectory(bool reversed) {
  centralStart_ = out_.size();
  centralCount_ = 0;
  for (size_t k = 0; k < written_.size(); ++k) {
    const Written& w = written_[reversed ? written_.size() - 1 - k : k];
    const Member& m = w.member;
    if (!m.inCentralDirectory) continue;
    appendCentral(m.centralName ? *m.centralName : m.name,
                  static_cast<uint16_t>(m.flags | (m.descriptor ? 0x0008 : 0)), m.method, w.crc,
                  w.compressedSize, w.uncompressedSize, static_cast<uint32_t>(w.headerOffset));
  }
}

void ZipWriter::centralRecord(const std::string& name, uint32_t localHeaderOffset, uint32_t size,
                              uint32_t crc) {
  // The first record marks the directory's start; after centralDirectory has written records, this
  // one extends that directory.
  if (centralCount_ == 0) centralStart_ = out_.size();
  appendCentral(name, 0, 0, crc, size, size, localHeaderOffset);
}

void ZipWriter::appendCentral(const std::string& name, uint16_t flags, uint16_t method,
                              uint32_t crc, uint32_t compressedSize, uint32_t uncompressedSize,
                              uint32_t localHeaderOffset) {
  out_ += le32(0x02014b50);
  out_ += le16(20);
  out_ += le16(20);
  out_ += le16(flags);
  out_ += le16(method);
  out_ += le16(0x6000);
  out_ += le16(0x5821);
  out_ += le32(crc);
  out_ += le32(compressedSize);
  out_ += le32(uncompressedSize);
  out_ += le16(static_cast<uint16_t>(name.size()));
  out_ += le16(0);  // extra
  out_ += le16(0);  // comment
  out_ += le16(0);  // disk
  out_ += le16(0);  // internal attributes
  out_ += le32(0);  // external attributes
  // Counted from the start of out_, so bytes put in front with raw are included.
  out_ += le32(localHeaderOffset);
  out_ += name;
  ++centralCount_;
}

void ZipWriter::endRecord(const std::string& comment, std::optional<uint16_t> commentLength) {
  // Measured before the end record's own bytes go in. Raw bytes appended since the directory began
  // count too.
  const size_t centralSize = out_.size() - centralStart_;
  out_ += le32(0x06054b50);
  out_ += le16(0);
  out_ += le16(0);
  out_ += le16(static_cast<uint16_t>(centralCount_));
  out_ += le16(static_cast<uint16_t>(centralCount_));
  out_ += le32(static_cast<uint32_t>(centralSize));
  out_ += le32(static_cast<uint32_t>(centralStart_));
  // commentLength changes only this field; the whole comment still follows.
  out_ += le16(commentLength ? *commentLength : static_cast<uint16_t>(comment.size()));
  out_ += comment;
}

// With no members the result is just the 22-byte end record and the comment.
std::string makeArchive(const std::vector<Member>& members, const std::string& comment) {
  ZipWriter w;
  for (const Member& m : members) w.add(m);
  w.centralDirectory();
  w.endRecord(comment);
  return w.bytes();
}

}  // namespace ziptest
