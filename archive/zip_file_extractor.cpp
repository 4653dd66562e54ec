#include "archive/zip_file_extractor.h"

#include <utility>

namespace exlib {

namespace {

// The C run time's 64-bit stream positions under their names on each system.
#ifdef _WIN32
std::FILE* openForReading(const DualString& path) {
  return _wfopen(reinterpret_cast<const wchar_t*>(path.wide()), L"rb");
}
int seek64(std::FILE* f, int64_t offset, int origin) { return _fseeki64(f, offset, origin); }
int64_t tell64(std::FILE* f) { return _ftelli64(f); }
#else
std::FILE* openForReading(const DualString& path) { return std::fopen(path.narrow(), "rb"); }
int seek64(std::FILE* f, int64_t offset, int origin) { return fseeko(f, offset, origin); }
int64_t tell64(std::FILE* f) { return ftello(f); }
#endif

// Largest piece handed to one fread call.
constexpr uint64_t kMaxPiece = uint64_t{1} << 31;

}  // namespace

ZipFileExtractor::ZipFileExtractor(bool keepOpen, DualString path) : path_(std::move(path)) {
  ZipFile::open(this, keepOpen);
}

ZipFileExtractor::~ZipFileExtractor() {
  close();
  // The ZipFile part outlives this one and would otherwise call close on a reader that is gone.
  detachReader();
}

bool ZipFileExtractor::open() {
  close();
  file_ = openForReading(path_);
  if (file_ == nullptr) return false;
  seek64(file_, 0, SEEK_END);
  const int64_t end = tell64(file_);
  fileSize_ = end > 0 ? static_cast<uint64_t>(end) : 0;
  seek64(file_, 0, SEEK_SET);
  return true;
}

bool ZipFileExtractor::close() {
  if (file_ == nullptr) return false;
  std::fclose(file_);
  file_ = nullptr;
  return true;
}

uint64_t ZipFileExtractor::size() { return file_ != nullptr ? fileSize_ : 0; }

uint64_t ZipFileExtractor::remaining() {
  if (file_ == nullptr) return 0;
  const uint64_t position = tell();
  return position < fileSize_ ? fileSize_ - position : 0;
}

uint64_t ZipFileExtractor::read(void* buffer, uint64_t length) {
  if (file_ == nullptr || length == 0) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  uint64_t total = 0;
  while (total < length) {
    const uint64_t piece = length - total < kMaxPiece ? length - total : kMaxPiece;
    const size_t got = std::fread(out + total, 1, static_cast<size_t>(piece), file_);
    if (got == 0) break;
    total += got;
  }
  return total;
}

uint64_t ZipFileExtractor::tell() {
  if (file_ == nullptr) return 0;
  const int64_t position = tell64(file_);
  return position > 0 ? static_cast<uint64_t>(position) : 0;
}

uint64_t ZipFileExtractor::seek(uint64_t position) {
  if (file_ == nullptr) return 0;
  if (position <= static_cast<uint64_t>(INT64_MAX)) {
    seek64(file_, static_cast<int64_t>(position), SEEK_SET);
  }
  return tell();
}

}  // namespace exlib
