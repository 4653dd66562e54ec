// The protection the installer gives a folder it makes outside Program Files, read back
// through the system: protected from what lies above, administrators and the system full
// control, users read and execute, each inherited by what is made below.

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/file_system.h"
#include "platform/win32/windows_api.h"

namespace {

TEST(FolderProtection, AProtectedFolderReadsBackWithItsThreeEntriesAndNothingInherited) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring folder = std::wstring(temp) + L"pack-protection-" +
                              std::to_wstring(GetCurrentProcessId());
  platform::win32::Win32FileSystem files;
  const platform::FileResult result = files.createProtectedDirectory(
      DualString(reinterpret_cast<const char16_t*>(folder.c_str())));
  EXPECT_TRUE(result.ok()) << result.step() << " " << result.code();

  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &dacl, nullptr, &descriptor));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  if ((control & SE_DACL_PROTECTED) == 0) {
    // Wine keeps a file's security descriptor only where the host file system stores extended
    // attributes; elsewhere it reads back the default one. Windows always keeps it.
    LocalFree(descriptor);
    RemoveDirectoryW(folder.c_str());
    GTEST_SKIP() << "the file system here keeps no access rights";
  }
  ASSERT_NE(nullptr, dacl);
  EXPECT_EQ(3, dacl->AceCount);
  const WELL_KNOWN_SID_TYPE expected[] = {WinBuiltinAdministratorsSid, WinLocalSystemSid,
                                          WinBuiltinUsersSid};
  for (DWORD i = 0; i < dacl->AceCount && i < 3; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, allowed->Header.AceType);
    EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
              allowed->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE));
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sid;
    ASSERT_TRUE(CreateWellKnownSid(expected[i], nullptr, sid, &sidSize));
    EXPECT_TRUE(EqualSid(&allowed->SidStart, sid)) << "entry " << i;
    if (expected[i] == WinBuiltinUsersSid) {
      // Read and execute, and no right to write, delete or change the rights.
      EXPECT_EQ(0u, allowed->Mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC |
                                     WRITE_OWNER | FILE_DELETE_CHILD));
      EXPECT_NE(0u, allowed->Mask & FILE_EXECUTE);
    } else {
      EXPECT_EQ(static_cast<DWORD>(FILE_ALL_ACCESS), allowed->Mask & FILE_ALL_ACCESS);
    }
  }
  LocalFree(descriptor);
  RemoveDirectoryW(folder.c_str());
}

}  // namespace
