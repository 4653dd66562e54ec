#include "platform/win32/file_system.h"

#include <vector>

#include "platform/win32/open_folder.h"

namespace platform::win32 {

// Paths this long no longer fit the plain form's limit (folders stop 12 characters short of
// MAX_PATH, room for an 8.3 name).
constexpr int kLongPath = MAX_PATH - 12;

std::wstring longForm(const DualString& path) {
  const std::wstring plain(wide(path), static_cast<size_t>(path.length()));
  if (path.length() < kLongPath || plain.find(L'/') != std::wstring::npos ||
      plain.compare(0, 4, L"\\\\?\\") == 0 || plain.find(L"\\.\\") != std::wstring::npos ||
      plain.find(L"\\..\\") != std::wstring::npos) {
    return plain;
  }
  const bool drive = plain.size() > 2 && plain[1] == L':' && plain[2] == L'\\';
  const bool share = plain.compare(0, 2, L"\\\\") == 0;
  if (drive) return L"\\\\?\\" + plain;
  if (share) return L"\\\\?\\UNC" + plain.substr(1);
  return plain;
}

namespace {

// The failure of the Win32 call just made, with its error code.
FileResult lastError(const char* step, const DualString& path) {
  return FileResult::failure(step, path, GetLastError());
}

class Win32OpenFile : public OpenFile {
 public:
  Win32OpenFile(HANDLE handle, DualString path) : handle_(handle), path_(std::move(path)) {}

  FileResult write(const void* data, uint32_t length, uint32_t* written) override {
    DWORD count = 0;
    const BOOL done = WriteFile(handle_.get(), data, length, &count, nullptr);
    *written = count;
    return done ? FileResult() : lastError("write", path_);
  }

  FileResult flush() override {
    return FlushFileBuffers(handle_.get()) ? FileResult() : lastError("flush", path_);
  }

  FileResult moveBack(uint32_t length) override {
    LARGE_INTEGER distance;
    distance.QuadPart = -static_cast<LONGLONG>(length);
    return SetFilePointerEx(handle_.get(), distance, nullptr, FILE_CURRENT)
               ? FileResult()
               : lastError("move back", path_);
  }

  FileResult read(void* data, uint32_t length, uint32_t* read) override {
    DWORD count = 0;
    const BOOL done = ReadFile(handle_.get(), data, length, &count, nullptr);
    *read = count;
    return done ? FileResult() : lastError("read", path_);
  }

  FileResult setEndOfFile() override {
    return SetEndOfFile(handle_.get()) ? FileResult() : lastError("set end of file", path_);
  }

  FileResult close() override {
    if (!handle_.valid()) {
      return FileResult::failure("close", path_, ERROR_INVALID_HANDLE);
    }
    const HANDLE handle = handle_.get();
    handle_.release();
    return CloseHandle(handle) ? FileResult() : lastError("close", path_);
  }

 private:
  ScopedHandle handle_;
  DualString path_;
};

class Win32ReadOnlyFile : public ReadOnlyFile {
 public:
  Win32ReadOnlyFile(HANDLE handle, uint64_t size, DualString path)
      : handle_(handle), size_(size), path_(std::move(path)) {}

  uint64_t size() const override { return size_; }

  FileResult read(void* data, uint32_t length, uint32_t* read) override {
    *read = 0;
    auto* bytes = static_cast<uint8_t*>(data);
    // ReadFile may return less than asked before the end (a network drive); read on until the
    // block is full or nothing more comes.
    while (*read < length) {
      DWORD count = 0;
      if (!ReadFile(handle_.get(), bytes + *read, length - *read, &count, nullptr)) {
        return lastError("read", path_);
      }
      if (count == 0) break;
      *read += count;
    }
    return {};
  }

 private:
  ScopedHandle handle_;
  uint64_t size_;
  DualString path_;
};

}  // namespace

std::unique_ptr<OpenFile> openFileOf(HANDLE handle, const DualString& path) {
  return std::make_unique<Win32OpenFile>(handle, path);
}

bool Win32FileSystem::isDirectory(const DualString& path) {
  const DWORD attributes = GetFileAttributesW(longForm(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

uint32_t Win32FileSystem::attributes(const DualString& path) {
  return GetFileAttributesW(longForm(path).c_str());
}

FileResult Win32FileSystem::createDirectory(const DualString& path) {
  return CreateDirectoryW(longForm(path).c_str(), nullptr) ? FileResult()
                                                           : lastError("create folder", path);
}

FileResult Win32FileSystem::createProtectedDirectory(const DualString& path) {
  for (bool withOwner : {true, false}) {
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, protectedDescriptor(withOwner), FALSE};
    if (attributes.lpSecurityDescriptor == nullptr) return lastError("create folder", path);
    const BOOL made = CreateDirectoryW(longForm(path).c_str(), &attributes);
    const DWORD error = GetLastError();
    LocalFree(attributes.lpSecurityDescriptor);
    if (made) return {};
    // Only an administrator may name the administrators as owner; anyone else owns it.
    if (error != ERROR_INVALID_OWNER || !withOwner) {
      return FileResult::failure("create folder", path, error);
    }
  }
  return {};
}

FileResult Win32FileSystem::removeDirectory(const DualString& path) {
  return RemoveDirectoryW(longForm(path).c_str()) ? FileResult() : lastError("remove folder", path);
}

FileResult Win32FileSystem::deleteFile(const DualString& path) {
  return DeleteFileW(longForm(path).c_str()) ? FileResult() : lastError("delete file", path);
}

FileResult Win32FileSystem::setNormalAttributes(const DualString& path) {
  return SetFileAttributesW(longForm(path).c_str(), FILE_ATTRIBUTE_NORMAL)
             ? FileResult()
             : lastError("set attributes", path);
}

FileResult Win32FileSystem::openWriteThrough(const DualString& path,
                                             std::unique_ptr<OpenFile>* file) {
  file->reset();
  // OPEN_ALWAYS: an existing file is opened as it is; the caller ends it where it wants.
  const HANDLE handle =
      CreateFileW(longForm(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                  OPEN_ALWAYS, FILE_FLAG_WRITE_THROUGH | FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError("open", path);
  *file = std::make_unique<Win32OpenFile>(handle, path);
  return {};
}

FileResult Win32FileSystem::openForReading(const DualString& path,
                                           std::unique_ptr<ReadOnlyFile>* file) {
  file->reset();
  // Every sharing mode: a game that runs, or a scanner that holds the file, keeps it open
  // with rights of its own, and reading asks for none of them.
  ScopedHandle handle(CreateFileW(longForm(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!handle.valid()) return lastError("open for reading", path);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle.get(), &size)) return lastError("open for reading", path);
  *file = std::make_unique<Win32ReadOnlyFile>(handle.get(), static_cast<uint64_t>(size.QuadPart),
                                              path);
  handle.release();
  return {};
}

FileResult Win32FileSystem::freeSpace(const DualString& root, uint64_t* bytes) {
  ULARGE_INTEGER available;
  available.QuadPart = 0;
  const BOOL done = GetDiskFreeSpaceExW(wide(root), &available, nullptr, nullptr);
  *bytes = done ? available.QuadPart : 0;
  return done ? FileResult() : lastError("free space", root);
}

FileResult Win32FileSystem::copyFile(const DualString& from, const DualString& to,
                                     bool failIfExists) {
  return CopyFileW(longForm(from).c_str(), longForm(to).c_str(), failIfExists)
             ? FileResult()
             : lastError("copy", to);
}

bool Win32FileSystem::listDirectory(const DualString& folder,
                                    const std::function<bool(const DirectoryEntry&)>& visit) {
  const DualString pattern = folder + DualString(u"\\*");
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(longForm(pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    const wchar_t* name = data.cFileName;
    if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
    const DirectoryEntry entry{fromWide(name),
                               (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                               (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
    if (!visit(entry)) break;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return true;
}

namespace {

using GetFinalPathNameByHandleFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

// The path of an open file or folder with every link resolved (Windows Vista and later).
DualString finalPath(const DualString& path) {
  static const auto getFinalPath =
      reinterpret_cast<GetFinalPathNameByHandleFn>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW")));
  if (getFinalPath == nullptr) return DualString(u"");
  // Opening for no access with backup semantics opens folders too, and follows links.
  ScopedHandle handle(CreateFileW(longForm(path).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return DualString(u"");
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = getFinalPath(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (n == 0) return DualString(u"");
    if (n < buffer.size()) break;
    buffer.resize(n + 1);
  }
  std::wstring text(buffer.data());
  // "\\?\C:\..." for drives, "\\?\UNC\server\..." for shares.
  if (text.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    text = L"\\" + text.substr(7);
  } else if (text.compare(0, 4, L"\\\\?\\") == 0) {
    text = text.substr(4);
  }
  return fromWide(text.c_str());
}

}  // namespace

DualString Win32FileSystem::resolvedPath(const DualString& path) {
  const DualString resolved = finalPath(path);
  if (!resolved.isEmpty()) return resolved;
  // Before Vista, or for a path that does not exist: ".." and short names resolved as far as
  // the path exists.
  std::vector<wchar_t> full(MAX_PATH);
  DWORD n = GetFullPathNameW(wide(path), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n + 1);
    n = GetFullPathNameW(wide(path), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) return DualString(u"");
  std::vector<wchar_t> longer(MAX_PATH);
  DWORD m = GetLongPathNameW(full.data(), longer.data(), static_cast<DWORD>(longer.size()));
  if (m >= longer.size()) {
    longer.resize(m + 1);
    m = GetLongPathNameW(full.data(), longer.data(), static_cast<DWORD>(longer.size()));
  }
  return m == 0 || m >= longer.size() ? fromWide(full.data()) : fromWide(longer.data());
}

DualString Win32FileSystem::temporaryFolder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH, buffer);
  return n == 0 || n > MAX_PATH ? DualString(u"") : fromWide(buffer, static_cast<int>(n));
}

bool Win32FileSystem::deleteAtRestart(const DualString& path) {
  return MoveFileExW(longForm(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

bool Win32FileSystem::isInUse(const DualString& path) {
  // Opening without sharing fails while anyone else has the file open, a running program's
  // image included; a file that cannot be opened for another reason is not reported.
  const HANDLE handle = CreateFileW(longForm(path).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

FileResult Win32FileSystem::openFolder(const DualString& path,
                                       std::unique_ptr<OpenFolder>* folder) {
  return openFolderAt(path, folder);
}

bool Win32FileSystem::security(const DualString& path, Security* security, bool* isLink) {
  return securityAt(path, security, isLink);
}

}  // namespace platform::win32
