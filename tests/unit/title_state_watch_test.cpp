// When the launcher's refresh must read the titles' state: after any change that can alter it,
// and never while nothing changes.

#include "setup/title_state_watch.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/installed_packages.h"
#include "core/registry_values.h"
#include "core/title_catalogue.h"
#include "platform/host/host_platform.h"
#include "platform/services.h"

namespace {

using platform::RegistryAccess;
using platform::RegistryRoot;

// Runs TitleStateWatch against a host registry held in the test, asking mustRead() whether the
// titles' state has to be read again. Each test declares a HostPlatform before the first registry
// call, because helpers such as regWriteString and the watch itself are handed no host. The usual
// order is to lay out keys, build the watch, use up the first answer, which is true whatever the
// registry holds, and only then make a change. One true answer is expected after a change that
// matters, then false until the next.
const RegistryRoot cu = RegistryRoot::CurrentUser;
const RegistryRoot lm = RegistryRoot::LocalMachine;
// Parent of both title keys but not in keys() itself: writing a value here must stay unreported,
// while deleting the key is reported.
const DualString kBrand = u"Software\\Rapto";
const DualString kFirst = u"Software\\Rapto\\First";
const DualString kSecond = u"Software\\Rapto\\Second";
// Has to be the key installed_packages works on, since cases write the list here directly and
// empty it with installed_packages::remove.
const DualString kList = u"Software\\Hoshikage\\hkset";

std::vector<WatchedKey> keys() { return {{cu, kFirst}, {cu, kSecond}, {lm, kList}}; }

// False when the key is absent or cannot be opened, so a caller's ASSERT_TRUE also proves that the
// key was still there.
bool deleteKey(RegistryRoot root, const DualString& path) {
  auto key = platform::registry().open(root, path, RegistryAccess::All);
  return key && key->deleteSelf();
}

TEST(TitleStateWatch, ReadsAfterEveryChangeThatCanMatterAndOnlyThen) {
  // What exists when the watch starts.
  const std::function<void()> firstInstalled = [] {
    ASSERT_TRUE(regWriteString(cu, kFirst, u"INSTALL_PATH", u"D:\\First"));
    ASSERT_TRUE(regWriteString(lm, kList, u"installed_package_list", u"first"));
    ASSERT_TRUE(regWriteString(cu, u"Software\\Other", u"setting", u"1"));
  };
  const std::function<void()> nothingEver = [] {};
  const std::function<void()> brandOnly = [] {
    ASSERT_NE(regCreateKey(cu, kBrand), nullptr);
    // Made beforehand so that the case writing a setting here adds only a value, not a new key
    // directly under Software.
    ASSERT_NE(regCreateKey(cu, u"Software\\Other"), nullptr);
  };
  struct Case {
    const char* name;
    std::function<void()> before;
    // Returns whether the change itself succeeded, so that a failed write is not mistaken for a
    // change the watch missed.
    std::function<bool()> change;
    bool read;
  };
  const Case cases[] = {
      {"nothing", firstInstalled, [] { return true; }, false},
      {"a title's value set", firstInstalled,
       [] { return regWriteString(cu, kFirst, u"INSTALL_PATH", u"E:\\First"); }, true},
      {"a title's last value deleted, and its key with it", firstInstalled,
       [] { return regDeleteValue(cu, kFirst, u"INSTALL_PATH"); }, true},
      {"a title registered beside another", firstInstalled,
       [] { return regWriteString(cu, kSecond, u"INSTALL_PATH", u"D:\\Second"); }, true},
      {"the list written", firstInstalled,
       [] { return regWriteString(lm, kList, u"installed_package_list", u"first,second"); }, true},
      {"the list emptied: value and key deleted", firstInstalled,
       [] { return installed_packages::remove(u"first"); }, true},
      {"another program's setting", firstInstalled,
       [] { return regWriteString(cu, u"Software\\Other", u"setting", u"2"); }, false},
      {"a value of the brand's key", firstInstalled,
       [] { return regWriteString(cu, kBrand, u"other", u"x"); }, false},
      {"the first title ever, on an empty registry", nothingEver,
       [] { return regWriteString(cu, kSecond, u"INSTALL_PATH", u"D:\\Second"); }, true},
      {"the list, on an empty registry", nothingEver,
       [] { return regWriteString(lm, kList, u"installed_package_list", u"first"); }, true},
      {"a title below an empty brand key", brandOnly,
       [] { return regWriteString(cu, kFirst, u"INSTALL_PATH", u"D:\\First"); }, true},
      {"the empty brand key deleted", brandOnly, [] { return deleteKey(cu, kBrand); }, true},
      {"another program's setting, with no title", brandOnly,
       [] { return regWriteString(cu, u"Software\\Other", u"setting", u"2"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh registry for each case, so that no key left by one row can decide the answer of the
    // next.
    platform::host::HostPlatform host;
    c.before();
    TitleStateWatch watch(keys());
    EXPECT_TRUE(watch.mustRead());  // the first time
    EXPECT_FALSE(watch.mustRead());
    // Taken after the first two answers, so the reads made by setting up and starting the watch do
    // not count.
    const int reads = host.registry.readCount();
    ASSERT_TRUE(c.change());
    EXPECT_EQ(watch.mustRead(), c.read);
    EXPECT_FALSE(watch.mustRead());
    // A quiet answer must also be cheap: after an unrelated change, two mustRead() calls may not
    // add a single registry read.
    if (!c.read) {
      EXPECT_EQ(host.registry.readCount(), reads);
    }
  }
}

TEST(TitleStateWatch, KeepsWatchingAfterEachChange) {
  platform::host::HostPlatform host;
  TitleStateWatch watch(keys());
  ASSERT_TRUE(watch.mustRead());

  // Installed, removed (the key goes), installed again: each step is seen, including the
  // re-creation of a key whose deletion was the last thing reported.
  const std::function<bool()> steps[] = {
      [] { return regWriteString(cu, kFirst, u"INSTALL_PATH", u"D:\\First"); },
      [] { return regWriteString(lm, kList, u"installed_package_list", u"first"); },
      [] { return regDeleteValue(cu, kFirst, u"INSTALL_PATH"); },
      [] { return installed_packages::remove(u"first"); },
      [] { return deleteKey(cu, kBrand); },
      [] { return regWriteString(cu, kFirst, u"INSTALL_PATH", u"D:\\First"); },
      [] { return regWriteString(cu, kFirst, u"INSTALL_PATH", u"E:\\First"); },
  };
  // Counts from 0, so a failure traced as 4 is the deletion of the brand key, which outlives its
  // last title until then.
  int step = 0;
  for (const auto& change : steps) {
    SCOPED_TRACE(step++);
    ASSERT_TRUE(change());
    // At most 15 calls are made in this test, well short of the 40 quiet ones that force a read,
    // so each true here comes from the change.
    EXPECT_TRUE(watch.mustRead());
    EXPECT_FALSE(watch.mustRead());
  }
}

TEST(TitleStateWatch, ChangeMadeWhileTheCallerReadsIsReportedNextTime) {
  platform::host::HostPlatform host;
  TitleStateWatch watch(keys());
  ASSERT_TRUE(watch.mustRead());
  ASSERT_TRUE(regWriteString(cu, kFirst, u"INSTALL_PATH", u"D:\\First"));
  ASSERT_TRUE(watch.mustRead());
  // The caller reads now; the installer writes the list in the middle of it.
  ASSERT_TRUE(regWriteString(lm, kList, u"installed_package_list", u"first"));
  // Holds only if watching had already resumed when the previous call returned true; resuming at
  // the next call would lose this write.
  EXPECT_TRUE(watch.mustRead());
}

TEST(TitleStateWatch, ReadsEveryTimeWhereNothingCanBeWatched) {
  platform::host::HostPlatform host;
  ASSERT_TRUE(regWriteString(cu, kFirst, u"INSTALL_PATH", u"D:\\First"));
  // Set before the watch is built, so that its very first attempt to watch fails, even though a
  // title's key exists.
  host.registry.failWatches(true);
  TitleStateWatch unwatchable(keys());
  TitleStateWatch noKeys({});
  // The first round would pass with a working watch too; the second and third show that true is
  // repeated without any change.
  for (int tick = 0; tick < 3; ++tick) {
    EXPECT_TRUE(unwatchable.mustRead());
    EXPECT_TRUE(noKeys.mustRead());
  }
}

TEST(TitleStateWatch, FollowsEveryTitleOfTheCatalogueAndThePacksList) {
  // Each title's own key, and the machine's record of a title whose settings are per account.
  std::vector<WatchedKey> expected;
  for (int i = 0; i < titleCatalogue().count(); ++i) {
    const auto& title = *static_cast<const AppBase*>(titleCatalogue().at(i));
    expected.push_back({title.registryRoot(), title.registryKey()});
    // Follows directly after the title's own key, as order is compared below. Two titles, one of
    // them with settings per account, give 2 + 1 keys, and the list makes 4.
    if (title.settingsPerAccount()) expected.push_back({lm, title.machineRecordKey()});
  }
  expected.push_back({lm, DualString(installed_packages::kKey)});
  const std::vector<WatchedKey> watched = titleStateKeys();
  // Stops the test on a different length, as the loop indexes both vectors by the expected size.
  ASSERT_EQ(watched.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(watched[i].root, expected[i].root) << i;
    EXPECT_EQ(watched[i].path, expected[i].path) << i;
  }
}

// Should a change signal ever be lost, the menu still reads now and then: every 40 calls.
TEST(TitleStateWatch, ReadsEveryFortyQuietCallsAllTheSame) {
  platform::host::HostPlatform host;
  TitleStateWatch watch(keys());
  ASSERT_TRUE(watch.mustRead());
  for (int round = 0; round < 2; ++round) {
    // Calls 1 to 39 after a read are quiet and the 40th is true. The second round shows that the
    // count starts again after such a read: overall, calls 1, 41 and 81 answer true.
    for (int call = 1; call < 40; ++call) ASSERT_FALSE(watch.mustRead()) << call;
    EXPECT_TRUE(watch.mustRead()) << round;
  }
}

}  // namespace
