/*
 * Checks how PtrList grows, shifts its elements and answers reads out of range, and who deletes
 * the elements: a list made by default owns them, one made with Referencing leaves them to others.
 */
#include "core/ptr_list.h"

#include <gtest/gtest.h>

#include "core/dual_string.h"

namespace {

// Counts its live instances, so the tests see what an owning list deletes.
struct Tracked {
  // Shared by all instances, so a test must destroy what it creates or later counts are off.
  static int alive;
  Tracked() { ++alive; }
  ~Tracked() { --alive; }
};
int Tracked::alive = 0;

TEST(PtrList, GrowsInStepsOf256) {
  PtrList<int> list(PtrList<int>::Referencing);
  int value = 0;
  EXPECT_EQ(list.capacity(), 0u);
  list.append(&value);
  EXPECT_EQ(list.capacity(), 256u);
  for (int i = 1; i < 256; ++i) list.append(&value);
  EXPECT_EQ(list.capacity(), 256u);
  list.append(&value);
  EXPECT_EQ(list.capacity(), 512u);
  EXPECT_EQ(list.count(), 257);
  // Rounded up to whole steps: 1000 needs four of 256, which is 1024.
  list.grow(1000);
  EXPECT_EQ(list.capacity(), 1024u);
}

TEST(PtrList, InsertShiftsAndReadsOutsideAreNull) {
  PtrList<DualString> list;
  list.append(new DualString(u"b"));
  list.insert(0, new DualString(u"a"));
  // An index equal to the count, here 2, appends.
  list.insert(2, new DualString(u"c"));
  list.insert(1, new DualString(u"ab"));
  ASSERT_EQ(list.count(), 4);
  EXPECT_EQ(*list.at(0), DualString(u"a"));
  EXPECT_EQ(*list.at(1), DualString(u"ab"));
  EXPECT_EQ(*list.at(2), DualString(u"b"));
  EXPECT_EQ(*list.at(3), DualString(u"c"));
  EXPECT_EQ(list.at(4), nullptr);
  EXPECT_EQ(list.at(-1), nullptr);
}

TEST(PtrList, OwningListDeletesItsElementsReferencingDoesNot) {
  Tracked kept[2];
  {
    PtrList<Tracked> owning;
    owning.append(new Tracked);
    owning.append(new Tracked);
    PtrList<Tracked> referencing(PtrList<Tracked>::Referencing);
    referencing.append(&kept[0]);
    referencing.append(&kept[1]);
    EXPECT_EQ(Tracked::alive, 4);
    owning.clear();
    EXPECT_EQ(Tracked::alive, 2);
    EXPECT_EQ(owning.count(), 0);
    EXPECT_EQ(owning.capacity(), 0u);
    // Still in the list when the block ends, so the list's destructor must delete it for the count
    // to return to the 2 in kept.
    owning.append(new Tracked);
  }
  EXPECT_EQ(Tracked::alive, 2);
}

}  // namespace
