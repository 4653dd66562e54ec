/*
 * Checks path normalization and joining against tables of exact results; each row's input goes
 * into the failure trace as UTF-8.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

namespace {

TEST(Paths, NormalizePath) {
  struct Case {
    const char16_t* path;
    const char16_t* expected;
  };
  // Two leading backslashes survive, so three shrink to two; a trailing one goes, leaving a lone
  // backslash empty, except after a drive's colon.
  const Case cases[] = {
      {u"a/b//c/", u"a\\b\\c"},
      {u"\\\\server\\\\share\\", u"\\\\server\\share"},
      {u"\\\\\\x", u"\\\\x"},
      {u"\\x", u"\\x"},
      {u"C:\\", u"C:\\"},
      {u"C:/", u"C:\\"},
      {u"C:\\dir\\", u"C:\\dir"},
      {u"C:\\dir\\\\\\", u"C:\\dir"},
      {u"\\", u""},
      {u"", u""},
      {u"D:\\ほしかげ堂//x", u"D:\\ほしかげ堂\\x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DualString(c.path).toUtf8());
    EXPECT_EQ(normalizePath(c.path), DualString(c.expected));
  }
}

TEST(Paths, PathJoin) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    const char16_t* expected;
  };
  // An empty second part adds no separator, but an empty first part still does: x becomes \x.
  const Case cases[] = {
      {u"C:\\Games\\", u"x", u"C:\\Games\\x"},
      {u"C:\\Games", u"", u"C:\\Games"},
      {u"", u"x", u"\\x"},
      {u"C:\\", u"rapto_a", u"C:\\rapto_a"},
      {u"D:/Games/", u"/T.exe", u"D:\\Games\\T.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DualString(c.a).toUtf8() + " + " + DualString(c.b).toUtf8());
    EXPECT_EQ(pathJoin(c.a, c.b), DualString(c.expected));
  }
}

}  // namespace
