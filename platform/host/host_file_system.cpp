#include "platform/host/host_file_system.h"

#include <cctype>

namespace platform::host {

std::filesystem::path HostFileSystem::hostPath(const DualString& path) const {
  const std::string text = path.toUtf8();
  if (text.size() < 2 || text[1] != ':' || !std::isalpha(static_cast<unsigned char>(text[0]))) {
    return {};
  }
  std::filesystem::path result =
      sandbox_ / std::string(1, static_cast<char>(std::tolower(text[0])));
  std::string part;
  for (size_t i = 2; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\\' || text[i] == '/') {
      if (part == "..") return {};  // the sandbox has no way out
      if (!part.empty() && part != ".") result /= std::filesystem::u8path(part);
      part.clear();
    } else {
      part += text[i];
    }
  }
  return result;
}

bool HostFileSystem::isDirectory(const DualString& path) {
  const auto host = hostPath(path);
  std::error_code error;
  return !host.empty() && std::filesystem::is_directory(host, error);
}

void HostFileSystem::makeDirectories(const DualString& path) {
  std::filesystem::create_directories(hostPath(path));
}

}  // namespace platform::host
