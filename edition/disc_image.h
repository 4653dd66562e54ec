#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// An ISO 9660 image with Joliet names (what Windows shows), made by xorriso from files on
// disk placed at chosen paths of the disc.
struct DiscImageLayout {
  std::filesystem::path imagePath;
  std::string volumeId;  // ISO 9660 d-characters
  // (file on disk, path on the disc with '/' and no leading slash)
  std::vector<std::pair<std::filesystem::path, std::string>> files;
};

// Writes the image, replacing an older one; false with xorriso's complaint in *error.
bool makeDiscImage(const DiscImageLayout& layout, std::string* error);

// Runs a program with arguments (no shell) and waits for it; its output goes to logFile.
// The exit code, or -1 when it could not be started or did not end normally.
int runProgram(const std::vector<std::string>& argv, const std::filesystem::path& logFile);
