#pragma once

#include <cstdint>
#include <vector>

#include "core/dual_string.h"
#include "core/ptr_list.h"

namespace exlib {

// The directory of a ZIP archive and the extraction of its members. `open` scans the archive
// through a FileReader in one forward pass from its first byte to its last, accepting a plain
// sequence of local headers (with their data), data descriptors, central directory records and
// one end record with 32-bit sizes; anything else (a self-extractor prefix, ZIP64 records,
// trailing junk, a record cut short) rejects the archive. The members are listed sorted by
// name, compared as UTF-16 units; equal names keep archive order. `extract` streams one member,
// stored or deflated, in 64 KiB chunks into a FileWriter and checks its CRC-32 at the end.
// The reader is not owned; with keepOpen false it is closed between operations.
class ZipFile {
 public:
  // One listed member.
  struct Entry {
    DualString name;      // decoded from UTF-8; the narrow form as the code page can hold it
    bool nameWellFormed = true;  // false: the name's bytes are not UTF-8, its text is a guess
    uint16_t flags = 0;   // general purpose bit flag
    uint16_t method = 0;  // 0 stored, 8 deflated; others are listed but not extracted
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint32_t crc32 = 0;
    uint32_t dataOffset = 0;  // archive position of the first data byte
  };

  // A source of archive bytes with a current position. Sizes and positions are 64-bit.
  class FileReader {
   public:
    virtual bool open() = 0;                                   // readable at position 0
    virtual bool close() = 0;                                  // true if something was open
    virtual uint64_t size() = 0;                               // 0 when not open
    virtual uint64_t remaining() = 0;                          // bytes after the position
    virtual uint64_t read(void* buffer, uint64_t length) = 0;  // count read; short only at end
    virtual uint64_t tell() = 0;
    virtual uint64_t seek(uint64_t position) = 0;  // the new position
    virtual ~FileReader() = default;
  };

  // The sink of one member's uncompressed data, called once per chunk in order. The reader
  // does not own it and never deletes it through this interface (implementations are best
  // declared final, as the destructor here is not virtual).
  class FileWriter {
   public:
    virtual uint64_t write(const void* data, uint64_t length) = 0;

   protected:
    ~FileWriter() = default;
  };

  // What extract throws, by value.
  class Error {
   public:
    explicit Error(const char* text) : message(text) {}
    DualString message;
  };
  // The member's data does not match its CRC-32 (damaged, short, too long or not extractable).
  class CRC32Error : public Error {
   public:
    CRC32Error() : Error("CRC32Error") {}
  };
  // No member at the index asked for.
  class FileNotFound : public Error {
   public:
    FileNotFound() : Error("FileNotFound") {}
  };

  ZipFile() = default;
  ZipFile(const ZipFile&) = delete;
  ZipFile& operator=(const ZipFile&) = delete;
  ~ZipFile();

  // Makes reader the source and lists its members; false (and an empty directory) when the
  // archive is not one this reader handles. Rescans from scratch when called again.
  bool open(FileReader* reader, bool keepOpen);

  // Writes the member at index (in name order) into writer and returns the count of bytes the
  // decompressor produced (deflated), the sum of write's results (stored) or 0 (other methods).
  // Throws FileNotFound for an index past the end, CRC32Error when the data does not match.
  // A write that answers 0 refuses the rest: the member's extraction ends at once, without
  // the CRC-32 check, so that a stop or a failed block takes effect within one chunk.
  uint32_t extract(FileWriter* writer, uint32_t index);

  int entryCount() const { return entries_.count(); }
  const Entry* entry(int index) const { return entries_.at(index); }
  bool keepOpen() const { return keepOpen_; }

 protected:
  // Forgets the reader, so that the destructor does not call it (a reader that is part of a
  // derived object is gone by then).
  void detachReader() { reader_ = nullptr; }

 private:
  void clear();

  FileReader* reader_ = nullptr;          // not owned
  bool keepOpen_ = false;                 // the source stays open between operations
  PtrList<Entry> entries_;                // sorted by name; equal names in archive order
  std::vector<uint64_t> descriptorEnds_;  // ascending: positions just past data descriptors
};

}  // namespace exlib
