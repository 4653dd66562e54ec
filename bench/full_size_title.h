#pragma once

#include <filesystem>

class AppInfo;

// The full-size title the install and repair benches work on: its record in the catalogue and
// its archive, made by the edition builder's generator as large as the catalogue says.

// The catalogue's title with this record id; ends the program when there is none.
AppInfo& benchTitle(const char* recordId);

// The title's full-size archive in `folder` (<record id>.zip), made there once and kept.
std::filesystem::path fullSizeArchive(const std::filesystem::path& folder, const AppInfo& title);
