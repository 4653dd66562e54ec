#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/dual_string.h"
#include "platform/file_system.h"
#include "platform/sha256.h"

// The proof that a program file is the one this release shipped, byte for byte. What the kit
// later starts with administrator rights (the uninstaller and installer copies in the pack's
// folder, the uninstaller's working copy) or as every account of the machine (the launcher
// copy that each account's sign-in starts) is copied only after its bytes passed it.
//
// Each of the installer and the uninstaller carries a table that the build fills in after
// linking (tools/program_digests.py): a marker, then the digests of placer.exe, remover.exe
// and setup.exe, in the order of Program. A program's digest is the SHA-256 of its file without what signing changes
// (the PE checksum, the certificate-table entry, the certificate data, and the zero bytes at
// the end that pad the file before the certificate) and without the table's digests; so the
// digests stay the same when the programs are signed after the build, and each program can
// carry its own.
namespace program_proof {

enum class Program { kPlacer, kRemover, kSetup };
constexpr size_t kPrograms = 3;

// The largest program file read whole to be proved; anything longer is no shipped program.
constexpr uint64_t kMaxProgramBytes = 64u << 20;

// The digest of a program file's bytes by the rule above; empty when it cannot be computed.
std::optional<platform::Sha256Digest> digestOf(const std::vector<uint8_t>& file);

// The digest this program carries for `program`; empty when the build filled in none.
std::optional<platform::Sha256Digest> carriedDigest(Program program);

// Whether `file` is the program this release shipped as `program`: its digest is the one
// carried (or the one a test approved).
bool isShipped(Program program, const std::vector<uint8_t>& file);

// Reads the program file at `path` whole into `bytes`; one longer than kMaxProgramBytes fails
// with ERROR_FILE_TOO_LARGE.
platform::FileResult readProgram(const DualString& path, std::vector<uint8_t>* bytes);

// Writes `bytes` into `file` from its current position on; `path` names it in a failure.
platform::FileResult writeProgram(platform::OpenFile& file, const std::vector<uint8_t>& bytes,
                                  const DualString& path);

// Tests: approves `digest` for `program` in place of the carried one.
void approveForTests(Program program, const platform::Sha256Digest& digest);

}  // namespace program_proof
