#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The tests' own ZIP writer: it lays out any record the archive reader meets, valid or broken,
// so no test archive is ever committed as a file. Each member becomes a local header, its data
// and (on request) a data descriptor; the central directory and the end record follow when
// asked for. Every field that a broken archive gets wrong can be overridden.
namespace ziptest {

struct Member {
  Member() = default;
  Member(std::string memberName, std::string memberContent, uint16_t memberMethod = 8)
      : name(std::move(memberName)), content(std::move(memberContent)), method(memberMethod) {}

  std::string name;                          // UTF-8 bytes as they go into the records
  std::string content;                       // the uncompressed data
  uint16_t method = 8;                       // 0 stored, 8 deflated; others store content as is
  std::optional<std::string> payload;        // the stored bytes instead of content's encoding
  uint16_t flags = 0;                        // general purpose flags besides bit 3
  bool descriptor = false;                   // flag bit 3 and a data descriptor after the data
  bool sizesInLocalHeader = false;           // with descriptor: sizes (not CRC) in local header
  std::optional<uint32_t> crc;               // instead of the CRC-32 of content
  std::optional<uint32_t> uncompressedSize;  // instead of content's length
  std::optional<uint32_t> compressedSize;    // instead of the payload's length
  std::string extra;                         // the local header's extra field
  std::optional<std::string> centralName;    // the central record's name, if it differs
  bool inCentralDirectory = true;
};

class ZipWriter {
 public:
  // Appends a member's local header, data and descriptor; returns the header's offset.
  size_t add(const Member& member);
  // Appends bytes as they are (a prefix, junk, a record of any kind).
  void raw(const std::string& bytes) { out_ += bytes; }
  // Appends a central record for every member added so far that asks for one, in the order
  // the members were added or, reversed, in the opposite order.
  void centralDirectory(bool reversed = false);
  // Appends one central record of a stored member, of any name and local header offset.
  void centralRecord(const std::string& name, uint32_t localHeaderOffset, uint32_t size = 0,
                     uint32_t crc = 0);
  // Appends the end of central directory record with the given comment.
  void endRecord(const std::string& comment = "", std::optional<uint16_t> commentLength = {});

  const std::string& bytes() const { return out_; }
  // Where member i's local header and data start, and where its records end.
  size_t headerOffset(size_t i) const { return written_[i].headerOffset; }
  size_t dataOffset(size_t i) const { return written_[i].dataOffset; }
  size_t endOffset(size_t i) const { return written_[i].endOffset; }

 private:
  struct Written {
    Member member;
    uint32_t crc;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    size_t headerOffset;
    size_t dataOffset;
    size_t endOffset;
  };
  void appendCentral(const std::string& name, uint16_t flags, uint16_t method, uint32_t crc,
                     uint32_t compressedSize, uint32_t uncompressedSize,
                     uint32_t localHeaderOffset);

  std::string out_;
  std::vector<Written> written_;
  size_t centralStart_ = 0;
  size_t centralCount_ = 0;
};

// A whole archive: the members, the central directory and the end record.
std::string makeArchive(const std::vector<Member>& members, const std::string& comment = "");

// Raw deflate data (no header), as ZIP members hold it.
std::string deflateRaw(const std::string& data, int level = 6);
// The CRC-32 by zlib, independent of the reader's own.
uint32_t zlibCrc32(const std::string& data);
// Data that compresses to about the given fraction (0: all repeats, 1: incompressible).
std::string mixedData(size_t length, double randomFraction, uint32_t seed);

// The one corruption helper: the archive with the byte at offset exclusive-or'ed with mask.
std::string corrupt(std::string archive, size_t offset, uint8_t mask = 0xFF);

// Little-endian fields, for tests that lay out records by hand.
std::string le16(uint16_t value);
std::string le32(uint32_t value);

}  // namespace ziptest
