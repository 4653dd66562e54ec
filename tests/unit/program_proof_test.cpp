#include "core/program_proof.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

constexpr char kMarker[] = "pack-digests-v1\n";  // the table's marker, as the build finds it
constexpr size_t kPe = 0x80;                      // where the PE header begins
constexpr size_t kTable = 0x300;                  // where the table's marker lies
constexpr size_t kTableEnd = kTable + 16 + 3 * 32;  // after the digests of the three programs

void putU32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

size_t optionalHeader() { return kPe + 24; }
size_t checksumAt() { return optionalHeader() + 64; }
size_t certificateEntryAt(bool pe32Plus) { return optionalHeader() + (pe32Plus ? 112 : 96) + 32; }

// A small program file as the linker writes one: the headers, code, the digest table (empty).
Bytes program(bool pe32Plus) {
  Bytes bytes(0x400, 0);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  putU32(bytes, 0x3c, kPe);
  bytes[kPe] = 'P';
  bytes[kPe + 1] = 'E';
  bytes[optionalHeader()] = 0x0b;
  bytes[optionalHeader() + 1] = pe32Plus ? 0x02 : 0x01;
  for (size_t i = 0x200; i < 0x2f0; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);  // code
  std::copy(kMarker, kMarker + 16, bytes.begin() + kTable);
  return bytes;
}

// What signing does: a checksum, the file padded to 8 bytes, a certificate after it and the
// certificate-table entry naming it.
void sign(Bytes& bytes, bool pe32Plus) {
  putU32(bytes, checksumAt(), 0x0001f00d);
  bytes.resize((bytes.size() + 7) / 8 * 8, 0);
  const size_t certificate = bytes.size();
  for (int i = 0; i < 40; ++i) bytes.push_back(static_cast<uint8_t>(0x30 + i));
  putU32(bytes, certificateEntryAt(pe32Plus), static_cast<uint32_t>(certificate));
  putU32(bytes, certificateEntryAt(pe32Plus) + 4, 40);
}

// Signing, the table's digests and padding change nothing the proof looks at; any other byte
// does, wherever it is.
TEST(ProgramProof, OnlyWhatSigningAndTheTableChangeIsLeftOut) {
  const struct {
    const char* what;
    std::function<void(Bytes&, bool)> change;
    bool sameDigest;
  } cases[] = {
      {"signed", sign, true},
      {"the table's digests filled in",
       [](Bytes& b, bool) { std::fill(b.begin() + kTable + 16, b.begin() + kTableEnd, 0xab); },
       true},
      {"signed, then a certificate of another length",
       [](Bytes& b, bool plus) {
         sign(b, plus);
         b.push_back(1);
         putU32(b, certificateEntryAt(plus) + 4, 41);
       },
       true},
      {"a code byte", [](Bytes& b, bool) { b[0x250] ^= 1; }, false},
      {"a header byte", [](Bytes& b, bool) { b[optionalHeader() + 4] ^= 1; }, false},
      {"the byte after the table", [](Bytes& b, bool) { b[kTableEnd] = 1; }, false},
      {"a byte appended", [](Bytes& b, bool) { b.push_back(1); }, false},
      {"the marker itself", [](Bytes& b, bool) { b[kTable] = 'P'; }, false},
      {"signed, and a code byte",
       [](Bytes& b, bool plus) {
         sign(b, plus);
         b[0x2a0] ^= 0x80;
       },
       false},
  };
  for (bool pe32Plus : {false, true}) {
    const Bytes original = program(pe32Plus);
    const auto digest = program_proof::digestOf(original);
    ASSERT_TRUE(digest);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (pe32Plus ? " (PE32+)" : " (PE32)"));
      Bytes changed = original;
      c.change(changed, pe32Plus);
      EXPECT_EQ(program_proof::digestOf(changed) == digest, c.sameDigest);
    }
  }
}

// A file that is no program at all (the tests' stand-ins, a truncated header) is digested
// whole, and never read outside its bytes.
TEST(ProgramProof, AnyFileHasADigestOfItsOwn) {
  Bytes truncated = program(false);
  truncated.resize(kPe + 30);
  Bytes wrongOffset = program(false);
  putU32(wrongOffset, 0x3c, 0xfffffff0);
  for (const Bytes& file : {Bytes{}, Bytes{'M', 'Z'}, truncated, wrongOffset}) {
    EXPECT_TRUE(program_proof::digestOf(file));
  }
  EXPECT_NE(program_proof::digestOf(Bytes{'a'}), program_proof::digestOf(Bytes{'b'}));
}

// The build's tool writes into each program the digests this code computes: the installer
// and the uninstaller then prove each other's files.
TEST(ProgramProof, TheBuildsToolWritesTheDigestsThisCodeComputes) {
#ifdef _WIN32
  GTEST_SKIP() << "the build's tool runs on the build machine";
#endif
  const fs::path folder = fs::temp_directory_path() / "program_proof_test";
  fs::create_directories(folder);
  Bytes placer = program(false);
  placer[0x260] = 0x42;
  Bytes remover = program(true);
  sign(remover, true);
  const auto write = [&](const char* name, const Bytes& bytes) {
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  // The launcher carries no table: its digest is of all it holds but what signing changes.
  Bytes setup = program(false);
  std::fill(setup.begin() + kTable, setup.begin() + kTable + 16, 0x90);
  sign(setup, false);
  write("placer.exe", placer);
  write("remover.exe", remover);
  write("setup.exe", setup);
  const std::string command = std::string("python3 ") + PACK_SOURCE_DIR +
                              "/tools/program_digests.py " + (folder / "placer.exe").string() +
                              " " + (folder / "remover.exe").string() + " " +
                              (folder / "setup.exe").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto read = [&](const char* name) {
    std::ifstream in(folder / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const platform::Sha256Digest placerDigest = *program_proof::digestOf(placer);
  const platform::Sha256Digest removerDigest = *program_proof::digestOf(remover);
  const platform::Sha256Digest setupDigest = *program_proof::digestOf(setup);
  Bytes table(placerDigest.begin(), placerDigest.end());
  table.insert(table.end(), removerDigest.begin(), removerDigest.end());
  table.insert(table.end(), setupDigest.begin(), setupDigest.end());
  for (const char* name : {"placer.exe", "remover.exe"}) {
    SCOPED_TRACE(name);
    const Bytes stamped = read(name);
    ASSERT_GE(stamped.size(), kTableEnd);
    EXPECT_EQ(Bytes(stamped.begin() + kTable + 16, stamped.begin() + kTableEnd), table);
  }
  EXPECT_EQ(read("setup.exe"), setup);  // written into nothing
  EXPECT_EQ(program_proof::digestOf(read("placer.exe")), program_proof::digestOf(placer));
  fs::remove_all(folder);
}

}  // namespace
