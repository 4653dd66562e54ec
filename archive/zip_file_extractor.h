#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/zip_file.h"
#include "core/dual_string.h"

namespace exlib {

// A ZIP archive in a file: a ZipFile that is its own FileReader over a C run-time stream with
// 64-bit positions. The constructor scans the archive at once and reports nothing; a file that
// is missing or not an archive this reader handles lists no entries. With keepOpen the file
// stays open from the scan to the destructor, else it is opened again around each extraction.
// On Windows the file is opened by its UTF-16 path, so any path the file system can hold works,
// not only those the code page can spell.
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
  DualString path_;          // the archive file
  std::FILE* file_ = nullptr;  // the open stream, or none
  uint64_t fileSize_ = 0;    // measured when the file was opened
};

}  // namespace exlib
