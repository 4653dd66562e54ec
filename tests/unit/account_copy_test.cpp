// The per-user step against the host platform: what it gives an account, what it takes away,
// and what it leaves alone when the machine's record, the title's folder or the hive is not
// as it should be.

#include "core/account_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "core/active_setup.h"
#include "core/registry_values.h"
#include "core/title_catalogue.h"
#include "platform/host/host_platform.h"

namespace {

using platform::RegistryRoot;

// Returns the first catalogue title that keeps its settings per account. The static_cast is
// unchecked, so it relies on each catalogue entry being an AppBase.
AppBase& rapto() {
  for (AppInfo* title : titleCatalogue()) {
    auto* base = static_cast<AppBase*>(title);
    if (base->settingsPerAccount()) return *base;
  }
  throw std::logic_error("no title keeps its settings per account");
}

// Each test starts with the title registered on the machine and nothing yet copied to the account.
// The registry functions take no platform argument, but what they write shows up in
// host_.registry.
class AccountCopyTest : public testing::Test {
 protected:
  void SetUp() override {
    host_.files.makeDirectories(u"C:\\");
    host_.files.makeDirectories(u"D:\\Games\\t");
    ASSERT_TRUE(rapto().registerOnMachine(u"D:\\Games\\t", u"E:\\"));
  }

  // Runs the step with a log; returns the log's text.
  std::string step() {
    // The log is still open when its file is read back, so its lines must have reached the file by
    // then. The check on open is an EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    RunLog log;
    EXPECT_TRUE(log.open(u"C:\\step.log"));
    account_copy::bringUpToDate(log);
    std::ifstream in(host_.files.hostPath(u"C:\\step.log"));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Goes by the machine record's values, so further values in the account, such as SAVE_SLOT, make
  // no difference.
  bool accountAgrees() {
    for (const RegistryValue& value : rapto().machineRecord().values) {
      DualString found;
      if (regCompareValue(RegistryRoot::CurrentUser, rapto().registryKey(), value, &found) !=
          ValueMatch::kSame) {
        return false;
      }
    }
    return true;
  }
  std::vector<std::string> accountValues() {
    return host_.registry.valueNames(RegistryRoot::CurrentUser, rapto().registryKey());
  }

  // googletest builds a new fixture object for each test, so each test has a platform of its own.
  platform::host::HostPlatform host_;
};

TEST_F(AccountCopyTest, AnInstalledTitleIsCopiedOnceAndAgreeingSettingsAreLeftAsTheyAre) {
  // A value the pack does not own, written before the first copy, so the copy has something it
  // must leave alone.
  ASSERT_TRUE(regWriteString(RegistryRoot::CurrentUser, rapto().registryKey(), u"SAVE_SLOT", u"3"));
  step();
  EXPECT_TRUE(accountAgrees());
  EXPECT_EQ(rapto().programPath(), rapto().machineProgramPath());
  // Counting changes catches a second step that writes the same values again, which comparing the
  // values would miss.
  const int changes = host_.registry.changes();
  EXPECT_EQ(step(), "");  // nothing to do: nothing written, nothing logged
  EXPECT_EQ(host_.registry.changes(), changes);
  EXPECT_EQ(regReadString(RegistryRoot::CurrentUser, rapto().registryKey(), u"SAVE_SLOT"), u"3");
}

TEST_F(AccountCopyTest, ARemovedTitleTakesOnlyThePacksSettingsAndOnlyFromThePacksCopy) {
  // This step gives the account its copy; unregistering below removes the machine's side, and the
  // next step has to clean up the account.
  step();
  ASSERT_TRUE(regWriteString(RegistryRoot::CurrentUser, rapto().registryKey(), u"SAVE_SLOT", u"3"));
  ASSERT_TRUE(rapto().unregisterOnMachine());
  EXPECT_FALSE(rapto().isInstalledOnMachine());
  step();
  EXPECT_EQ(accountValues(), std::vector<std::string>{"SAVE_SLOT"});

  // A copy that names another folder is not the pack's: it stays.
  ASSERT_TRUE(regWriteString(RegistryRoot::CurrentUser, rapto().registryKey(), u"INSTALL_PATH",
                             u"F:\\Elsewhere"));
  step();
  // Only the folder is compared: F:\Elsewhere is 12 units long, and the program path may go on
  // after it.
  EXPECT_EQ(rapto().programPath().left(12), DualString(u"F:\\Elsewhere"));
}

TEST_F(AccountCopyTest, AFaultLeavesTheAccountAsItWasAndIsLogged) {
  // arrange breaks one thing in a sound set-up, and logged is a piece of the message the step must
  // leave.
  const struct {
    const char* name;
    std::function<void(platform::host::HostPlatform&)> arrange;
    const char* logged;
  } cases[] = {
      {"a damaged machine record",
       [](platform::host::HostPlatform&) {
         // Only one value goes, so the record is incomplete rather than absent.
         regDeleteValue(RegistryRoot::LocalMachine, rapto().machineRecordKey(), u"INSTALL_PATH");
       },
       "the machine's record is damaged"},
      {"the title's folder gone",
       [](platform::host::HostPlatform& host) {
         std::filesystem::remove_all(host.files.hostPath(u"D:\\Games\\t"));
       },
       "the title's folder is gone"},
      {"a hive that takes one write and then no more",
       [](platform::host::HostPlatform& host) { host.registry.failWritesFrom(2); },
       "cannot be written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own platform while the fixture's host_ still exists. The calls below must
    // act on the newer one, whose registry is checked at the end.
    platform::host::HostPlatform fresh;
    fresh.files.makeDirectories(u"C:\\");
    fresh.files.makeDirectories(u"D:\\Games\\t");
    ASSERT_TRUE(rapto().registerOnMachine(u"D:\\Games\\t", u"E:\\"));
    ASSERT_TRUE(regWriteString(RegistryRoot::CurrentUser, rapto().registryKey(), u"SAVE_SLOT", u"3"));
    // Runs after the set-up, since a registry that already refused writes could spoil the
    // registration itself.
    c.arrange(fresh);
    RunLog log;
    ASSERT_TRUE(log.open(u"C:\\step.log"));
    // The faults do not show in the return value, only in the log.
    EXPECT_EQ(account_copy::bringUpToDate(log), 0);
    std::ifstream in(fresh.files.hostPath(u"C:\\step.log"));
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find(c.logged), std::string::npos) << text;
    // In the last case one write succeeds before the rest fail, so this also shows that no
    // half-made copy is left.
    EXPECT_EQ(fresh.registry.valueNames(RegistryRoot::CurrentUser, rapto().registryKey()),
              std::vector<std::string>{"SAVE_SLOT"});
  }
}

TEST_F(AccountCopyTest, TheSystemAccountGetsNoCopy) {
  // Must come before step, so that the step runs as the system account. The check is on the key
  // itself, so even an empty key would fail.
  host_.useAccount(platform::host::HostPlatform::kSystemAccount);
  step();
  EXPECT_FALSE(host_.registry.keyExists(RegistryRoot::CurrentUser, rapto().registryKey()));
}

TEST(ActiveSetupVersion, EachChangeAnnouncesANewerVersionAndOnlyWellFormedVersionsParse) {
  platform::host::HostPlatform host;
  host.shell.setSpecialFolder(platform::SpecialFolder::CommonAppData, u"C:\\ProgramData");
  // No version is recorded yet, so the first announcement writes 1,0,0,1.
  ASSERT_TRUE(active_setup::announceChange());
  EXPECT_EQ(regReadString(RegistryRoot::LocalMachine, active_setup::kComponentKey, u"Version"),
            u"1,0,0,1");
  EXPECT_EQ(regReadString(RegistryRoot::LocalMachine, active_setup::kComponentKey, u"StubPath"),
            u"\"C:\\ProgramData\\Hoshikage\\setup.exe\" /account");
  // The last part is at its 16-bit limit, so the next announcement carries into the third:
  // 1,0,3,65535 becomes 1,0,4,0.
  ASSERT_TRUE(regWriteString(RegistryRoot::LocalMachine, active_setup::kComponentKey, u"Version",
                             u"1,0,3,65535"));
  ASSERT_TRUE(active_setup::announceChange());
  EXPECT_EQ(regReadString(RegistryRoot::LocalMachine, active_setup::kComponentKey, u"Version"),
            u"1,0,4,0");
  uint32_t parts[4];
  // In turn: no text, an empty part, a fifth part for four slots, a wrong separator, and a number
  // too big for 16 bits.
  for (const char16_t* bad : {u"", u"1,,2", u"1,2,3,4,5", u"1.2", u"70000"}) {
    EXPECT_FALSE(active_setup::parseVersion(bad, parts)) << DualString(bad).toUtf8();
  }
}

}  // namespace
