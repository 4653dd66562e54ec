// The x86_64 build must keep the pack's machine-wide data where the shipped 32-bit programs
// look for it: the 32-bit view of HKLM\Software. The i686 build checks the same on a 64-bit
// Windows; a 32-bit Windows has one view only.

#include <gtest/gtest.h>

#include "core/installed_packages.h"
#include "core/registry_values.h"
#include "core/title_catalogue.h"
#include "platform/win32/windows_api.h"
#include "tests/support/platform_under_test.h"

namespace {

// Whether this system keeps two views of HKLM\Software: a 64-bit Windows does.
bool twoViews() {
  BOOL wow64 = FALSE;
  return sizeof(void*) == 8 || (IsWow64Process(GetCurrentProcess(), &wow64) && wow64);
}

TEST(RegistryView, InstalledPackageListLandsInThe32BitView) {
  if (!twoViews()) GTEST_SKIP() << "a 32-bit Windows has one view of the registry";
  auto system = makePlatform("win32");
  AppInfo* title = titleCatalogue().at(0);
  ASSERT_TRUE(title->registerInstall(u"C:\\Games\\T", u"D:"));

  // Read as a 64-bit program reads the 32-bit view from outside: below Wow6432Node.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Wow6432Node\\Hoshikage\\hkset", 0,
                          KEY_READ | KEY_WOW64_64KEY, &key),
            ERROR_SUCCESS);
  wchar_t list[256] = L"";
  DWORD size = sizeof list;
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExW(key, L"installed_package_list", nullptr, &type,
                             reinterpret_cast<BYTE*>(list), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_STREQ(list, L"rapto_hoshioka");

  // And not in the 64-bit view.
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Hoshikage\\hkset", 0,
                          KEY_READ | KEY_WOW64_64KEY, &key),
            ERROR_SUCCESS);
  EXPECT_TRUE(title->unregisterInstall());
}

// The launcher follows the pack's list through a change watch: it must watch the same view.
TEST(RegistryView, ChangeWatchFollowsThe32BitView) {
  if (!twoViews()) GTEST_SKIP() << "a 32-bit Windows has one view of the registry";
  auto system = makePlatform("win32");
  const DualString scratch = u"Software\\PackTests";
  ASSERT_TRUE(regWriteString(platform::RegistryRoot::LocalMachine, scratch, u"value", u"1"));
  HKEY other = nullptr;  // the same path in the 64-bit view
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\PackTests", 0, nullptr, 0,
                            KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &other, nullptr),
            ERROR_SUCCESS);
  auto watch = platform::registry().watchChanges();
  ASSERT_NE(watch, nullptr);
  ASSERT_TRUE(watch->add(platform::RegistryRoot::LocalMachine, scratch,
                         platform::RegistryChanges::Everything));

  const DWORD one = 1;
  EXPECT_EQ(RegSetValueExW(other, L"value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                           sizeof one),
            ERROR_SUCCESS);
  EXPECT_FALSE(watch->changed());
  ASSERT_TRUE(regWriteString(platform::RegistryRoot::LocalMachine, scratch, u"value", u"2"));
  EXPECT_TRUE(watch->changed());

  RegCloseKey(other);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"Software\\PackTests", KEY_WOW64_64KEY, 0);
}

}  // namespace
