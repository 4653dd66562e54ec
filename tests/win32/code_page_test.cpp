// String conversions where the code page matters: the Windows tier runs in code page 932.

#include <gtest/gtest.h>

#include <cstring>

#include "core/dual_string.h"
#include "core/title_catalogue.h"
#include "platform/win32/windows_api.h"

namespace {

TEST(CodePage932, TheProgramsRunInTheJapaneseCodePage) {
  ASSERT_EQ(GetACP(), 932u) << "run the Windows tests with a Japanese locale (LANG=ja_JP.UTF-8)";
  // MB_CUR_MAX follows the C runtime's locale, not GetACP, so this separately proves that the
  // runtime's own multibyte functions expect two-byte characters; in the plain "C" locale it would
  // be 1.
  EXPECT_EQ(MB_CUR_MAX, 2);
}

TEST(CodePage932, NarrowFormIsShiftJis) {
  const DualString hiragana(u"ほしかげ");
  EXPECT_STREQ(hiragana.narrow(), "\x82\xd9\x82\xb5\x82\xa9\x82\xb0");
  EXPECT_EQ(hiragana.narrowLength(), 8);
  // 0x5C alone is the backslash, so a conversion that went byte by byte instead of by pairs would
  // break the first character.
  const DualString fromNarrow("\x83\x5c\x83\x74\x83\x67");  // ソフト: 0x5C trail bytes
  EXPECT_EQ(fromNarrow, DualString(u"ソフト"));
}

TEST(CodePage932, CopyKeepsWhatTheCodePageCannotHold) {
  const DualString hangul(u"A\uAC00");  // Hangul is not in code page 932
  EXPECT_EQ(hangul.length(), 2);
  EXPECT_FALSE(hangul.hasNarrowForm());
  const DualString copy(hangul);
  // A copy rebuilt from the narrow form would lose U+AC00 and fail here.
  EXPECT_EQ(copy, hangul);
  EXPECT_FALSE(copy.hasNarrowForm());
  // The pattern matches nothing, so the result is still the lone Hangul syllable, with no narrow
  // bytes to count.
  EXPECT_EQ(DualString(u"\uAC00").regexReplace(u"x", u"y").narrowLength(), 0);
}

TEST(CodePage932, CatalogueTextsSurviveCopies) {
  for (const AppInfo* title : titleCatalogue()) {
    const DualString name = title->displayName();
    SCOPED_TRACE(name.toUtf8());
    EXPECT_TRUE(name.hasNarrowForm());
    const DualString copy(name);
    EXPECT_EQ(copy, name);
    EXPECT_EQ(DualString(title->shortName()), title->shortName());
    // Bytes against UTF-16 units: a title wholly in ASCII would give equal lengths and fail.
    EXPECT_GT(name.narrowLength(), name.length());  // double-byte characters
  }
}

}  // namespace
