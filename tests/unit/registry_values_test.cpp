/*
 * Checks the registry helpers on every platform that platformNames() lists: writing, reading,
 * deleting, creating and flushing. Values written through the helpers are read back through them
 * or, where type, bytes or counts matter, through a key opened from platform::registry(), which
 * shows what was really stored. The parameterised tests keep to one scratch key under either root.
 * The HostRegistry tests build a HostPlatform themselves, because they ask its registry for things
 * the helpers do not tell, such as the stored case of names and changes not yet flushed.
 */
#include "core/registry_values.h"

#include <gtest/gtest.h>

#include "platform/services.h"
#include "tests/support/platform_under_test.h"

namespace {

using platform::RegistryAccess;
using platform::RegistryRoot;
using platform::RegistryValueType;

// On Windows this lies in the real registry, so parameterised tests should write nowhere else.
const DualString kScratch = u"Software\\PackTests";

// Puts the backslash in itself, so the argument has none in front: scratch(u"a") is
// Software\PackTests\a.
DualString scratch(const char16_t* below) { return kScratch + DualString(u"\\") + below; }

// Null from open counts as missing, so a key that exists but cannot be opened for reading would
// look missing too.
bool keyExists(RegistryRoot root, const DualString& path) {
  return platform::registry().open(root, path, RegistryAccess::Read) != nullptr;
}

// The same registry behaviour on every registry: in memory and, on Windows, the real one.
class RegistryValues : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { platform_ = makePlatform(GetParam()); }
  void TearDown() override { platform_.reset(); }

  std::unique_ptr<PlatformUnderTest> platform_;
};

TEST_P(RegistryValues, StringsRoundTripAndAnEmptyTextIsItsNulAlone) {
  for (RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
    ASSERT_TRUE(regWriteString(root, scratch(u"a"), u"Name", u"C:\\ほしかげ堂"));
    EXPECT_TRUE(regHasString(root, scratch(u"a"), u"Name"));
    EXPECT_EQ(regReadString(root, scratch(u"a"), u"Name"), DualString(u"C:\\ほしかげ堂"));

    // The raw query shows what the helpers hide: an empty text is stored as one UTF-16 NUL, two
    // zero bytes, with the string type. That is why regHasString still finds it, where a missing
    // value gives false.
    ASSERT_TRUE(regWriteString(root, scratch(u"a"), u"Empty", u""));
    auto key = platform::registry().open(root, scratch(u"a"), RegistryAccess::Read);
    ASSERT_NE(key, nullptr);
    RegistryValueType type = RegistryValueType::None;
    std::vector<uint8_t> data;
    ASSERT_TRUE(key->queryValue(u"Empty", &type, &data));
    EXPECT_EQ(type, RegistryValueType::String);
    EXPECT_EQ(data, (std::vector<uint8_t>{0, 0}));
    EXPECT_TRUE(regHasString(root, scratch(u"a"), u"Empty"));
  }
}

TEST_P(RegistryValues, ValueNamesIgnoreAsciiCase) {
  ASSERT_TRUE(regWriteString(RegistryRoot::CurrentUser, kScratch, u"INSTALL_PATH", u"C:\\A"));
  EXPECT_TRUE(regHasString(RegistryRoot::CurrentUser, kScratch, u"install_path"));
  // Spells both the path and the value name differently, yet has to overwrite the value written
  // above.
  ASSERT_TRUE(
      regWriteString(RegistryRoot::CurrentUser, u"software\\packtests", u"Install_Path", u"C:\\B"));
  EXPECT_EQ(regReadString(RegistryRoot::CurrentUser, kScratch, u"INSTALL_PATH"),
            DualString(u"C:\\B"));
  // The starting 9 differs from the expected count, so a query that wrote nothing could not pass.
  // The single value proves that the second spelling did not add another; the subkey count is not
  // looked at.
  uint32_t subkeys = 9, values = 9;
  ASSERT_TRUE(platform::registry()
                  .open(RegistryRoot::CurrentUser, kScratch, RegistryAccess::Read)
                  ->queryCounts(&subkeys, &values));
  EXPECT_EQ(values, 1u);
}

TEST_P(RegistryValues, OnlyStringTypesAreStrings) {
  ASSERT_TRUE(regWriteDword(RegistryRoot::CurrentUser, kScratch, u"INSTALL_TYPE", 0x01020304));
  EXPECT_FALSE(regHasString(RegistryRoot::CurrentUser, kScratch, u"INSTALL_TYPE"));
  // A value of another type reads as an empty text, just like a stored empty string. Only
  // regHasString tells the two apart.
  EXPECT_EQ(regReadString(RegistryRoot::CurrentUser, kScratch, u"INSTALL_TYPE"), DualString(u""));
  auto key = platform::registry().open(RegistryRoot::CurrentUser, kScratch, RegistryAccess::All);
  RegistryValueType type = RegistryValueType::None;
  std::vector<uint8_t> data;
  ASSERT_TRUE(key->queryValue(u"INSTALL_TYPE", &type, &data));
  EXPECT_EQ(type, RegistryValueType::Dword);
  // The number is stored with its lowest byte first: 0x01020304 becomes 4, 3, 2, 1.
  EXPECT_EQ(data, (std::vector<uint8_t>{4, 3, 2, 1}));

  // An expandable string is read as stored; data stored without a NUL is read to its end.
  const char16_t expand[] = u"%TEMP%\\x";
  // The size is in bytes and takes in the NUL: 8 characters and the NUL make 18.
  ASSERT_TRUE(key->setValue(u"Expand", RegistryValueType::ExpandString, expand, sizeof expand));
  EXPECT_EQ(regReadString(RegistryRoot::CurrentUser, kScratch, u"Expand"), DualString(expand));
  const uint8_t unterminated[] = {'a', 0, 'b', 0};
  // Four bytes are two UTF-16 units, "ab", with no NUL after them; a reader that trusted the data
  // to end in one would run past it.
  ASSERT_TRUE(key->setValue(u"Raw", RegistryValueType::String, unterminated, 4));
  EXPECT_EQ(regReadString(RegistryRoot::CurrentUser, kScratch, u"Raw"), DualString(u"ab"));
  EXPECT_FALSE(regHasString(RegistryRoot::CurrentUser, kScratch, u"Missing"));
  EXPECT_FALSE(regHasString(RegistryRoot::CurrentUser, scratch(u"missing"), u"Raw"));
}

// regDeleteValue takes the key away as well once neither a value nor a subkey is left in it. The
// cases leave behind nothing, a value, or a subkey.
TEST_P(RegistryValues, DeletingTheLastValueDeletesTheKeyButNeverItsParents) {
  struct Case {
    const char* name;
    bool otherValue;
    bool subkey;
    bool keyRemains;
  };
  const Case cases[] = {
      {"last value", false, false, false},
      {"another value left", true, false, true},
      {"a subkey left", false, true, true},
  };
  const RegistryRoot root = RegistryRoot::LocalMachine;
  const DualString key = scratch(u"hkset");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(regWriteString(root, key, u"installed_package_list", u"rapto_a"));
    if (c.otherValue) {
      ASSERT_TRUE(regWriteDword(root, key, u"Other", 1));
    }
    if (c.subkey) {
      ASSERT_NE(regCreateKey(root, key + DualString(u"\\Sub")), nullptr);
    }

    EXPECT_TRUE(regDeleteValue(root, key, u"installed_package_list"));
    EXPECT_FALSE(regHasString(root, key, u"installed_package_list"));
    EXPECT_EQ(keyExists(root, key), c.keyRemains);
    // The scratch key holds no values of its own here, and in the first case it loses its subkey
    // too, yet the clearing must stop at the key that held the value.
    EXPECT_TRUE(keyExists(root, kScratch));

    // Clean up for the next case, which starts from no key.
    regDeleteValue(root, key, u"Other");
    // The order matters: a key with subkeys cannot delete itself, so Sub goes before its parent.
    // Opens may give null, since the key is already gone after the first case, and in the second
    // case deleting Other, its last value, removes it. For the same reason the result of that
    // deletion is not checked.
    if (auto sub =
            platform::registry().open(root, key + DualString(u"\\Sub"), RegistryAccess::All)) {
      sub->deleteSelf();
    }
    if (auto left = platform::registry().open(root, key, RegistryAccess::All)) left->deleteSelf();
  }
  // A missing value in an existing key is success; a missing key is not.
  ASSERT_TRUE(regWriteDword(root, key, u"Other", 1));
  // Nothing is removed here, so the key keeps Other and stays.
  EXPECT_TRUE(regDeleteValue(root, key, u"NoSuchValue"));
  EXPECT_TRUE(keyExists(root, key));
  EXPECT_FALSE(regDeleteValue(root, scratch(u"nowhere"), u"Other"));
}

TEST_P(RegistryValues, CreateKeyMakesMissingLevelsOrGivesNone) {
  // The path ends in two backslashes, which are ignored: the levels a, b and c are made, with no
  // nameless key below them.
  auto key = regCreateKey(RegistryRoot::CurrentUser, scratch(u"a\\b\\c\\\\"));
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(keyExists(RegistryRoot::CurrentUser, scratch(u"a\\b\\c")));
  // Writes through the handle and reads back by path, which shows that the returned key is the
  // innermost level, c.
  ASSERT_TRUE(regSetString(*key, u"Set", u"through the open key"));
  EXPECT_EQ(regReadString(RegistryRoot::CurrentUser, scratch(u"a\\b\\c"), u"Set"),
            DualString(u"through the open key"));

  // A key name longer than the registry allows cannot be made; nothing is written anywhere.
  const DualString tooLong = scratch(std::u16string(300, u'k').c_str());
  // One key name may have at most 255 characters, and this one has 300. Creation gives null, which
  // callers must check before using the key; the write helpers report the same failure as false.
  EXPECT_EQ(regCreateKey(RegistryRoot::CurrentUser, tooLong), nullptr);
  EXPECT_FALSE(regWriteString(RegistryRoot::CurrentUser, tooLong, u"V", u"x"));
  EXPECT_FALSE(regWriteDword(RegistryRoot::CurrentUser, tooLong, u"V", 1));
}

TEST_P(RegistryValues, KeyWithSubkeysCannotDeleteItself) {
  ASSERT_NE(regCreateKey(RegistryRoot::CurrentUser, scratch(u"parent\\child")), nullptr);
  auto parent =
      platform::registry().open(RegistryRoot::CurrentUser, scratch(u"parent"), RegistryAccess::All);
  ASSERT_NE(parent, nullptr);
  // The refusal must leave the tree as it was, so the child is looked for afterwards.
  EXPECT_FALSE(parent->deleteSelf());
  EXPECT_TRUE(keyExists(RegistryRoot::CurrentUser, scratch(u"parent\\child")));
}

TEST_P(RegistryValues, AKeyIsFlushedOnlyWhileItExists) {
  for (RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
    ASSERT_TRUE(regWriteString(root, scratch(u"flushed"), u"Name", u"x"));
    EXPECT_TRUE(regFlushKey(root, scratch(u"flushed")));
    // Flushing does not create the key: a path never written gives false.
    EXPECT_FALSE(regFlushKey(root, scratch(u"never made")));
  }
}

INSTANTIATE_TEST_SUITE_P(OnEachRegistry, RegistryValues, testing::ValuesIn(platformNames()),
                         platformTestName);

TEST(HostRegistry, KeepsTheCaseNamesWereCreatedWith) {
  platform::host::HostPlatform host;
  ASSERT_TRUE(
      regWriteString(RegistryRoot::CurrentUser, u"Software\\Rapto\\XB", u"INSTALL_PATH", u"a"));
  // The second write changes the value's data but not the stored spelling, so the names listed
  // below keep the capitals of the first write, although the path is looked up in yet another
  // case.
  ASSERT_TRUE(
      regWriteString(RegistryRoot::CurrentUser, u"software\\rapto\\xb", u"install_path", u"b"));
  EXPECT_EQ(host.registry.valueNames(RegistryRoot::CurrentUser, u"SOFTWARE\\RAPTO\\XB"),
            std::vector<std::string>{"INSTALL_PATH"});
  EXPECT_TRUE(host.registry.keyExists(RegistryRoot::CurrentUser, u"Software\\Rapto\\XB"));
}

// The host tells which keys changed since they, or a key above them, were last flushed: what a
// power loss could still take back.
TEST(HostRegistry, ChangesStayUnflushedUntilTheirKeyOrOneAboveIsFlushed) {
  platform::host::HostPlatform host;
  const DualString below = u"Software\\Pack\\Title";
  ASSERT_TRUE(regWriteString(RegistryRoot::LocalMachine, below, u"Name", u"a"));
  EXPECT_TRUE(host.registry.hasUnflushedChanges(RegistryRoot::LocalMachine, below));
  // A change also shows when asked for at a key above it.
  EXPECT_TRUE(host.registry.hasUnflushedChanges(RegistryRoot::LocalMachine, u"Software\\Pack"));
  // One flush of the upper key settles the changes below it, so both questions now get false.
  ASSERT_TRUE(regFlushKey(RegistryRoot::LocalMachine, u"Software\\Pack"));
  EXPECT_FALSE(host.registry.hasUnflushedChanges(RegistryRoot::LocalMachine, u"Software\\Pack"));
  EXPECT_FALSE(host.registry.hasUnflushedChanges(RegistryRoot::LocalMachine, below));

  // The earlier flush covers only what came before it; a new write marks the key again.
  ASSERT_TRUE(regWriteString(RegistryRoot::LocalMachine, below, u"Other", u"b"));
  EXPECT_TRUE(host.registry.hasUnflushedChanges(RegistryRoot::LocalMachine, below));
  // A deleted value counts as a change of its key; the deleted key itself as one of its parent.
  ASSERT_TRUE(regFlushKey(RegistryRoot::LocalMachine, below));
  ASSERT_TRUE(regDeleteValue(RegistryRoot::LocalMachine, below, u"Other"));
  EXPECT_TRUE(host.registry.hasUnflushedChanges(RegistryRoot::LocalMachine, below));
  // Flushing from the top clears every mark, so what is found below can only come from the next
  // deletion.
  ASSERT_TRUE(regFlushKey(RegistryRoot::LocalMachine, u"Software"));
  // Name is the last value left, so its deletion takes the key Title along. The change can then
  // only be asked for at the parent, Software\Pack, which itself remains.
  ASSERT_TRUE(regDeleteValue(RegistryRoot::LocalMachine, below, u"Name"));
  EXPECT_FALSE(host.registry.keyExists(RegistryRoot::LocalMachine, below));
  EXPECT_TRUE(host.registry.hasUnflushedChanges(RegistryRoot::LocalMachine, u"Software\\Pack"));
  // The three flushes made above: Software\Pack, the Title key and Software.
  EXPECT_EQ(host.registry.flushes(), 3);
}

}  // namespace

