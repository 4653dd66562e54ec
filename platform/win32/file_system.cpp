#include "platform/win32/file_system.h"

#include <winternl.h>

#include <algorithm>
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
  // The best way the system offers first; the path only when neither other way works.
  FileResult openDiskReader(std::unique_ptr<DiskReader>* reader) override {
    FileResult result;
    for (const SecondHandle way :
         {SecondHandle::kReOpen, SecondHandle::kRelativeOpen, SecondHandle::kByPath}) {
      result = openDiskReaderBy(way, handle_.get(), path_, reader);
      if (result) break;
    }
    return result;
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

// The sector size of the volume the path lies on, which unbuffered reads are aligned to; at
// least 4,096 bytes (whole sectors of 512 too), the same where the volume cannot tell.
DWORD sectorSizeOf(const DualString& path) {
  constexpr DWORD kSafeSector = 4096;
  std::vector<wchar_t> root(longForm(path).size() + 2);
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!GetVolumePathNameW(longForm(path).c_str(), root.data(), static_cast<DWORD>(root.size())) ||
      !GetDiskFreeSpaceW(root.data(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                         &clusters)) {
    return kSafeSector;
  }
  const bool powerOfTwo = bytesPerSector != 0 && (bytesPerSector & (bytesPerSector - 1)) == 0;
  return powerOfTwo && bytesPerSector > kSafeSector && bytesPerSector <= 65536 ? bytesPerSector
                                                                               : kSafeSector;
}

// Reads through an unbuffered handle: whole sectors at sector offsets into page-aligned
// memory (VirtualAlloc), which is what such a handle takes; the bytes asked for are cut out.
class Win32DiskReader : public DiskReader {
 public:
  Win32DiskReader(HANDLE handle, DualString path, DWORD sector)
      : handle_(handle), path_(std::move(path)), sector_(sector) {}
  ~Win32DiskReader() override {
    if (buffer_ != nullptr) VirtualFree(buffer_, 0, MEM_RELEASE);
  }

  FileResult read(uint64_t offset, uint32_t length, const uint8_t** bytes,
                  uint32_t* read) override {
    *bytes = nullptr;
    *read = 0;
    const uint64_t start = offset / sector_ * sector_;
    const auto skip = static_cast<uint32_t>(offset - start);
    const uint64_t span = (uint64_t{skip} + length + sector_ - 1) / sector_ * sector_;
    if (span > capacity_) {
      if (buffer_ != nullptr) VirtualFree(buffer_, 0, MEM_RELEASE);
      capacity_ = 0;
      buffer_ = static_cast<uint8_t*>(
          VirtualAlloc(nullptr, static_cast<SIZE_T>(span), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
      if (buffer_ == nullptr) return lastError("read", path_);
      capacity_ = span;
    }
    uint64_t got = 0;
    while (got < span) {
      OVERLAPPED at = {};
      at.Offset = static_cast<DWORD>(start + got);
      at.OffsetHigh = static_cast<DWORD>((start + got) >> 32);
      DWORD n = 0;
      if (!ReadFile(handle_.get(), buffer_ + got, static_cast<DWORD>(span - got), &n, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        return lastError("read", path_);
      }
      if (n == 0) break;  // the end of the file
      got += n;
      if (got % sector_ != 0) break;  // a part of a sector: the end of the file
    }
    if (got > skip) *read = static_cast<uint32_t>(std::min<uint64_t>(length, got - skip));
    *bytes = buffer_ + skip;
    return {};
  }

 private:
  ScopedHandle handle_;
  DualString path_;
  DWORD sector_;                // what offsets and lengths are multiples of
  uint8_t* buffer_ = nullptr;  // page-aligned, capacity_ bytes
  uint64_t capacity_ = 0;
};

// A second handle on the file object of `file` through an open relative to it with an empty
// name, as ReOpenFile does where it exists; NtCreateFile is there on every Windows.
HANDLE reopenRelative(HANDLE file, DWORD* error) {
  using NtCreateFileFn = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                      PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
  using StatusToErrorFn = ULONG(NTAPI*)(LONG);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto create = reinterpret_cast<NtCreateFileFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")));
  const auto toError = reinterpret_cast<StatusToErrorFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
  if (create == nullptr) {
    *error = ERROR_PROC_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  UNICODE_STRING empty = {0, 0, nullptr};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &empty, 0, file, nullptr);
  IO_STATUS_BLOCK status = {};
  HANDLE handle = INVALID_HANDLE_VALUE;
  const LONG result =
      create(&handle, FILE_GENERIC_READ, &attributes, &status, nullptr, 0,
             FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN,
             FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_NO_INTERMEDIATE_BUFFERING,
             nullptr, 0);
  if (result < 0) {
    *error = toError != nullptr ? toError(result) : ERROR_GEN_FAILURE;
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

}  // namespace

FileResult openDiskReaderBy(SecondHandle way, HANDLE file, const DualString& path,
                            std::unique_ptr<DiskReader>* reader) {
  const char* step = "open to read back";
  reader->reset();
  // The writer's handle shares reading only; this one lets it go on writing.
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  switch (way) {
    case SecondHandle::kReOpen: {
      using ReOpenFileFn = HANDLE(WINAPI*)(HANDLE, DWORD, DWORD, DWORD);
      static const auto reOpen = reinterpret_cast<ReOpenFileFn>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "ReOpenFile")));
      if (reOpen == nullptr) return FileResult::failure(step, path, ERROR_PROC_NOT_FOUND);
      handle = reOpen(file, GENERIC_READ, kShare, FILE_FLAG_NO_BUFFERING);
      break;
    }
    case SecondHandle::kRelativeOpen:
      handle = reopenRelative(file, &error);
      break;
    case SecondHandle::kByPath:
      handle = CreateFileW(longForm(path).c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING,
                           FILE_FLAG_NO_BUFFERING, nullptr);
      break;
  }
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    return FileResult::failure(step, path, error != ERROR_SUCCESS ? error : GetLastError());
  }
  *reader = std::make_unique<Win32DiskReader>(handle, path, sectorSizeOf(path));
  return {};
}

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
  // OPEN_ALWAYS: an existing file is opened as it is; the caller ends it where it wants. A link
  // there is opened as itself, never followed, and refused below with a device and a file
  // that has a second name (a hard link to a file the caller may not know of).
  ScopedHandle handle(CreateFileW(longForm(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OPEN_REPARSE_POINT |
                                      FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
  if (!handle.valid()) return lastError("open", path);
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) {
    return FileResult::failure("open", path, ERROR_ACCESS_DENIED);
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle.get(), &information)) return lastError("open", path);
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return FileResult::failure("open", path, os_error::kStoppedOnLink);
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      information.nNumberOfLinks > 1) {
    return FileResult::failure("open", path, ERROR_ACCESS_DENIED);
  }
  *file = std::make_unique<Win32OpenFile>(handle.get(), path);
  handle.release();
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

// The path of a file or folder with every link resolved (Windows Vista and later).
DualString finalPath(const DualString& path) {
  // Opening for no access with backup semantics opens folders too, and follows links.
  ScopedHandle handle(CreateFileW(longForm(path).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return handle.valid() ? finalPathOf(handle.get()) : DualString(u"");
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
