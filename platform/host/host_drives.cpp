/*
 * Answers questions about drives from two independent sources: a map of types by upper-case
 * letter, filled by setDriveType, and the sandbox folders that hold the discs' content. Inserting
 * or ejecting a disc changes the folder and leaves the type alone.
 */
#include "platform/host/host_drives.h"

#include <cctype>
#include <fstream>

namespace platform::host {
namespace {

// Gives 'D' for "d:\setup" and 0 for a path without a drive letter.
char driveLetter(const DualString& path) {
  const std::string text = path.toUtf8();
  if (text.size() < 2 || text[1] != ':' || !std::isalpha(static_cast<unsigned char>(text[0]))) {
    return 0;
  }
  return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

}  // namespace

DriveType HostDrives::driveType(const DualString& root) {
  auto it = types_.find(driveLetter(root));
  return it == types_.end() ? DriveType::NoRootDirectory : it->second;
}

uint32_t HostDrives::setErrorMode(uint32_t mode) {
  const uint32_t previous = errorMode_;
  errorMode_ = mode;
  return previous;
}

bool HostDrives::readFirstBytes(const DualString& path, uint32_t count, std::string* bytes) {
  // Recorded before the checks, so a read that fails leaves its mode too.
  modesWhileReading_.push_back(errorMode_);
  const auto host = files_.hostPath(path);
  std::error_code error;
  if (host.empty() || !std::filesystem::is_regular_file(host, error)) return false;
  std::ifstream in(host, std::ios::binary);
  if (!in) return false;
  bytes->assign(count, '\0');
  in.read(&(*bytes)[0], count);
  // A 3-byte file read with count 10 gives 3 bytes and still succeeds.
  bytes->resize(static_cast<size_t>(in.gcount()));
  return !in.bad();
}

void HostDrives::setDriveType(char letter, DriveType type) {
  types_[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] = type;
}

void HostDrives::insertDisc(char letter) {
  files_.makeDirectories(DualString(std::string(1, letter).append(":\\").c_str()));
}

void HostDrives::ejectDisc(char letter) {
  std::error_code ignored;
  std::filesystem::remove_all(files_.hostPath(std::string(1, letter).append(":\\").c_str()),
                              ignored);
}

}  // namespace platform::host
