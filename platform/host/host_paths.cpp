// Windows paths on the sandbox: how a path is resolved, and the way back from a host path.
#include "platform/host/host_file_system_parts.h"

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#include <cctype>
#include <string>
#include <vector>

namespace platform::host {

namespace fs = std::filesystem;

std::string HostFileSystem::sandboxRelative(const DualString& path) const {
  std::string text = path.toUtf8();
  // "\\?\", "\\.\" and network paths, and the NT form "\??\": none of them is a drive here.
  if (text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1])) return {};
  if (text.compare(0, 4, "\\??\\") == 0) return {};
  if (!text.empty() && isSeparator(text[0])) text = "c:" + text;  // the current drive's root
  if (text.size() < 2 || text[1] != ':' || !std::isalpha(static_cast<unsigned char>(text[0]))) {
    return {};
  }
  if (text.find(':', 2) != std::string::npos) return {};  // a stream of a file
  // The names as Windows cleans them: "." goes, ".." takes the name before it away (never
  // more than the drive); a name inside the path loses one trailing dot, the last name every
  // trailing dot and blank.
  std::vector<std::string> names;
  std::string name;
  for (size_t i = 2; i <= text.size(); ++i) {
    if (i < text.size() && !isSeparator(text[i])) {
      name += text[i];
      continue;
    }
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (name != ".") {
      if (i == text.size()) {
        while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
      } else if (!name.empty() && name.back() == '.') {
        name.pop_back();
      }
      if (!name.empty()) names.push_back(name);
    }
    name.clear();
  }
  std::string relative(1, static_cast<char>(std::tolower(static_cast<unsigned char>(text[0]))));
  for (const std::string& part : names) {
    relative += static_cast<char>(fs::path::preferred_separator);
    relative += part;
  }
#ifndef _WIN32
  // Names in another case, or short names, stand for what exists: looked for only when the
  // path as written names nothing, so that the usual path costs one call.
  struct stat status;
  const std::string root = sandbox_.native() + "/";
  if (names.empty() || ::lstat((root + relative).c_str(), &status) == 0) return relative;
  std::string found(relative, 0, 1);
  bool exists = true;
  for (const std::string& part : names) {
    std::string match = part;
    if (exists && ::lstat((root + found + "/" + part).c_str(), &status) != 0) {
      match.clear();
      const std::string folder = root + found;
      const auto shortName = shortNames_.find(folder + "/" + upperAscii(part));
      if (shortName != shortNames_.end()) {
        match = shortName->second;
      } else if (DIR* listing = ::opendir(folder.c_str())) {
        const std::string wanted = upperAscii(part);
        while (const dirent* entry = ::readdir(listing)) {
          if (upperAscii(entry->d_name) == wanted) {
            match = entry->d_name;
            break;
          }
        }
        ::closedir(listing);
      }
      exists = !match.empty();
      if (!exists) match = part;
    }
    found += "/" + match;
  }
  return found;
#else
  return relative;  // the C run time's files compare names as Windows does already
#endif
}

fs::path HostFileSystem::hostPath(const DualString& path) const {
  const std::string relative = sandboxRelative(path);
  return relative.empty() ? fs::path() : sandbox_ / fs::u8path(relative);
}

FileResult HostFileSystem::resolve(const char* step, const DualString& path, fs::path* host) {
  if (auto injected = countCall(step, path); !injected) return injected;
  *host = hostPath(path);
  if (host->empty()) return FileResult::failure(step, path, os_error::kPathNotFound);
  return {};
}

DualString HostFileSystem::windowsPathOf(const fs::path& host) const {
  std::error_code error;
  const auto root = fs::weakly_canonical(sandbox_, error);
  const auto relative = host.lexically_normal().lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return DualString(u"");
  std::string text;
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    // The drive as Windows names it, in upper case.
    text += text.empty() ? upperAscii(part.u8string()) + ":" : "\\" + part.u8string();
  }
  if (text.size() == 2) text += "\\";
  return DualString::fromUtf8(text.c_str());
}

void HostFileSystem::setShortName(const DualString& path, const std::string& shortName) {
  const fs::path host = hostPath(path);
  shortNames_[host.parent_path().u8string() + "/" + upperAscii(shortName)] =
      host.filename().u8string();
}

DualString HostFileSystem::resolvedPath(const DualString& path) {
  const auto host = hostPath(path);
  if (host.empty()) return DualString(u"");
  std::error_code error;
  const auto resolved = fs::weakly_canonical(host, error);
  return error ? DualString(u"") : windowsPathOf(resolved);
}

}  // namespace platform::host
