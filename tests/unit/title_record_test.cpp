/*
 * Exercises title records against a registry: what registration writes, what the installed-package
 * list holds afterwards, how program and user data paths are found, and how stored settings are
 * compared with expected ones. The parameterised tests run once for each platform name, with a
 * platform object held by the fixture for the length of the test. Records are taken from the
 * shared catalogue by control id, and results are read back through the registry services as well
 * as through the record's own methods. The two plain tests at the end cover template splitting and
 * a registration whose writes start to fail, the latter on the host platform only.
 */
#include "core/title_record.h"

#include <gtest/gtest.h>

#include "core/installed_packages.h"
#include "core/paths.h"
#include "core/registry_values.h"
#include "core/title_catalogue.h"
#include "platform/services.h"
#include "tests/support/platform_under_test.h"

namespace {

using platform::RegistryAccess;
using platform::RegistryRoot;
using platform::RegistryValueType;

AppBase& title(int controlId) {
  // The catalogue is searched by control id rather than indexed, so the tests do not depend on its
  // order. Its pointers lead to const records, while registering and unregistering are non-const,
  // hence the cast.
  for (int i = 0; i < kTitleRecordCount; ++i) {
    if (allTitleRecords()[i]->controlId() == controlId) {
      return *const_cast<AppBase*>(static_cast<const AppBase*>(allTitleRecords()[i]));
    }
  }
  // An unknown id ends the test with an exception, so callers can use the returned reference
  // without checking it.
  throw std::logic_error("no such title");
}

DualString installedList() {
  return regReadString(RegistryRoot::LocalMachine, installed_packages::kKey,
                       installed_packages::kValue);
}

// A value of a title's own key: its type and its text (strings) or number (DWORDs).
struct Stored {
  RegistryValueType type = RegistryValueType::None;
  std::string text;
  uint32_t number = 0;
};

Stored stored(const AppBase& t, const char16_t* name) {
  Stored result;
  auto key = platform::registry().open(t.registryRoot(), t.registryKey(), RegistryAccess::Read);
  std::vector<uint8_t> data;
  // A missing key or value returns the partly filled result. With no key the type is still None,
  // so a caller's comparison of types fails cleanly.
  if (!key || !key->queryValue(name, &result.type, &data)) return result;
  if (result.type == RegistryValueType::Dword && data.size() == 4) {
    // The four bytes are joined lowest first, so 03 00 00 00 gives 3. The top byte is widened to
    // unsigned before the shift because a value of 0x80 or more moved up by 24 would not fit a
    // signed int.
    result.number = data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24;
  } else {
    // The text comes through the record's own getValue, so its reading path is tested along with
    // what registration wrote. A DWORD whose size is not four bytes would also land here.
    result.text = t.getValue(name).toUtf8();
  }
  return result;
}

// Title records against each platform: in memory and, on Windows, the machine's registry.
class TitleRecord : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { platform_ = makePlatform(GetParam()); }
  void TearDown() override { platform_.reset(); }

  std::unique_ptr<PlatformUnderTest> platform_;
};

TEST_P(TitleRecord, RegistrationWritesEachTemplateWithItsTypeAndPlaceholders) {
  // Only one of text and number counts for each entry, chosen by type; the other holds a filler.
  struct Expect {
    const char16_t* name;
    RegistryValueType type;
    const char* text;
    uint32_t number;
  };
  const auto S = RegistryValueType::String;
  const auto D = RegistryValueType::Dword;
  struct Case {
    int controlId;
    const char16_t* dir;
    const char16_t* src;
    std::vector<Expect> values;
  };
  const Case cases[] = {
      // Brand 2, set N1: the source's drive and folder, a trailing backslash not doubled.
      {1009,
       u"C:\\Games\\X\\",
       u"Q:/DATA",
       {{u"L_PLACER_PATH", S, "Q:\\", 0},
        {u"install_cd", S, "Q:\\DATA\\", 0},
        {u"install_path", S, "C:\\Games\\X\\", 0},
        {u"install_type", D, "", 3}}},
      // Brand 3, set R1: numbers become DWORDs, words and paths strings.
      {1021,
       u"D:/ほしかげ堂/rapto_kazemachi",
       u"E:",
       {{u"INSTALL_TYPE", D, "", 0},
        {u"INSTALL_PATH", S, "D:\\ほしかげ堂\\rapto_kazemachi\\", 0},
        {u"SCRIPT_ARC", S, "D:\\ほしかげ堂\\rapto_kazemachi\\msg.arc", 0},
        {u"LIB_ARC", S, "D:\\ほしかげ堂\\rapto_kazemachi\\sys.arc", 0},
        {u"MEDIA_TYPE", S, "DVD", 0}}},
      // Brand 1: one value naming the program; brand-2 set N2 with a source without a drive.
      {1003, u"C:\\K", u"\\\\server\\pack", {{u"ExecuteProgram", S, "C:\\K\\akatsuki.exe", 0}}},
      {1011, u"C:\\N", u"pack", {{u"L_PLACER_PATH", S, "pack\\", 0}, {u"MEDIA_TYPE", D, "", 0}}},
  };
  // The cases share one registry, and each unregisters its title before the next begins. The empty
  // list expected after the loop therefore proves that no case left its id behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.controlId);
    AppBase& t = title(c.controlId);
    ASSERT_TRUE(t.registerInstall(c.dir, c.src));
    EXPECT_TRUE(t.isRegistered());
    EXPECT_TRUE(t.isInstalled());
    for (const Expect& e : c.values) {
      SCOPED_TRACE(DualString(e.name).toUtf8());
      const Stored value = stored(t, e.name);
      EXPECT_EQ(value.type, e.type);
      if (e.type == S) {
        EXPECT_EQ(value.text, e.text);
      } else {
        EXPECT_EQ(value.number, e.number);
      }
    }
    ASSERT_TRUE(t.unregisterInstall());
    EXPECT_FALSE(t.isRegistered());
    // The key itself has to be gone. isRegistered alone could be false while other values of the
    // title were still stored.
    EXPECT_FALSE(
        platform::registry().open(t.registryRoot(), t.registryKey(), RegistryAccess::Read));
  }
  EXPECT_EQ(installedList(), DualString(u""));
}

TEST_P(TitleRecord, InstalledPackageListKeepsRegistrationOrder) {
  AppBase& a = title(1017);
  AppBase& b = title(1018);
  ASSERT_TRUE(a.registerInstall(u"C:\\P\\a", u"D:"));
  ASSERT_TRUE(b.registerInstall(u"C:\\P\\b", u"D:"));
  EXPECT_EQ(installedList(), DualString(u"rapto_hoshioka,rapto_soukyu"));
  // Registering a listed title again must neither add a second entry nor move it to the end.
  ASSERT_TRUE(a.registerInstall(u"C:\\P\\a", u"D:"));
  EXPECT_EQ(installedList(), DualString(u"rapto_hoshioka,rapto_soukyu"));
  // Removing the first of two ids must take its comma along, leaving one id with no leading
  // separator.
  ASSERT_TRUE(a.unregisterInstall());
  EXPECT_EQ(installedList(), DualString(u"rapto_soukyu"));
  EXPECT_FALSE(a.isInstalled());
  EXPECT_TRUE(b.isInstalled());
  ASSERT_TRUE(b.unregisterInstall());
  EXPECT_FALSE(regHasString(RegistryRoot::LocalMachine, installed_packages::kKey,
                            installed_packages::kValue));
  // Once the last title goes, the key holding the list is removed as well as the value; an absent
  // value alone would satisfy the check before this one.
  EXPECT_FALSE(platform::registry().open(RegistryRoot::LocalMachine, installed_packages::kKey,
                                         RegistryAccess::Read));
}

TEST_P(TitleRecord, RegisteredButNotListedIsNotInstalledAndNotRemoved) {
  AppBase& t = title(1019);
  ASSERT_TRUE(regWriteString(t.registryRoot(), t.registryKey(), u"INSTALL_PATH", u"C:\\Other"));
  // The two ids are near misses, one with an extra trailing letter and one with a capital first
  // letter, so a substring search or a comparison that ignores case would wrongly find the title.
  ASSERT_TRUE(regWriteString(RegistryRoot::LocalMachine, installed_packages::kKey,
                             installed_packages::kValue, u"rapto_tsukikagex,Rapto_tsukikage"));
  EXPECT_TRUE(t.isRegistered());
  EXPECT_FALSE(t.isInstalled());  // ids match exactly
  // Unregistering a title that is not listed reports success but changes nothing: the stored
  // folder and the list both survive, as the next two checks show.
  EXPECT_TRUE(t.unregisterInstall());
  EXPECT_EQ(t.getValue(u"INSTALL_PATH"), DualString(u"C:\\Other"));
  EXPECT_EQ(installedList(), DualString(u"rapto_tsukikagex,Rapto_tsukikage"));
}

TEST_P(TitleRecord, ProgramPathOfEachBrand) {
  AppBase& rapto = title(1020);
  AppBase& nebra = title(1012);
  AppBase& komet = title(1005);
  // With no folder stored, this brand still joins the empty folder, a backslash and the program
  // name. The other brand reads the whole program path from one value, so it yields an empty
  // string.
  EXPECT_EQ(rapto.programPath(), DualString(u"\\byakuya.exe"));  // nothing stored yet
  EXPECT_EQ(komet.programPath(), DualString(u""));
  // The folder is tried with and without its trailing backslash, and both must give the same path
  // with a single separator.
  for (const char16_t* folder : {u"D:\\Games\\T", u"D:\\Games\\T\\"}) {
    ASSERT_TRUE(regWriteString(rapto.registryRoot(), rapto.registryKey(), u"INSTALL_PATH", folder));
    EXPECT_EQ(rapto.programPath(), DualString(u"D:\\Games\\T\\byakuya.exe"));
  }
  ASSERT_TRUE(regWriteString(nebra.registryRoot(), nebra.registryKey(), u"INSTALL_PATH", u"E:\\N"));
  EXPECT_TRUE(nebra.isRegistered());  // the brand's "install_path", whatever its case
  EXPECT_EQ(nebra.programPath(), DualString(u"E:\\N\\kotonoha.exe"));
  ASSERT_TRUE(regWriteString(komet.registryRoot(), komet.registryKey(), u"ExecuteProgram",
                             u"C:\\K\\hanaikada.exe"));
  EXPECT_EQ(komet.programPath(), DualString(u"C:\\K\\hanaikada.exe"));

  // The marker value exists here but as a number, and only a string counts as registration.
  AppBase& dwordMarker = title(1013);
  ASSERT_TRUE(
      regWriteDword(dwordMarker.registryRoot(), dwordMarker.registryKey(), u"install_path", 1));
  EXPECT_FALSE(dwordMarker.isRegistered());
}

// What a check compares an installed title's settings with is what registration wrote: the
// same values, the program where the settings name it; values that name the source hold for
// any source, and a value of another type or content is told apart from a missing one.
TEST_P(TitleRecord, SettingValuesDescribeWhatRegistrationWrote) {
  for (int i = 0; i < kTitleRecordCount; ++i) {
    auto& record = *const_cast<AppBase*>(static_cast<const AppBase*>(allTitleRecords()[i]));
    SCOPED_TRACE(record.recordId().toUtf8());
    const DualString dir = DualString(u"D:\\Games\\") + record.recordId();
    ASSERT_TRUE(record.registerInstall(dir, u"Q:\\DATA"));
    // One path is worked out from the folder passed in and the other from what registration
    // stored, so they agree only if both follow the same rule.
    EXPECT_EQ(record.programPathIn(dir), record.programPath());
    // The titles were registered from Q:\DATA but the expected values are built for E:. Values
    // naming the source must therefore match without equal text, while the rest are compared in
    // full.
    for (const RegistryValue& value : record.settingValues(dir, u"E:")) {
      SCOPED_TRACE(value.name.toUtf8());
      DualString found;
      EXPECT_EQ(ValueMatch::kSame,
                regCompareValue(record.registryRoot(), record.registryKey(), value, &found));
    }
    // Each record is undone before the next one registers, so settings cannot carry over between
    // titles.
    record.undoRegisterInstall();
  }

  AppBase& rapto = title(1022);  // templates R1: INSTALL_TYPE=0, SCRIPT_ARC=%dir%\..., no source
  const std::vector<RegistryValue> values = rapto.settingValues(u"D:\\G\\x\\", u"Q:");
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values[0].name, DualString(u"INSTALL_TYPE"));
  EXPECT_TRUE(values[0].isNumber);
  AppBase& nebra = title(1009);  // templates N1: L_PLACER_PATH=%drive%\, install_cd=%src%\ ...
  const std::vector<RegistryValue> n1 = nebra.settingValues(u"D:\\G\\x", u"Q:/DATA/");
  ASSERT_GE(n1.size(), 3u);
  EXPECT_EQ(n1[0].text, DualString(u"Q:\\"));
  // Values built from the source are marked inexact, since the same title may be installed from
  // another drive; the one built from the install folder stays exact.
  EXPECT_FALSE(n1[0].exact);
  EXPECT_EQ(n1[1].text, DualString(u"Q:\\DATA\\"));
  EXPECT_FALSE(n1[1].exact);
  EXPECT_EQ(n1[2].text, DualString(u"D:\\G\\x\\"));
  EXPECT_TRUE(n1[2].exact);

  ASSERT_TRUE(rapto.registerInstall(u"D:\\G\\x", u"Q:"));
  DualString found;
  // The text "0" looks like the expected number 0 but has the wrong type, so it counts as
  // different. The next step keeps the type and changes the number instead.
  ASSERT_TRUE(regWriteString(rapto.registryRoot(), rapto.registryKey(), u"INSTALL_TYPE", u"0"));
  EXPECT_EQ(ValueMatch::kDifferent,
            regCompareValue(rapto.registryRoot(), rapto.registryKey(), values[0], &found));
  EXPECT_EQ(found, DualString(u"0"));
  ASSERT_TRUE(regWriteDword(rapto.registryRoot(), rapto.registryKey(), u"INSTALL_TYPE", 7));
  EXPECT_EQ(ValueMatch::kDifferent,
            regCompareValue(rapto.registryRoot(), rapto.registryKey(), values[0], &found));
  EXPECT_EQ(found, DualString(u"7"));
  ASSERT_TRUE(regDeleteValue(rapto.registryRoot(), rapto.registryKey(), u"INSTALL_TYPE"));
  EXPECT_EQ(ValueMatch::kMissing,
            regCompareValue(rapto.registryRoot(), rapto.registryKey(), values[0], &found));
  // The variable still held "7" from the previous comparison, so this also checks that a missing
  // value clears it.
  EXPECT_EQ(found, DualString(u""));
  rapto.undoRegisterInstall();
}

TEST_P(TitleRecord, UserDataDirExistsOnlyOnceTheGameMadeIt) {
  AppBase& rapto = title(1022);
  const DualString local = platform_->localAppData();
  ASSERT_FALSE(local.isEmpty());
  EXPECT_EQ(rapto.userDataDir(), DualString(u""));  // not installed
  ASSERT_TRUE(regWriteString(rapto.registryRoot(), rapto.registryKey(), u"INSTALL_PATH",
                             u"C:\\Program Files\\PackTestGame"));
  // The install folder loses its drive and is placed under VirtualStore in the local application
  // data folder.
  const DualString store = local + DualString(u"\\VirtualStore\\Program Files\\PackTestGame");
  EXPECT_EQ(rapto.userDataDir(), DualString(u""));
  platform_->makeDirectories(store);
  EXPECT_EQ(rapto.userDataDir(), normalizePath(store));

  // The cast is needed for auxName, which forms the last part of the folder. It is not checked at
  // run time, so id 1007 has to remain a KometApp.
  const auto& komet = static_cast<const KometApp&>(title(1007));
  const DualString roaming = platform_->roamingAppData();
  ASSERT_FALSE(roaming.isEmpty());
  EXPECT_EQ(komet.userDataDir(), DualString(u""));
  const DualString saves = roaming + DualString(u"\\Hoshikage\\") + komet.auxName();
  platform_->makeDirectories(saves);
  EXPECT_EQ(komet.userDataDir(), normalizePath(saves));
}

TEST_P(TitleRecord, NamesAndPathsDerivedFromTheRecord) {
  const AppBase& t = title(1023);
  EXPECT_EQ(t.archiveName(), DualString(u"rapto_shiosai.zip"));
  EXPECT_EQ(t.subPath(u"D:\\Games\\"), DualString(u"D:\\Games\\rapto_shiosai"));
  // The key path ends in the title's Japanese name, not in the record id used for the archive and
  // the folder.
  EXPECT_EQ(t.uninstallKeyPath(),
            DualString(u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\潮騒ステラ"));
}

INSTANTIATE_TEST_SUITE_P(OnEachPlatform, TitleRecord, testing::ValuesIn(platformNames()),
                         platformTestName);

// A template is split at its first "=", so a value may hold "=" itself; a text without one is
// no template. Every template of the catalogue has its "=".
TEST(SettingTemplates, SplitAtTheFirstEquals) {
  // The null pointer ends the array. "C=" is kept with an empty value, whereas "no equals" is
  // dropped.
  const char* const templates[] = {"A=%dir%\\a.arc", "B=x=y", "C=", "no equals", nullptr};
  const KometApp t(1, 2, templates, 0, "name", "short", "komet_x", "X", "x");
  std::vector<std::pair<std::string, std::string>> split;
  for (const SettingTemplate& s : t.settingTemplates()) split.emplace_back(s.name, s.value);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"A", "%dir%\\a.arc"}, {"B", "x=y"}, {"C", ""}};
  EXPECT_EQ(split, expected);

  for (int i = 0; i < kTitleRecordCount; ++i) {
    const auto& record = static_cast<const AppBase&>(*allTitleRecords()[i]);
    // The raw templates are counted up to the null pointer. Equal counts mean that splitting
    // dropped none of them.
    size_t count = 0;
    for (const char* const* p = record.registryTemplates(); *p; ++p) ++count;
    EXPECT_EQ(record.settingTemplates().size(), count) << record.recordId().toUtf8();
  }
}

// A registry that refuses a write part-way through registration: the title must end neither
// half-registered nor registered-but-unlisted, and the list must keep the other titles.
TEST(TitleRecordFailure, FailedRegistrationLeavesNothingBehind) {
  auto platform = makePlatform("host");
  AppBase& t = title(1021);
  int templates = 0;
  for (const char* const* p = t.registryTemplates(); *p; ++p) ++templates;
  // Each round lets the writes fail from one step later. With five templates, rounds 1 to 5 would
  // fail at a setting and round 6 at the list, after all the settings were written.
  for (int failing = 1; failing <= templates + 1; ++failing) {  // the last one is the list
    SCOPED_TRACE(failing);
    // The list is seeded while writes still work, with another title's id that the failed
    // registration must leave in place.
    ASSERT_TRUE(regWriteString(RegistryRoot::LocalMachine, installed_packages::kKey,
                               installed_packages::kValue, u"rapto_garasu"));
    platform->hostRegistry()->failWritesFrom(failing);
    EXPECT_FALSE(t.registerInstall(u"C:\\G\\rapto_kazemachi", u"D:"));
    // Failures are switched off again so that the next round can seed the list.
    platform->hostRegistry()->failWritesFrom(0);
    EXPECT_FALSE(t.isRegistered());
    EXPECT_FALSE(platform->hostRegistry()->keyExists(t.registryRoot(), t.registryKey()));
    EXPECT_EQ(installedList(), DualString(u"rapto_garasu"));
  }
}

}  // namespace
