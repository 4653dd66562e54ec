#include "core/program_proof.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/services.h"

namespace program_proof {

namespace {

constexpr size_t kMarkerBytes = 16;
constexpr size_t kDigestBytes = std::tuple_size<platform::Sha256Digest>::value;

// The carried table: the marker, then the digests of placer.exe, remover.exe and setup.exe, in the
// order of Program. The build writes the digests into the program file; volatile, so that
// they are read as the file holds them and never folded from this zeroed start.
volatile uint8_t carriedTable[kMarkerBytes + kPrograms * kDigestBytes] = {
    'p', 'a', 'c', 'k', '-', 'd', 'i', 'g', 'e', 's', 't', 's', '-', 'v', '1', '\n'};

std::optional<platform::Sha256Digest> approvedForTests[kPrograms];

uint32_t readU32(const std::vector<uint8_t>& file, size_t at) {
  return static_cast<uint32_t>(file[at]) | static_cast<uint32_t>(file[at + 1]) << 8 |
         static_cast<uint32_t>(file[at + 2]) << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
}

// A range of the file left out of the digest.
struct Gap {
  size_t begin;
  size_t end;
};

// What signing changes in a PE file: its checksum, its certificate-table entry, and from the
// certificate data on. `end` is where the signed part ends (the certificate data, or the end).
void addSigningGaps(const std::vector<uint8_t>& file, std::vector<Gap>* gaps, size_t* end) {
  if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return;
  const size_t pe = readU32(file, 0x3c);
  if (pe > file.size() || file.size() - pe < 24 + 2 ||
      std::memcmp(file.data() + pe, "PE\0\0", 4) != 0) {
    return;
  }
  const size_t optional = pe + 24;
  const uint16_t magic = static_cast<uint16_t>(file[optional] | file[optional + 1] << 8);
  const size_t directories = optional + (magic == 0x20b ? 112 : 96);  // PE32+ : PE32
  const size_t certificateEntry = directories + 4 * 8;
  if (certificateEntry + 8 > file.size()) return;
  gaps->push_back({optional + 64, optional + 68});
  gaps->push_back({certificateEntry, certificateEntry + 8});
  const size_t certificates = readU32(file, certificateEntry);
  const size_t length = readU32(file, certificateEntry + 4);
  if (length != 0 && certificates < *end) *end = certificates;
}

}  // namespace

std::optional<platform::Sha256Digest> digestOf(const std::vector<uint8_t>& file) {
  size_t end = file.size();
  std::vector<Gap> gaps;
  addSigningGaps(file, &gaps, &end);
  // Signing pads the file with zeros before the certificate: trailing zeros never count.
  while (end > 0 && file[end - 1] == 0) --end;
  uint8_t marker[kMarkerBytes];
  for (size_t i = 0; i < kMarkerBytes; ++i) marker[i] = carriedTable[i];
  const auto table = std::search(file.begin(), file.end(), marker, marker + kMarkerBytes);
  if (table != file.end()) {
    const size_t digests = static_cast<size_t>(table - file.begin()) + kMarkerBytes;
    gaps.push_back({digests, std::min(file.size(), digests + kPrograms * kDigestBytes)});
  }
  std::sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.begin < b.begin; });
  std::vector<platform::ByteSpan> spans;
  size_t at = 0;
  for (const Gap& gap : gaps) {
    const size_t stop = std::min(gap.begin, end);
    if (stop > at) spans.push_back({file.data() + at, stop - at});
    at = std::max(at, gap.end);
  }
  if (end > at) spans.push_back({file.data() + at, end - at});
  platform::Sha256Digest digest{};
  if (!platform::sha256(spans, &digest)) return std::nullopt;
  return digest;
}

std::optional<platform::Sha256Digest> carriedDigest(Program program) {
  platform::Sha256Digest digest{};
  const size_t from = kMarkerBytes + static_cast<size_t>(program) * kDigestBytes;
  bool any = false;
  for (size_t i = 0; i < kDigestBytes; ++i) {
    digest[i] = carriedTable[from + i];
    any = any || digest[i] != 0;
  }
  if (!any) return std::nullopt;
  return digest;
}

bool isShipped(Program program, const std::vector<uint8_t>& file) {
  const std::optional<platform::Sha256Digest>& approved =
      approvedForTests[static_cast<size_t>(program)];
  const std::optional<platform::Sha256Digest> expected =
      approved ? approved : carriedDigest(program);
  if (!expected) return false;
  const std::optional<platform::Sha256Digest> digest = digestOf(file);
  return digest && *digest == *expected;
}

platform::FileResult readProgram(const DualString& path, std::vector<uint8_t>* bytes) {
  constexpr uint32_t kFileTooLarge = 223;  // ERROR_FILE_TOO_LARGE
  bytes->clear();
  std::unique_ptr<platform::ReadOnlyFile> file;
  platform::FileResult result = platform::files().openForReading(path, &file);
  if (!result) return result;
  if (file->size() > kMaxProgramBytes) {
    return platform::FileResult::failure("read", path, kFileTooLarge);
  }
  bytes->resize(static_cast<size_t>(file->size()));
  size_t filled = 0;
  for (uint32_t read = 1; result && read > 0 && filled < bytes->size();) {
    result = file->read(bytes->data() + filled, static_cast<uint32_t>(bytes->size() - filled),
                        &read);
    filled += read;
  }
  constexpr uint32_t kHandleEof = 38;  // ERROR_HANDLE_EOF: shorter than when it was opened
  if (result && filled != bytes->size()) result = platform::FileResult::failure("read", path, kHandleEof);
  return result;
}

platform::FileResult writeProgram(platform::OpenFile& file, const std::vector<uint8_t>& bytes,
                                  const DualString& path) {
  constexpr size_t kPiece = 65536;
  platform::FileResult result;
  for (size_t at = 0; result && at < bytes.size(); at += kPiece) {
    const uint32_t piece = static_cast<uint32_t>(std::min(kPiece, bytes.size() - at));
    uint32_t written = 0;
    result = file.write(bytes.data() + at, piece, &written);
    if (result && written != piece) {
      result = platform::FileResult::failure("write", path, platform::os_error::kDiskFull);
    }
  }
  return result;
}

void approveForTests(Program program, const platform::Sha256Digest& digest) {
  approvedForTests[static_cast<size_t>(program)] = digest;
}

}  // namespace program_proof
