#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/tu_prim.h"
#include "archive/zip_file.h"
#include "core/dual_string.h"

namespace exlib {

// A ZIP archive in a file: a ZipFile that is its own FileReader over a C run-time stream with
// 64-bit positions, read ahead in 64 KiB blocks (large reads bypass the block). The constructor
// scans the archive at once and reports nothing; a file that is missing or not an archive this
// reader handles lists no entries. With keepOpen the file stays open from the scan to the
// destructor, else it is opened again around each extraction. On Windows the file is opened by its
// UTF-16 path, so any path the file system can hold works, not only those the code page can spell.
class ZipFileExtractor : public ZipFile, public ZipFile::FileReader {
 public:
  ZipFileExtractor(bool keepOpen, DualString path);
  ~ZipFileExtractor() override;

  using ZipFile::open;
  bool open() override;
  bool close() override;
  uint64_t size() override;
  uint64_t remaining() override;
  uint64_t read(void* buffer, uint64_t length) override;
  uint64_t tell() override;
  uint64_t seek(uint64_t position) override;

  const DualString& path() const { return path_; }

 private:
  uint64_t readStream(unsigned char* out, uint64_t length);

  DualString path_;               // the archive file
  std::FILE* file_ = nullptr;     // the open stream, or none
  uint64_t fileSize_ = 0;         // measured when the file was opened
  uint64_t position_ = 0;         // the reader's position
  uint64_t streamPosition_ = 0;   // where the stream stands
  Tu_prim<unsigned char> block_;  // read-ahead block
  uint64_t blockStart_ = 0;       // archive position of block_'s first byte
  uint32_t blockLength_ = 0;      // valid bytes in block_
};

}  // namespace exlib
