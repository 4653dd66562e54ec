#include "archive/zip_file_extractor.h"

#include <algorithm>
#include <cstring>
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
// File names are UTF-8 bytes here, whatever the locale's code page.
std::FILE* openForReading(const DualString& path) { return std::fopen(path.toUtf8().c_str(), "rb"); }
int seek64(std::FILE* f, int64_t offset, int origin) { return fseeko(f, offset, origin); }
int64_t tell64(std::FILE* f) { return ftello(f); }
#endif

// Largest piece handed to one fread call.
constexpr uint64_t kMaxPiece = uint64_t{1} << 31;
// The read-ahead block: the scan reads many small records and skips short distances.
constexpr uint32_t kBlock = 65536;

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
  // Reads are buffered here (a seek within a stream's buffer still costs a system call with
  // some run times), so the stream needs no buffer of its own.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  seek64(file_, 0, SEEK_END);
  const int64_t end = tell64(file_);
  fileSize_ = end > 0 ? static_cast<uint64_t>(end) : 0;
  seek64(file_, 0, SEEK_SET);
  streamPosition_ = 0;
  position_ = 0;
  blockStart_ = 0;
  blockLength_ = 0;
  if (block_.size != kBlock) block_.resize(kBlock, false);
  return true;
}

bool ZipFileExtractor::close() {
  if (file_ == nullptr) return false;
  std::fclose(file_);
  file_ = nullptr;
  blockLength_ = 0;
  return true;
}

uint64_t ZipFileExtractor::size() { return file_ != nullptr ? fileSize_ : 0; }

uint64_t ZipFileExtractor::remaining() {
  if (file_ == nullptr) return 0;
  return position_ < fileSize_ ? fileSize_ - position_ : 0;
}

// Reads from the stream at position_, in pieces of at most 2 GiB, until length bytes came or
// a call returned nothing.
uint64_t ZipFileExtractor::readStream(unsigned char* out, uint64_t length) {
  if (streamPosition_ != position_) {
    if (position_ > static_cast<uint64_t>(INT64_MAX) ||
        seek64(file_, static_cast<int64_t>(position_), SEEK_SET) != 0) {
      return 0;
    }
    streamPosition_ = position_;
  }
  uint64_t total = 0;
  while (total < length) {
    const uint64_t piece = length - total < kMaxPiece ? length - total : kMaxPiece;
    const size_t got = std::fread(out + total, 1, static_cast<size_t>(piece), file_);
    if (got == 0) break;
    total += got;
  }
  streamPosition_ += total;
  return total;
}

uint64_t ZipFileExtractor::read(void* buffer, uint64_t length) {
  if (file_ == nullptr || length == 0) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  uint64_t total = 0;
  while (total < length) {
    if (position_ >= blockStart_ && position_ < blockStart_ + blockLength_) {
      const uint64_t offset = position_ - blockStart_;
      const uint64_t n = std::min<uint64_t>(blockLength_ - offset, length - total);
      std::memcpy(out + total, block_.data + offset, static_cast<size_t>(n));
      total += n;
      position_ += n;
      continue;
    }
    if (length - total >= kBlock) {
      // Large reads go straight into the caller's buffer.
      const uint64_t got = readStream(out + total, length - total);
      total += got;
      position_ += got;
      break;
    }
    blockStart_ = position_;
    blockLength_ = static_cast<uint32_t>(readStream(block_.data, kBlock));
    if (blockLength_ == 0) break;
  }
  return total;
}

uint64_t ZipFileExtractor::tell() { return file_ != nullptr ? position_ : 0; }

// The stream itself is moved by the next read that needs it.
uint64_t ZipFileExtractor::seek(uint64_t position) {
  if (file_ == nullptr) return 0;
  position_ = position;
  return position_;
}

}  // namespace exlib
