// Each way the Win32 disk reader gets its second handle on an open file (ReOpenFile, an open
// relative to the file's handle, the path), read back unbuffered in whole sectors: the bytes as
// written, to the file's end. On Windows the first two hold the file itself: they work when its
// name has changed under the writer, where the path no longer leads to it. Wine reopens a file
// by the name it was opened with, so there only the bytes are checked.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/win32/file_system.h"
#include "platform/win32/windows_api.h"

namespace {

using platform::win32::SecondHandle;

std::wstring scratchFile(const wchar_t* name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + L"pack-disk-reader-" + std::to_wstring(GetCurrentProcessId()) +
         L"-" + name;
}

bool underWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

DualString dual(const std::wstring& text) {
  return DualString(reinterpret_cast<const char16_t*>(text.c_str()));
}

TEST(DiskReader, EachWayReadsWhatWasWrittenToTheEnd) {
  const struct {
    SecondHandle way;
    const wchar_t* name;
    bool findsTheRenamedFile;
  } ways[] = {{SecondHandle::kReOpen, L"reopen", true},
              {SecondHandle::kRelativeOpen, L"relative", true},
              {SecondHandle::kByPath, L"path", false}};
  std::string bytes(2 * 4096 + 123, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + 1);
  for (const auto& w : ways) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(w.way));
    const std::wstring path = scratchFile(w.name);
    const std::wstring renamed = path + L".renamed";
    platform::win32::Win32FileSystem files;
    std::unique_ptr<platform::OpenFile> file;
    // Shared for deletion, so that the test can rename it while it is open.
    {
      HANDLE created = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(INVALID_HANDLE_VALUE, created);
      CloseHandle(created);
    }
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_WRITE_THROUGH, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, handle);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                          nullptr));
    ASSERT_TRUE(FlushFileBuffers(handle));

    std::unique_ptr<platform::DiskReader> reader;
    platform::FileResult opened = platform::win32::openDiskReaderBy(w.way, handle, dual(path),
                                                                     &reader);
    ASSERT_TRUE(opened) << opened.step() << " " << opened.code();
    const uint8_t* back = nullptr;
    uint32_t read = 0;
    ASSERT_TRUE(reader->read(0, static_cast<uint32_t>(bytes.size()) + 4096, &back, &read));
    ASSERT_EQ(bytes.size(), read);
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(back), read));
    ASSERT_TRUE(reader->read(4097, 10, &back, &read));
    EXPECT_EQ(bytes.substr(4097, 10), std::string(reinterpret_cast<const char*>(back), read));
    reader.reset();

    // The file's name changes under the writer: only the path no longer leads to it.
    ASSERT_TRUE(MoveFileW(path.c_str(), renamed.c_str()));
    opened = platform::win32::openDiskReaderBy(w.way, handle, dual(path), &reader);
    if (!underWine()) {
      EXPECT_EQ(w.findsTheRenamedFile, opened.ok()) << opened.code();
    }
    if (opened) {
      ASSERT_TRUE(reader->read(0, 100, &back, &read));
      EXPECT_EQ(bytes.substr(0, 100), std::string(reinterpret_cast<const char*>(back), read));
    }
    reader.reset();
    CloseHandle(handle);
    DeleteFileW(renamed.c_str());
  }
}

}  // namespace
