#include "platform/host/host_file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>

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

bool HostFileSystem::listDirectory(const DualString& folder,
                                   const std::function<bool(const DirectoryEntry&)>& visit) {
  const auto host = hostPath(folder);
  std::error_code error;
  std::filesystem::directory_iterator it(host.empty() ? sandbox_ / "-" : host, error);
  if (error) return false;
  for (const std::filesystem::directory_entry& entry : it) {
    // A link's own type comes with the listing; only a link is looked through, to tell a
    // link to a folder (a junction on Windows) from a link to a file.
    const bool link = entry.is_symlink(error);
    const bool directory =
        link ? std::filesystem::is_directory(entry.path(), error) : entry.is_directory(error);
    const DirectoryEntry found{DualString::fromUtf8(entry.path().filename().u8string().c_str()),
                               directory, link};
    if (!visit(found)) break;
  }
  return true;
}

DualString HostFileSystem::resolvedPath(const DualString& path) {
  const auto host = hostPath(path);
  std::error_code error;
  const auto root = std::filesystem::weakly_canonical(sandbox_, error);
  const auto resolved = std::filesystem::weakly_canonical(host, error);
  if (host.empty() || error) return DualString(u"");
  // Back to a Windows path: the first folder below the sandbox is the drive.
  const auto relative = resolved.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return DualString(u"");
  std::string text;
  for (const auto& part : relative) {
    if (text.empty()) {
      text = part.u8string() + ":";
    } else {
      text += "\\" + part.u8string();
    }
  }
  if (text.size() == 2) text += "\\";
  return DualString::fromUtf8(text.c_str());
}

bool HostFileSystem::deleteAtRestart(const DualString& path) {
  deletedAtRestart_.push_back(path.toUtf8());
  return true;
}

// Provisional: the read-only attribute is the absence of the owner's write permission.
uint32_t HostFileSystem::attributes(const DualString& path) {
  struct stat info;
  const auto host = hostPath(path);
  if (host.empty() || ::lstat(host.c_str(), &info) != 0) return file_attribute::kInvalid;
  uint32_t bits = 0;
  if (S_ISLNK(info.st_mode)) {
    bits |= file_attribute::kReparsePoint;
    struct stat target;
    if (::stat(host.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
      bits |= file_attribute::kDirectory;
    }
  } else if (S_ISDIR(info.st_mode)) {
    bits |= file_attribute::kDirectory;
  }
  if (!S_ISLNK(info.st_mode) && (info.st_mode & S_IWUSR) == 0) bits |= file_attribute::kReadOnly;
  return bits == 0 ? file_attribute::kNormal : bits;
}

FileResult HostFileSystem::removeDirectory(const DualString& path) {
  const auto host = hostPath(path);
  struct stat info;
  if (host.empty() || ::lstat(host.c_str(), &info) != 0)
    return FileResult::failure("remove", path, 3);
  const int result = S_ISLNK(info.st_mode) ? ::unlink(host.c_str()) : ::rmdir(host.c_str());
  return result == 0 ? FileResult() : FileResult::failure("remove", path, 5);
}

FileResult HostFileSystem::deleteFile(const DualString& path) {
  const auto host = hostPath(path);
  struct stat info;
  if (host.empty() || ::lstat(host.c_str(), &info) != 0)
    return FileResult::failure("delete", path, 2);
  if (heldOpen_.count(host) != 0) return FileResult::failure("delete", path, 32);
  if (!S_ISLNK(info.st_mode) && (info.st_mode & S_IWUSR) == 0)
    return FileResult::failure("delete", path, 5);
  return ::unlink(host.c_str()) == 0 ? FileResult() : FileResult::failure("delete", path, 5);
}

FileResult HostFileSystem::setNormalAttributes(const DualString& path) {
  const auto host = hostPath(path);
  struct stat info;
  if (host.empty() || ::stat(host.c_str(), &info) != 0)
    return FileResult::failure("attributes", path, 2);
  return ::chmod(host.c_str(), info.st_mode | S_IWUSR) == 0
             ? FileResult()
             : FileResult::failure("attributes", path, 5);
}

FileResult HostFileSystem::copyFile(const DualString& from, const DualString& to,
                                    bool failIfExists) {
  std::error_code error;
  std::filesystem::copy_file(hostPath(from), hostPath(to),
                             failIfExists ? std::filesystem::copy_options::none
                                          : std::filesystem::copy_options::overwrite_existing,
                             error);
  return error ? FileResult::failure("copy", to, 5) : FileResult();
}

void HostFileSystem::setReadOnly(const DualString& path, bool readOnly) {
  const auto host = hostPath(path);
  struct stat info;
  if (::stat(host.c_str(), &info) != 0) return;
  ::chmod(host.c_str(),
          readOnly ? info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) : info.st_mode | S_IWUSR);
}

}  // namespace platform::host
