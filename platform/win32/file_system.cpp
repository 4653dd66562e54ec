#include "platform/win32/file_system.h"

namespace platform::win32 {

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

}  // namespace

bool Win32FileSystem::isDirectory(const DualString& path) {
  const DWORD attributes = GetFileAttributesW(wide(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

uint32_t Win32FileSystem::attributes(const DualString& path) {
  return GetFileAttributesW(wide(path));
}

FileResult Win32FileSystem::createDirectory(const DualString& path) {
  return CreateDirectoryW(wide(path), nullptr) ? FileResult() : lastError("create folder", path);
}

FileResult Win32FileSystem::removeDirectory(const DualString& path) {
  return RemoveDirectoryW(wide(path)) ? FileResult() : lastError("remove folder", path);
}

FileResult Win32FileSystem::deleteFile(const DualString& path) {
  return DeleteFileW(wide(path)) ? FileResult() : lastError("delete file", path);
}

FileResult Win32FileSystem::setNormalAttributes(const DualString& path) {
  return SetFileAttributesW(wide(path), FILE_ATTRIBUTE_NORMAL) ? FileResult()
                                                               : lastError("set attributes", path);
}

FileResult Win32FileSystem::openWriteThrough(const DualString& path,
                                             std::unique_ptr<OpenFile>* file) {
  file->reset();
  // OPEN_ALWAYS: an existing file is opened as it is; the caller ends it where it wants.
  const HANDLE handle =
      CreateFileW(wide(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                  FILE_FLAG_WRITE_THROUGH | FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError("open", path);
  *file = std::make_unique<Win32OpenFile>(handle, path);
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
  return CopyFileW(wide(from), wide(to), failIfExists) ? FileResult() : lastError("copy", to);
}

}  // namespace platform::win32
