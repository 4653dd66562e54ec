// Benchmark of the archive reader: builds its inputs once under a work folder, then times, in
// one run and side by side, this reader, a plain zlib loop over the same members (the limit of
// any reader built on zlib) and the usual command-line tools, and prints the ratios.
//
//   zip_bench <work folder> [repetitions] [--small]
//
// Inputs: a ~1 GiB deflated archive of a few large members of mixed compressibility and a few
// hundred small ones; the same members stored; archives of 10,000 and 100,000 tiny members in
// random name order for the directory scan, and the same members archived by bsdtar, each
// followed by a data descriptor. --small makes them 64 times smaller (the large members) and
// 10 times fewer (the tiny members), for a quick run that only shows the bench works: give it
// a work folder of its own.
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "archive/crc32.h"
#include "archive/zip_file_extractor.h"
#include "bench/small_option.h"
#include "tests/support/zip_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kInputsVersion = 2;            // bump when the inputs below change
constexpr int kDescriptorInputsVersion = 2;  // the same for the bsdtar archives

// The inputs' sizes: the full ones, or those of --small.
struct InputSizes {
  size_t largeDivisor = 1;                 // of the large archives' big members
  int fewTiny = 10000, manyTiny = 100000;  // members of the directory scan's archives
  size_t crcBytes = 256u << 20;
};
InputSizes inputSizes;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

uint64_t fileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

void put16(std::string& s, uint16_t v) { s += ziptest::le16(v); }
void put32(std::string& s, uint32_t v) { s += ziptest::le32(v); }

// Writes a ZIP archive member by member straight to a file, so members larger than memory
// could be written: the local header's CRC and sizes are filled in after the data.
class StreamingZipWriter {
 public:
  explicit StreamingZipWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) {
      std::perror(path.c_str());
      std::exit(1);
    }
  }

  // produce(buffer) fills the next piece of the member's content; returns false at the end.
  void addMember(const std::string& name, bool deflated,
                 const std::function<bool(std::string&)>& produce) {
    Record r{name, deflated ? uint16_t{8} : uint16_t{0}, 0, 0, 0, position_};
    std::string header;
    put32(header, 0x04034b50);
    put16(header, 20);
    put16(header, 0);
    put16(header, r.method);
    put16(header, 0);
    put16(header, 0x5821);
    put32(header, 0);
    put32(header, 0);
    put32(header, 0);
    put16(header, static_cast<uint16_t>(name.size()));
    put16(header, 0);
    header += name;
    emit(header);

    uLong crc = crc32(0, nullptr, 0);
    uint64_t in = 0, out = 0;
    z_stream z{};
    if (deflated) deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string piece;
    std::string compressed(1 << 20, '\0');
    bool more = true;
    while (more) {
      piece.clear();
      more = produce(piece);
      crc =
          crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
      in += piece.size();
      if (!deflated) {
        emit(piece);
        out += piece.size();
        continue;
      }
      z.next_in = reinterpret_cast<Bytef*>(&piece[0]);
      z.avail_in = static_cast<uInt>(piece.size());
      int result;
      do {
        z.next_out = reinterpret_cast<Bytef*>(&compressed[0]);
        z.avail_out = static_cast<uInt>(compressed.size());
        result = deflate(&z, more ? Z_NO_FLUSH : Z_FINISH);
        const size_t n = compressed.size() - z.avail_out;
        std::fwrite(compressed.data(), 1, n, file_);
        position_ += n;
        out += n;
      } while (z.avail_out == 0 || (!more && result != Z_STREAM_END));
    }
    if (deflated) deflateEnd(&z);
    r.crc = static_cast<uint32_t>(crc);
    r.compressedSize = static_cast<uint32_t>(out);
    r.uncompressedSize = static_cast<uint32_t>(in);
    std::string sizes;
    put32(sizes, r.crc);
    put32(sizes, r.compressedSize);
    put32(sizes, r.uncompressedSize);
    fseeko(file_, static_cast<off_t>(r.offset + 14), SEEK_SET);
    std::fwrite(sizes.data(), 1, sizes.size(), file_);
    fseeko(file_, static_cast<off_t>(position_), SEEK_SET);
    records_.push_back(r);
  }

  void finish() {
    const uint64_t centralStart = position_;
    for (const Record& r : records_) {
      std::string c;
      put32(c, 0x02014b50);
      put16(c, 20);
      put16(c, 20);
      put16(c, 0);
      put16(c, r.method);
      put16(c, 0);
      put16(c, 0x5821);
      put32(c, r.crc);
      put32(c, r.compressedSize);
      put32(c, r.uncompressedSize);
      put16(c, static_cast<uint16_t>(r.name.size()));
      put16(c, 0);
      put16(c, 0);
      put16(c, 0);
      put16(c, 0);
      put32(c, 0);
      put32(c, static_cast<uint32_t>(r.offset));
      c += r.name;
      emit(c);
    }
    std::string e;
    put32(e, 0x06054b50);
    put16(e, 0);
    put16(e, 0);
    // Without ZIP64 the counts keep their low 16 bits, as other writers do; readers that use
    // them count modulo 65,536.
    const auto n = static_cast<uint16_t>(records_.size() & 0xFFFF);
    put16(e, n);
    put16(e, n);
    put32(e, static_cast<uint32_t>(position_ - centralStart));
    put32(e, static_cast<uint32_t>(centralStart));
    put16(e, 0);
    emit(e);
    std::fclose(file_);
  }

 private:
  struct Record {
    std::string name;
    uint16_t method;
    uint32_t crc, compressedSize, uncompressedSize;
    uint64_t offset;
  };
  void emit(const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), file_);
    position_ += s.size();
  }

  std::FILE* file_;
  uint64_t position_ = 0;
  std::vector<Record> records_;
};

// The members of the large archives: (name, size, fraction of incompressible data).
struct MemberPlan {
  std::string name;
  size_t size;
  double randomFraction;
};

std::vector<MemberPlan> largeArchivePlan() {
  std::vector<MemberPlan> plan = {
      {"data/textures.pak", (420u << 20) / inputSizes.largeDivisor, 0.55},
      {"data/sound.pak", (330u << 20) / inputSizes.largeDivisor, 0.85},
      {"data/script.pak", (380u << 20) / inputSizes.largeDivisor, 0.10},
      {"data/movie.bin", (260u << 20) / inputSizes.largeDivisor, 1.00},
  };
  std::mt19937 rng(42);
  for (int i = 0; i < 300; ++i) {
    const size_t size = 1000 + rng() % 200000;
    plan.push_back({"data/small/" + std::to_string(i) + ".dat", size, (rng() % 100) / 100.0});
  }
  return plan;
}

void writeLargeArchive(const std::string& path, bool deflated) {
  StreamingZipWriter writer(path);
  uint32_t seed = 1;
  for (const MemberPlan& m : largeArchivePlan()) {
    size_t left = m.size;
    const uint32_t memberSeed = seed++;
    uint32_t pieceSeed = memberSeed * 1000;
    writer.addMember(m.name, deflated, [&](std::string& piece) {
      const size_t n = std::min<size_t>(left, 4u << 20);
      piece = ziptest::mixedData(n, m.randomFraction, pieceSeed++);
      left -= n;
      return left > 0;
    });
  }
  writer.finish();
}

void writeTinyArchive(const std::string& path, int count) {
  std::vector<uint32_t> order(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = static_cast<uint32_t>(i);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  StreamingZipWriter writer(path);
  for (uint32_t k : order) {
    char name[64];
    std::snprintf(name, sizeof name, "assets/%02u/item_%06u.txt", k % 97, k);
    bool done = false;
    writer.addMember(name, false, [&](std::string& piece) {
      if (!done) piece = "tiny member " + std::to_string(k) + "\n";
      done = true;
      return false;
    });
  }
  writer.finish();
}

// Past 65,535 members bsdtar ends the archive with ZIP64 end records, which this reader
// refuses; they hold only counts and the central directory's place, which it does not use.
// So the archive ends here as the plain archives above do: one end record whose counts keep
// their low 16 bits. Members and central directory stay as bsdtar wrote them.
void dropZip64EndRecords(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::string bytes(fileSize(path), '\0');
  const bool read = f != nullptr && std::fread(&bytes[0], 1, bytes.size(), f) == bytes.size();
  if (f != nullptr) std::fclose(f);
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(
        static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8 |
        static_cast<unsigned char>(bytes[at + 2]) << 16 |
        static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24);
  };
  auto u64 = [&](size_t at) { return u32(at) | uint64_t{u32(at + 4)} << 32; };
  // The end record (bsdtar writes no comment), after the ZIP64 locator of 20 bytes.
  if (!read || bytes.size() < 42 || u32(bytes.size() - 22) != 0x06054b50) std::exit(1);
  const size_t locator = bytes.size() - 42;
  if (u32(locator) != 0x07064b50) return;
  const auto zip64End = static_cast<size_t>(u64(locator + 8));
  if (zip64End + 56 > locator || u32(zip64End) != 0x06064b50) std::exit(1);
  const uint64_t count = u64(zip64End + 32);
  std::string end;
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, static_cast<uint16_t>(count & 0xFFFF));
  put16(end, static_cast<uint16_t>(count & 0xFFFF));
  put32(end, static_cast<uint32_t>(u64(zip64End + 40)));
  put32(end, static_cast<uint32_t>(u64(zip64End + 48)));
  put16(end, 0);
  bytes.resize(zip64End);
  bytes += end;
  f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::exit(1);
  std::fclose(f);
}

// The tiny members again, written as files and archived by bsdtar, which follows each
// deflated member with a data descriptor; members in the order bsdtar finds the files.
void writeBsdtarArchive(const std::string& path, int count) {
  const std::string folder = path + ".files";
  std::string command = "rm -rf " + quoted(folder);
  if (std::system(command.c_str()) != 0) std::exit(1);
  for (int k = 0; k < count; ++k) {
    char name[64];
    std::snprintf(name, sizeof name, "assets/%02d/item_%06d.txt", k % 97, k);
    const std::string file = folder + "/" + name;
    const std::string parent = file.substr(0, file.rfind('/'));
    if (k < 97) {
      command = "mkdir -p " + quoted(parent);
      if (std::system(command.c_str()) != 0) std::exit(1);
    }
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) {
      std::perror(file.c_str());
      std::exit(1);
    }
    std::fprintf(f, "tiny member %d\n", k);
    std::fclose(f);
  }
  command = "rm -f " + quoted(path) + " && bsdtar --format zip -cf " + quoted(path) + " -C " +
            quoted(folder) + " assets && rm -rf " + quoted(folder);
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "bsdtar could not make %s\n", path.c_str());
    std::exit(1);
  }
  dropZip64EndRecords(path);
}

class NullWriter final : public exlib::ZipFile::FileWriter {
 public:
  uint64_t write(const void*, uint64_t length) override { return length; }
};

// This reader: the scan, and every member extracted into a sink that discards it.
double timeReader(const std::string& path, bool extract) {
  const auto start = Clock::now();
  exlib::ZipFileExtractor zip(true, DualString(path.c_str()));
  if (zip.entryCount() == 0) {
    std::fprintf(stderr, "no entries in %s\n", path.c_str());
    std::exit(1);
  }
  if (extract) {
    NullWriter sink;
    for (int i = 0; i < zip.entryCount(); ++i) zip.extract(&sink, static_cast<uint32_t>(i));
  }
  return secondsSince(start);
}

// The limit: the same members read and inflated by a bare zlib loop with the same buffer
// sizes, without a directory, CRC or sink (the member positions come from an earlier scan).
double timePlainLoop(const std::string& path) {
  exlib::ZipFileExtractor zip(false, DualString(path.c_str()));
  std::vector<exlib::ZipFile::Entry> entries;
  for (int i = 0; i < zip.entryCount(); ++i) entries.push_back(*zip.entry(i));
  std::vector<unsigned char> in(65536), out(65536);
  const auto start = Clock::now();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  uint64_t total = 0;
  for (const exlib::ZipFile::Entry& e : entries) {
    fseeko(f, e.dataOffset, SEEK_SET);
    uint64_t left = e.compressedSize;
    if (e.method == 0) {
      while (left > 0) {
        const size_t n = std::fread(in.data(), 1, std::min<uint64_t>(left, in.size()), f);
        if (n == 0) break;
        total += n;
        left -= n;
      }
      continue;
    }
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    int result = Z_OK;
    while (result != Z_STREAM_END) {
      if (z.avail_in == 0) {
        const size_t n = std::fread(in.data(), 1, std::min<uint64_t>(left, in.size()), f);
        left -= n;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
      }
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      result = inflate(&z, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END) break;
    }
    total += z.total_out;
    inflateEnd(&z);
  }
  std::fclose(f);
  if (total == 0) std::exit(1);
  return secondsSince(start);
}

// A command-line tool, its output discarded; negative when it is missing or fails.
double timeCommand(const std::string& command) {
  const auto start = Clock::now();
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  const double seconds = secondsSince(start);
  return status == 0 ? seconds : -1;
}

bool haveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

double best(int repetitions, const std::function<double()>& run) {
  double b = 1e300;
  for (int i = 0; i < repetitions; ++i) {
    const double t = run();
    if (t < 0) return t;
    b = std::min(b, t);
  }
  return b;
}

// Reads a file once so that every contender starts from the page cache.
void warm(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::vector<char> buffer(1 << 20);
  while (std::fread(buffer.data(), 1, buffer.size(), f) > 0) {
  }
  std::fclose(f);
}

struct Row {
  std::string what;
  double seconds;
};

void printTable(const char* title, const std::string& path, const std::vector<Row>& rows,
                double reference, const char* referenceName) {
  std::printf("\n%s  (%s, %.0f MiB)\n", title, path.c_str(), fileSize(path) / 1048576.0);
  std::printf("  %-36s %10s %14s\n", "", "seconds", referenceName);
  for (const Row& r : rows) {
    if (r.seconds < 0) {
      std::printf("  %-36s %10s\n", r.what.c_str(), "n/a");
    } else {
      std::printf("  %-36s %10.3f %13.2fx\n", r.what.c_str(), r.seconds, r.seconds / reference);
    }
  }
}

// The directory scan of archives of 10,000 and 100,000 members (or --small's counts) against
// unzip -l, and its growth from one to the other.
void scanTable(const char* title, const std::string& small, const std::string& large, int reps,
               bool unzip, const char* goal) {
  warm(small);
  warm(large);
  auto tool = [&](const std::string& command) {
    return unzip ? best(reps, [&] { return timeCommand(command); }) : -1.0;
  };
  const double oursSmall = best(reps, [&] { return timeReader(small, false); });
  const double oursLarge = best(reps, [&] { return timeReader(large, false); });
  const double unzipSmall = tool("unzip -l " + quoted(small));
  const double unzipLarge = tool("unzip -l " + quoted(large));
  const std::string few = std::to_string(inputSizes.fewTiny) + " members";
  const std::string many = std::to_string(inputSizes.manyTiny) + " members";
  const std::vector<Row> rows = {
      {"this reader: scan, " + few, oursSmall},
      {"unzip -l, " + few, unzipSmall},
      {"this reader: scan, " + many, oursLarge},
      {"unzip -l, " + many, unzipLarge},
  };
  printTable(title, large, rows, oursLarge, "time / reader");
  if (unzipLarge > 0) {
    std::printf("  time of this reader vs unzip -l (%d): %.2fx%s\n", inputSizes.manyTiny,
                oursLarge / unzipLarge, goal);
  }
  const double growth = 1.0 * inputSizes.manyTiny / inputSizes.fewTiny;
  const double nlogn = growth * std::log(inputSizes.manyTiny) / std::log(inputSizes.fewTiny);
  std::printf("  growth from %d to %d: %.1fx (n log n: %.1fx, n^2: %.0fx)\n", inputSizes.fewTiny,
              inputSizes.manyTiny, oursLarge / oursSmall, nlogn, growth * growth);
}

void crcFigures() {
  const std::string data = ziptest::mixedData(inputSizes.crcBytes, 1.0, 99);
  const uint32_t* table = exlib::Crc32::table();
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  auto rate = [&](const char* what, const std::function<uint32_t()>& run) {
    uint32_t value = 0;
    const double s = best(3, [&] {
      const auto start = Clock::now();
      value = run();
      return secondsSince(start);
    });
    std::printf("  %-36s %10.2f GB/s  (%08x)\n", what, data.size() / s / 1e9, value);
  };
  std::printf("\nCRC-32 over %zu MiB\n", inputSizes.crcBytes >> 20);
  rate("byte-wise table", [&] {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < data.size(); ++i) c = (c >> 8) ^ table[(c ^ p[i]) & 0xFF];
    return ~c;
  });
  rate("sixteen tables (portable path)", [&] {
    exlib::Crc32 c;
    c.updatePortable(p, data.size());
    return c.value();
  });
  rate(exlib::Crc32::usesCarrylessMultiply() ? "this reader (carry-less multiply)"
                                             : "this reader (sixteen tables)",
       [&] {
         exlib::Crc32 c;
         for (size_t i = 0; i < data.size(); i += 65536) c.update(p + i, 65536);
         return c.value();
       });
  rate("zlib crc32",
       [&] { return static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(data.size()))); });
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (takeSmallOption(&args)) inputSizes = {64, 1000, 10000, 16u << 20};
  if (args.empty()) {
    std::fprintf(stderr, "usage: %s <work folder> [repetitions] [--small]\n", argv[0]);
    return 2;
  }
  std::setlocale(LC_ALL, "C.UTF-8");
  const std::string work = args[0];
  const int reps = args.size() > 1 ? std::max(1, std::atoi(args[1].c_str())) : 3;
  const std::string deflated = work + "/large-deflated.zip";
  const std::string stored = work + "/large-stored.zip";
  const std::string tinyFew = work + "/tiny-" + std::to_string(inputSizes.fewTiny) + ".zip";
  const std::string tinyMany = work + "/tiny-" + std::to_string(inputSizes.manyTiny) + ".zip";
  const std::string marker = work + "/inputs-v" + std::to_string(kInputsVersion);
  const std::string descriptorsFew =
      work + "/descriptors-" + std::to_string(inputSizes.fewTiny) + ".zip";
  const std::string descriptorsMany =
      work + "/descriptors-" + std::to_string(inputSizes.manyTiny) + ".zip";
  const std::string descriptorMarker =
      work + "/descriptor-inputs-v" + std::to_string(kDescriptorInputsVersion);

  if (!exists(marker)) {
    std::printf("building the inputs in %s (once)...\n", work.c_str());
    std::fflush(stdout);
    const auto start = Clock::now();
    writeLargeArchive(deflated, true);
    writeLargeArchive(stored, false);
    writeTinyArchive(tinyFew, inputSizes.fewTiny);
    writeTinyArchive(tinyMany, inputSizes.manyTiny);
    std::fclose(std::fopen(marker.c_str(), "w"));
    std::printf("inputs built in %.0f s\n", secondsSince(start));
  }
  if (!exists(descriptorMarker)) {
    std::printf("building the bsdtar inputs in %s (once)...\n", work.c_str());
    std::fflush(stdout);
    const auto start = Clock::now();
    writeBsdtarArchive(descriptorsFew, inputSizes.fewTiny);
    writeBsdtarArchive(descriptorsMany, inputSizes.manyTiny);
    std::fclose(std::fopen(descriptorMarker.c_str(), "w"));
    std::printf("inputs built in %.0f s\n", secondsSince(start));
  }
  std::printf("best of %d runs each; files read once before timing (page cache warm)\n", reps);

  const bool unzip = haveTool("unzip"), sevenZip = haveTool("7z"), bsdtar = haveTool("bsdtar");
  auto tool = [&](bool have, const std::string& command) {
    return have ? best(reps, [&] { return timeCommand(command); }) : -1.0;
  };

  {
    warm(deflated);
    const double ours = best(reps, [&] { return timeReader(deflated, true); });
    const double plain = best(reps, [&] { return timePlainLoop(deflated); });
    const std::vector<Row> rows = {
        {"this reader: scan + extract all", ours},
        {"plain zlib inflate loop (limit)", plain},
        {"unzip -t", tool(unzip, "unzip -t " + quoted(deflated))},
        {"7z t", tool(sevenZip, "7z t " + quoted(deflated))},
        {"bsdtar -xOf > /dev/null", tool(bsdtar, "bsdtar -xOf " + quoted(deflated))},
    };
    printTable("Deflated archive, every member extracted", deflated, rows, ours, "time / reader");
    std::printf("  speed of this reader vs the plain loop: %.1f%% (goal: at least 90%%)\n",
                100.0 * plain / ours);
    if (rows[2].seconds > 0) {
      std::printf("  time of this reader vs unzip -t: %.2fx (goal: about 0.6x)\n",
                  ours / rows[2].seconds);
    }
  }
  {
    warm(stored);
    const double ours = best(reps, [&] { return timeReader(stored, true); });
    const std::vector<Row> rows = {
        {"this reader: scan + extract all", ours},
        {"plain read loop (limit)", best(reps, [&] { return timePlainLoop(stored); })},
        {"unzip -t", tool(unzip, "unzip -t " + quoted(stored))},
        {"7z t", tool(sevenZip, "7z t " + quoted(stored))},
        {"bsdtar -xOf > /dev/null", tool(bsdtar, "bsdtar -xOf " + quoted(stored))},
    };
    printTable("Stored archive, every member extracted", stored, rows, ours, "time / reader");
    if (rows[3].seconds > 0) {
      std::printf("  time of this reader vs 7z t: %.2fx (goal: at most 1x)\n",
                  ours / rows[3].seconds);
    }
  }
  scanTable("Directory scan, tiny members in random name order", tinyFew, tinyMany, reps, unzip,
            " (goal: at most 0.5x)");
  scanTable("Directory scan, tiny members each followed by a data descriptor (bsdtar)",
            descriptorsFew, descriptorsMany, reps, unzip, "");
  crcFigures();
  return 0;
}
