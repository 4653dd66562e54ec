// What a registry change watch reports, the same in memory and, on Windows, from the real
// registry: the launcher relies on it to read nothing while nothing changes.

#include <gtest/gtest.h>

#include <functional>

#include "core/registry_values.h"
#include "platform/services.h"
#include "tests/support/platform_under_test.h"

namespace {

using platform::RegistryAccess;
using platform::RegistryChanges;
using platform::RegistryRoot;

const DualString kWatched = u"Software\\PackTests\\watched";
const DualString kChild = u"Software\\PackTests\\watched\\child";

// Each test runs once for every name platformNames() gives; the name chooses the platform whose
// registry platform::registry() and the reg functions then reach.
class RegistryChangeWatch : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { platform_ = makePlatform(GetParam()); }
  void TearDown() override { platform_.reset(); }

  std::unique_ptr<PlatformUnderTest> platform_;
};

// Each case starts with one value in the watched key and one in its child, sets up the watch,
// makes a single change and asks what was reported.
TEST_P(RegistryChangeWatch, ReportsWhatItWatchesAndNothingElse) {
  struct Case {
    const char* name;
    RegistryChanges changes;
    // Tells whether the change itself went through. Without that, a change that failed would pass
    // for one the watch rightly kept quiet about.
    std::function<bool()> change;
    bool reported;
  };
  const RegistryRoot cu = RegistryRoot::CurrentUser;
  // With Everything, changes in keys below count as well; with SubkeyNames only the coming and
  // going of subkeys does, so setting a value, in the key or below it, stays unreported.
  const Case cases[] = {
      {"nothing", RegistryChanges::Everything, [] { return true; }, false},
      {"a value read", RegistryChanges::Everything,
       [&] { return regHasString(cu, kWatched, u"value"); }, false},
      {"a value set", RegistryChanges::Everything,
       [&] { return regWriteString(cu, kWatched, u"new", u"x"); }, true},
      {"a value deleted", RegistryChanges::Everything,
       [&] { return regDeleteValue(cu, kWatched, u"value"); }, true},
      {"a value set in a key below", RegistryChanges::Everything,
       [&] { return regWriteString(cu, kChild, u"new", u"x"); }, true},
      {"a subkey created", RegistryChanges::Everything,
       [&] { return regCreateKey(cu, kWatched + DualString(u"\\new")) != nullptr; }, true},
      {"a key beside it changed", RegistryChanges::Everything,
       [&] { return regWriteString(cu, u"Software\\PackTests\\beside", u"new", u"x"); }, false},
      {"names only: a subkey created", RegistryChanges::SubkeyNames,
       [&] { return regCreateKey(cu, kWatched + DualString(u"\\new")) != nullptr; }, true},
      {"names only: a subkey deleted", RegistryChanges::SubkeyNames,
       [&] { return regDeleteValue(cu, kChild, u"value"); }, true},  // its last value: key goes
      {"names only: a value set", RegistryChanges::SubkeyNames,
       [&] { return regWriteString(cu, kWatched, u"new", u"x"); }, false},
      {"names only: a value set in a key below", RegistryChanges::SubkeyNames,
       [&] { return regWriteString(cu, kChild, u"new", u"x"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh = makePlatform(GetParam());  // the scratch keys cleared for each case
    // Both keys must exist before the watch is added, since a missing key cannot be watched.
    ASSERT_TRUE(regWriteString(cu, kWatched, u"value", u"v"));
    ASSERT_TRUE(regWriteString(cu, kChild, u"value", u"v"));
    auto watch = platform::registry().watchChanges();
    ASSERT_NE(watch, nullptr);
    ASSERT_TRUE(watch->add(cu, kWatched, c.changes));
    // The writes above came before add, so they must not show up as changes.
    EXPECT_FALSE(watch->changed());
    ASSERT_TRUE(c.change());
    EXPECT_EQ(watch->changed(), c.reported);
    // Asking uses the report up: a caller that gets true has to act on it then, as the next call
    // gives false.
    EXPECT_FALSE(watch->changed());  // told once
  }
}

TEST_P(RegistryChangeWatch, EachKeyReportsOneChangeUntilWatchedAnew) {
  const RegistryRoot lm = RegistryRoot::LocalMachine;
  ASSERT_TRUE(regWriteString(lm, kWatched, u"value", u"1"));
  auto watch = platform::registry().watchChanges();
  ASSERT_NE(watch, nullptr);
  ASSERT_TRUE(watch->add(lm, kWatched, RegistryChanges::Everything));
  ASSERT_TRUE(regWriteString(lm, kWatched, u"value", u"2"));
  EXPECT_TRUE(watch->changed());
  // The key has already given its one report, so this write goes unnoticed. Anyone who wants to
  // hear of further changes has to make a new watch, as below.
  ASSERT_TRUE(regWriteString(lm, kWatched, u"value", u"3"));
  EXPECT_FALSE(watch->changed());

  // The new watch is created before the assignment destroys the old one, and its key is added only
  // after that.
  watch = platform::registry().watchChanges();
  ASSERT_TRUE(watch->add(lm, kWatched, RegistryChanges::Everything));
  EXPECT_FALSE(watch->changed());  // dropping the old watch reports nothing in the new one
  ASSERT_TRUE(regWriteString(lm, kWatched, u"value", u"4"));
  EXPECT_TRUE(watch->changed());
}

TEST_P(RegistryChangeWatch, DeletedKeyIsSeenFromItsParentAndMissingKeysCannotBeWatched) {
  const RegistryRoot cu = RegistryRoot::CurrentUser;
  ASSERT_TRUE(regWriteString(cu, kChild, u"value", u"v"));
  auto watch = platform::registry().watchChanges();
  ASSERT_NE(watch, nullptr);
  // A refused key does not spoil the watch: the same object takes the next two keys and reports on
  // them.
  EXPECT_FALSE(watch->add(cu, kWatched + DualString(u"\\missing"), RegistryChanges::Everything));
  ASSERT_TRUE(watch->add(cu, kChild, RegistryChanges::Everything));
  // One watch can hold several keys. Deleting the child changes the parent's subkey names, which
  // this entry covers.
  ASSERT_TRUE(watch->add(cu, kWatched, RegistryChanges::SubkeyNames));
  ASSERT_TRUE(platform::registry().open(cu, kChild, RegistryAccess::All)->deleteSelf());
  EXPECT_TRUE(watch->changed());
}

INSTANTIATE_TEST_SUITE_P(OnEachRegistry, RegistryChangeWatch, testing::ValuesIn(platformNames()),
                         platformTestName);

}  // namespace
