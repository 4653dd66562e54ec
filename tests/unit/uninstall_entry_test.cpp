/*
 * Checks what the uninstall entry writes to the registry for one title and what removing it leaves
 * behind, then the small helpers that format sizes, dates, source folders and command lines. The
 * tests that touch the registry create a HostPlatform first, write an entry for the catalogue's
 * first title from fixed sample details, and read it back under LocalMachine at the title's own
 * key path. Text is read back through the registry string helpers, while types and numbers go
 * through a raw query that keeps the stored type. The remaining tests call pure helpers and need
 * no platform object.
 */
#include "core/uninstall_entry.h"

#include <cstring>

#include <gtest/gtest.h>

#include "core/registry_values.h"
#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "platform/host/host_platform.h"
#include "platform/services.h"

namespace {

using platform::RegistryAccess;
using platform::RegistryRoot;
using platform::RegistryValueType;

AppInfo& firstTitle() { return *titleCatalogue().at(0); }

struct Value {
  RegistryValueType type = RegistryValueType::None;
  std::vector<uint8_t> data;
};

// A key that does not open leaves the type None and the data empty, so a caller's type check fails
// instead of the test crashing.
Value valueOf(const DualString& key, const char16_t* name) {
  Value value;
  const auto opened =
      platform::registry().open(RegistryRoot::LocalMachine, key, RegistryAccess::Read);
  if (opened) opened->queryValue(name, &value.type, &value.data);
  return value;
}

// Copies only data of exactly four bytes; any other length gives 0.
uint32_t dwordOf(const Value& value) {
  uint32_t number = 0;
  if (value.data.size() == sizeof number) std::memcpy(&number, value.data.data(), sizeof number);
  return number;
}

// A key with no values left still counts as existing, so this tells a deleted key from a merely
// emptied one.
bool keyExists(const DualString& key) {
  return platform::registry().open(RegistryRoot::LocalMachine, key, RegistryAccess::Read) !=
         nullptr;
}

// Built when a test runs: the string type's narrow form needs the locale the test main sets.
uninstall_entry::Details details() {
  // The initialisers go by position and are all strings, so two swapped ones would still compile.
  // The paths hold blanks and Japanese text, which exercises both quoting and wide characters.
  return {u"D:\\My Games\\ほしかげ堂スペシャルパック\\t1",
          u"D:\\My Games\\ほしかげ堂スペシャルパック\\t1\\remover.exe",
          u"D:\\My Games\\ほしかげ堂スペシャルパック\\t1\\game.exe", u"20261215",
          u"C:\\All Users\\Hoshikage\\t1\\placer.exe", u"E:\\"};
}

TEST(UninstallEntry, HoldsEveryValueTheListShowsWithItsType) {
  platform::host::HostPlatform host;
  const AppInfo& title = firstTitle();
  const uninstall_entry::Details entry = details();
  // Stops here on failure, since every check below reads what this call stored.
  ASSERT_TRUE(uninstall_entry::write(title, entry));
  const DualString key = title.uninstallKeyPath();

  struct Text {
    const char16_t* name;
    DualString expected;
  };
  const Text texts[] = {
      {u"DisplayName", DualString(u"ほしかげ堂スペシャルパック ") + title.displayName()},
      {u"UninstallString", DualString(u"\"") + entry.removerPath + DualString(u"\"")},
      // The same command, unattended, for this title alone.
      {u"QuietUninstallString", DualString(u"\"") + entry.removerPath +
                                    DualString(u"\" /silent /titles=") + title.recordId()},
      {u"DisplayIcon", entry.programPath},
      {u"Publisher", u"ほしかげ堂"},
      {u"DisplayVersion", DualString::fromUtf8(PACK_VERSION_TEXT)},
      {u"InstallLocation", entry.titleDirectory},
      {u"InstallDate", u"20261215"},
      // "Modify": the installer copy repairs this title alone, from the source recorded here.
      {u"ModifyPath", DualString(u"\"") + entry.placerPath +
                          DualString(u"\" /repair /titles=") + title.recordId()},
      {u"InstallSource", u"E:\\"},
  };
  for (const Text& text : texts) {
    SCOPED_TRACE(DualString(text.name).toUtf8());
    // The type is checked apart from the text, because the string comparison below does not show
    // how the value was stored.
    EXPECT_EQ(valueOf(key, text.name).type, RegistryValueType::String);
    EXPECT_EQ(regReadString(RegistryRoot::LocalMachine, key, text.name), text.expected);
  }
  struct Number {
    const char16_t* name;
    uint32_t expected;
  };
  // NoRepair is 1 while NoModify is 0: Windows then offers only the Modify button, whose
  // ModifyPath command carries /repair.
  const Number numbers[] = {
      {u"EstimatedSize", uninstall_entry::estimatedSizeKiB(title.installSize())},
      {u"NoModify", 0},
      {u"NoRepair", 1},
  };
  for (const Number& number : numbers) {
    SCOPED_TRACE(DualString(number.name).toUtf8());
    const Value value = valueOf(key, number.name);
    EXPECT_EQ(value.type, RegistryValueType::Dword);
    EXPECT_EQ(dwordOf(value), number.expected);
  }
}

TEST(UninstallEntry, RemovalLeavesNoKeyWhetherThisBuildOrAnEarlierOneWroteIt) {
  platform::host::HostPlatform host;
  const AppInfo& title = firstTitle();
  const DualString key = title.uninstallKeyPath();

  ASSERT_TRUE(uninstall_entry::write(title, details()));
  uninstall_entry::remove(title);
  EXPECT_FALSE(keyExists(key));

  // An earlier build wrote only the name and the command.
  ASSERT_TRUE(regWriteString(RegistryRoot::LocalMachine, key, u"DisplayName", u"x"));
  // With just these two values present, removal has to cope with the others being absent and still
  // delete the key.
  ASSERT_TRUE(regWriteString(RegistryRoot::LocalMachine, key, u"UninstallString", u"y"));
  uninstall_entry::remove(title);
  EXPECT_FALSE(keyExists(key));

  // A value someone else put there is not ours to delete: the key stays with it alone.
  ASSERT_TRUE(uninstall_entry::write(title, details()));
  ASSERT_TRUE(regWriteString(RegistryRoot::LocalMachine, key, u"Comments", u"kept"));
  uninstall_entry::remove(title);
  EXPECT_EQ(regReadString(RegistryRoot::LocalMachine, key, u"Comments"), DualString(u"kept"));
  // Shows that removal did run on the kept key: the entry's own name is gone while the foreign
  // value stays.
  EXPECT_FALSE(regHasString(RegistryRoot::LocalMachine, key, u"DisplayName"));
}

TEST(UninstallEntry, SizesRoundUpToWholeKiBAndDatesAreEightDigits) {
  // 1025 bytes is one over a KiB and so counts as 2. 700 MiB is 700 * 1024 = 716800 KiB. 2^60
  // bytes would be 2^50 KiB, too large for 32 bits, so the result stops at UINT32_MAX instead of
  // wrapping.
  const struct {
    uint64_t bytes;
    uint32_t kib;
  } cases[] = {
      {0, 0}, {1, 1}, {1024, 1}, {1025, 2}, {700ull << 20, 700u << 10}, {1ull << 60, UINT32_MAX}};
  for (const auto& c : cases)
    EXPECT_EQ(uninstall_entry::estimatedSizeKiB(c.bytes), c.kib) << c.bytes;

  const std::string today = uninstall_entry::today().toUtf8();
  ASSERT_EQ(today.size(), 8u);
  EXPECT_EQ(today.find_first_not_of("0123456789"), std::string::npos);
  // Compares as text, which works because the year comes first: "20260101" is greater than its own
  // prefix "2026", while anything starting with "2025" fails.
  EXPECT_GE(today, "2026");
}

TEST(UninstallEntry, TheSourceIsRecordedAsAFolderWithItsBackslash) {
  // A backslash is added only where it is missing, and an empty root stays empty. On Windows a
  // bare "E:" means the current folder of that drive, not its root.
  const struct {
    const char16_t* root;
    const char* recorded;
  } cases[] = {
      {u"C:\\Pack\\", "C:\\Pack\\"},  // the download folder, as the source root names it
      {u"E:", "E:\\"},                  // a disc: the drive's root
      {u"\\\\server\\pack\\", "\\\\server\\pack\\"},
      {u"", ""},  // the current folder: nothing a later run could find again
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uninstall_entry::sourceFolderOf(c.root).toUtf8(), c.recorded);
  }
}

TEST(UninstallEntry, CommandLineIsQuotedOnlyWhenItHoldsABlank) {
  // Without quotes, the second path could be split at its blank and read as D:\My with an
  // argument; the first has no blank and comes back unchanged.
  EXPECT_EQ(uninstall_entry::commandLineOf(u"C:\\G\\remover.exe"),
            DualString(u"C:\\G\\remover.exe"));
  EXPECT_EQ(uninstall_entry::commandLineOf(u"D:\\My Games\\remover.exe"),
            DualString(u"\"D:\\My Games\\remover.exe\""));
}

}  // namespace
