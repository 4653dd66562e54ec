#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Archives written by the usual ZIP tools (Info-ZIP zip, 7z, bsdtar, Python's zipfile), made on
// the spot from files on disk, in the ways a build pipeline makes them: to a file, and
// streamed to a pipe, which makes most of them put each member's CRC and sizes in a data
// descriptor after its data. Linux only: the tools run through bash.
namespace ziptest {

// Source files by relative path ('/' separated, UTF-8) and content.
using SourceFiles = std::map<std::string, std::string>;

// A handful of files of every kind: text, an empty file, incompressible data, a name in
// Japanese in a subfolder, and a compressible file whose compressed data exceeds 32 KiB
// (smaller is for the fuzzer's seeds, which must stay under 16 KiB).
SourceFiles variedFiles(bool smaller);
// count small files d/f1.txt ... holding "file 1\n" ...
SourceFiles manyFiles(int count);

struct ToolArchiver {
  std::string name;     // what the test reports, and part of a seed's file name
  std::string command;  // bash, run in the source folder; writes the archive to "$OUT"
  // The archive holds one member "-", read from standard input: the source file of this name.
  std::string fromStdin;
  bool writesDescriptors = false;  // every member's CRC and sizes follow its data
};

const std::vector<ToolArchiver>& toolArchivers();

// Writes the files under folder (emptied first).
void writeSourceFiles(const std::filesystem::path& folder, const SourceFiles& files);

// Runs the archiver in the source folder with $OUT = archive; true on success, otherwise
// false with the tool's output (or why it could not run) in *error.
bool makeToolArchive(const ToolArchiver& archiver, const std::filesystem::path& sourceFolder,
                     const std::filesystem::path& archive, std::string* error);

}  // namespace ziptest
