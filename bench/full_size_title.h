#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

class AppInfo;

// The full-size title the install and repair benches work on: its record in the catalogue and
// its archive, made by the edition builder's generator as large as the catalogue says (or, for
// a quick run that only shows a bench works, with kSmallTitleData bytes of data).

// The catalogue's title with this record id; ends the program when there is none.
AppInfo& benchTitle(const char* recordId);

// The title's archive in `folder` (<record id>.zip), made there once and kept, with `dataBytes`
// of data files (kFullSize: the catalogue's size). A folder keeps the size it was made with.
std::filesystem::path benchArchive(const std::filesystem::path& folder, const AppInfo& title,
                                   uint64_t dataBytes);

// The data of the small title (--small).
constexpr uint64_t kSmallTitleData = 16u << 20;

// Writes the bench's stand-ins for the programs the install copies (remover.exe and placer.exe
// in `sourceFolder`, a host path) and approves them as the ones this release shipped, as the
// build's digests approve the real programs.
void writeShippedStandIns(const std::filesystem::path& sourceFolder, const std::string& remover,
                          const std::string& placer);
