// The protection the installer gives a folder it makes outside Program Files, and the pack's own
// folder of the journals, read back through the system: owned by the administrators, protected
// from what lies above, administrators and the system full control, users read and execute,
// each inherited by what is made below. Both ways of making one: by its path, and in a folder
// held open.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/win32/file_system.h"
#include "platform/win32/windows_api.h"

namespace {

DualString fromWide(const std::wstring& text) { return platform::win32::fromWide(text.c_str()); }

TEST(FolderProtection, AProtectedFolderReadsBackWithItsOwnerAndItsThreeEntries) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring base = std::wstring(temp) + L"pack-protection-" +
                            std::to_wstring(GetCurrentProcessId());
  platform::win32::Win32FileSystem files;
  struct Way {
    const char* what;
    std::function<platform::FileResult(const std::wstring&)> make;
  };
  const Way ways[] = {
      {"by its path", [&](const std::wstring& folder) {
         return files.createProtectedDirectory(fromWide(folder));
       }},
      {"in a folder held open", [&](const std::wstring& folder) {
         std::unique_ptr<platform::OpenFolder> parent;
         std::unique_ptr<platform::OpenFolder> made;
         const platform::FileResult opened = files.openFolder(fromWide(temp), &parent);
         if (!opened) return opened;
         return parent->createFolder(fromWide(folder.substr(folder.rfind(L'\\') + 1)), true, &made);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    const std::wstring folder = base + L"-" + std::to_wstring(&way - ways);
    const platform::FileResult result = way.make(folder);
    ASSERT_TRUE(result.ok()) << result.step() << " " << result.code();
    platform::Security security;
    bool isLink = true;
    ASSERT_TRUE(files.security(fromWide(folder), &security, &isLink));
    EXPECT_FALSE(isLink);
    EXPECT_TRUE(security.keepsOthersOut());

    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                    &owner, nullptr, &dacl, nullptr, &descriptor));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    if ((control & SE_DACL_PROTECTED) == 0) {
      // Wine keeps no file's security descriptor here: it makes one up from the Unix file's
      // owner and mode. Windows always keeps it.
      LocalFree(descriptor);
      RemoveDirectoryW(folder.c_str());
      continue;
    }
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
    EXPECT_TRUE(EqualSid(owner, administrators));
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
}

}  // namespace
