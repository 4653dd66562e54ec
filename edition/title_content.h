#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "edition/content_generator.h"
#include "edition/manifest.h"

class BrandApp;

// Everything one title's archive holds, in archive order (by name): the title's program under
// its own file name, its data files, a "doc/" folder with a short read-me, and the manifest of
// all these files. The data files are planned, not stored: DataFileStream makes their bytes.
struct TitleMember {
  enum class Type { Directory, Program, DataFile, Text };

  std::string name;  // UTF-8, '/' between folders; a directory ends with '/'
  Type type = Type::Text;
  uint64_t size = 0;
  uint32_t crc32 = 0;
  DataFilePlan data;  // Type::DataFile
  std::string text;   // Type::Text: the bytes
};

// The title's program file as the builder found it (the sample title program).
struct ProgramFileInfo {
  bool present = false;
  uint64_t size = 0;
  uint32_t crc32 = 0;
};

// The size and CRC-32 of the program file at path; not present when it cannot be read.
ProgramFileInfo readProgramFileInfo(const std::filesystem::path& path);

// The folder of the title's own read-me inside the archive.
constexpr const char* kTitleDocFolder = "doc/";

// The members of a title's archive, with dataBytes shared among its data files; kFullSize
// makes the installed title (program, data, read-me and manifest) as large as the catalogue's
// installSize. Computes the data files' checksums for the manifest, which reads every data file
// once.
constexpr uint64_t kFullSize = 0;
std::vector<TitleMember> planTitleContent(const BrandApp& title, uint64_t dataBytes, uint64_t seed,
                                          const ProgramFileInfo& program);

// The data bytes of a full-size title: what its installSize leaves beside the other files.
uint64_t fullSizeDataBytes(const BrandApp& title, const ProgramFileInfo& program);

// The manifest entries of a planned title (all file members but the manifest).
std::vector<ManifestEntry> manifestEntriesOf(const std::vector<TitleMember>& members);
