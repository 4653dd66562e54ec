// A folder presented as a CD/DVD drive, as later tests of the installer's disc mode use it.
// ./x gives the Wine prefix a drive X: of type cdrom whose disc is the folder "cdrom" in the
// prefix: a test inserts a disc by putting a folder there, ejects it by moving the folder away,
// and swaps discs while programs keep running.

#include <gtest/gtest.h>

#include <string>

#include "core/data_volumes.h"
#include "platform/win32/windows_api.h"

namespace {

const wchar_t kDriveRoot[] = L"X:\\";

// The Windows path of the folder the drive shows, from the prefix Wine runs in.
std::wstring driveFolder() {
  wchar_t prefix[MAX_PATH] = L"";
  if (GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH) == 0) return L"";
  std::wstring path = std::wstring(L"Z:") + prefix + L"/cdrom";
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
  return path;
}

bool writeText(const std::wstring& path, const std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return written == text.size();
}

// What the installer reads: the marker's first bytes, through a drive-relative path ("X:disc_s1")
// and with the error mode that keeps an empty drive from raising a system box.
std::string readMarker(const wchar_t* markerFile) {
  const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const std::wstring path = std::wstring(L"X:") + markerFile;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string text;
  if (file != INVALID_HANDLE_VALUE) {
    char buffer[128];
    DWORD read = 0;
    if (ReadFile(file, buffer, sizeof buffer, &read, nullptr)) text.assign(buffer, read);
    CloseHandle(file);
  }
  SetErrorMode(oldMode);
  return text;
}

// A disc of one data volume laid out in a folder beside the drive's: marker and data folder.
std::wstring makeDiscFolder(const DataVolume& volume) {
  const std::wstring folder = driveFolder() + L"-" + platform::win32::wide(volume.name);
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW((folder + L"\\data").c_str(), nullptr);
  EXPECT_TRUE(
      writeText(folder + L"\\" + platform::win32::wide(volume.markerFile), volume.markerText));
  return folder;
}

void removeDiscFolder(const std::wstring& folder, const DataVolume& volume) {
  DeleteFileW((folder + L"\\" + platform::win32::wide(volume.markerFile)).c_str());
  RemoveDirectoryW((folder + L"\\data").c_str());
  RemoveDirectoryW(folder.c_str());
}

TEST(CdromDrive, FolderIsSeenAsACdDriveAndDiscsSwapWhileThisProgramRuns) {
  ASSERT_EQ(GetDriveTypeW(kDriveRoot), static_cast<UINT>(DRIVE_CDROM))
      << "drive X: of the Wine prefix is not a CD/DVD drive; ./x sets it up";
  const std::wstring drive = driveFolder();
  ASSERT_FALSE(drive.empty()) << "WINEPREFIX is not set";
  const DataVolume& s1 = dataVolumes()[0];
  const DataVolume& s2 = dataVolumes()[1];
  const std::wstring disc1 = makeDiscFolder(s1);
  const std::wstring disc2 = makeDiscFolder(s2);
  MoveFileW(drive.c_str(), (drive + L"-left-over").c_str());  // an earlier run's disc

  // Empty drive: still a CD drive, no marker, no system error box.
  EXPECT_EQ(readMarker(L"disc_s1"), "");

  ASSERT_TRUE(MoveFileW(disc1.c_str(), drive.c_str()));  // insert disc 1
  EXPECT_EQ(GetDriveTypeW(kDriveRoot), static_cast<UINT>(DRIVE_CDROM));
  EXPECT_EQ(readMarker(L"disc_s1"), s1.markerText);
  EXPECT_EQ(readMarker(L"disc_s2"), "");
  EXPECT_NE(GetFileAttributesW(L"X:\\data"), INVALID_FILE_ATTRIBUTES);

  ASSERT_TRUE(MoveFileW(drive.c_str(), disc1.c_str()));  // eject
  EXPECT_EQ(readMarker(L"disc_s1"), "");
  ASSERT_TRUE(MoveFileW(disc2.c_str(), drive.c_str()));  // insert disc 2
  EXPECT_EQ(GetDriveTypeW(kDriveRoot), static_cast<UINT>(DRIVE_CDROM));
  EXPECT_EQ(readMarker(L"disc_s1"), "");
  EXPECT_EQ(readMarker(L"disc_s2"), s2.markerText);

  ASSERT_TRUE(MoveFileW(drive.c_str(), disc2.c_str()));  // leave the drive empty
  removeDiscFolder(disc1, s1);
  removeDiscFolder(disc2, s2);
}

}  // namespace
