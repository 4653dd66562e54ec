/*
 * Checks that a Tu_prim holds zeroed elements after construction and after a resize, and a null
 * pointer when its size is 0.
 */
#include "archive/tu_prim.h"

#include <gtest/gtest.h>

namespace {

TEST(TuPrim, ConstructionGivesZeroedStorageOrNone) {
  const exlib::Tu_prim<unsigned char> none(0);
  EXPECT_EQ(none.size, 0u);
  EXPECT_EQ(none.data, nullptr);

  const exlib::Tu_prim<unsigned char> five(5);
  ASSERT_EQ(five.size, 5u);
  ASSERT_NE(five.data, nullptr);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(five.data[i], 0) << i;
}

TEST(TuPrim, ResizeReplacesTheStorage) {
  exlib::Tu_prim<unsigned char> buffer(3);
  // If the resize kept the old contents, this 7 would show at index 0 below.
  buffer.data[0] = 7;
  buffer.resize(4, true);
  ASSERT_EQ(buffer.size, 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(buffer.data[i], 0) << i;
  buffer.resize(0, true);
  EXPECT_EQ(buffer.size, 0u);
  EXPECT_EQ(buffer.data, nullptr);
}

}  // namespace
