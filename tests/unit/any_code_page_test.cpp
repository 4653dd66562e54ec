// Texts outside code page 932 (Hangul, emoji as surrogate pairs) beside Japanese ones, in the
// locale the run has: the pack's own, or (a second run) one whose code page cannot hold
// Japanese. Whatever the code page holds, copies, joins, normalisations, command-line words and
// appends keep every character.

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "core/dual_string.h"
#include "core/paths.h"

namespace {

std::u16string units(const DualString& s) { return {s.wide(), static_cast<size_t>(s.length())}; }
std::string narrowBytes(const DualString& s) {
  return {s.narrow(), static_cast<size_t>(s.narrowLength())};
}

const char16_t* const kTexts[] = {
    u"C:\\게임 🎮\\パック", u"🎮",    u"한국어", u"ほしかげ堂スペシャルパック",
    u"C:\\Café",           u"plain", u"",      u"\U0001F600\U0001F3AE",
};

TEST(AnyCodePage, CopiesKeepBothFormsExactly) {
  for (const char16_t* text : kTexts) {
    const DualString original(text);
    SCOPED_TRACE(original.toUtf8());
    const DualString constructed(original);
    DualString assigned(u"something else");
    assigned = original;
    PtrList<DualString> listed;
    listed.append(new DualString(original));
    for (const DualString* copy : std::initializer_list<const DualString*>{&constructed, &assigned, listed.at(0)}) {
      EXPECT_EQ(units(*copy), text);
      EXPECT_EQ(copy->hasNarrowForm(), original.hasNarrowForm());
      EXPECT_EQ(narrowBytes(*copy), narrowBytes(original));
    }
  }
  // A code page of one byte a character (Latin-1, 1252) holds no Hangul: the run is where the
  // test says it is.
  if (MB_CUR_MAX == 1) {
    EXPECT_FALSE(DualString(u"한").hasNarrowForm());
  }
}

TEST(AnyCodePage, NormalisationsAndJoinsKeepEveryCharacter) {
  struct Case {
    const char16_t* path;
    const char16_t* expected;
  };
  const Case normalised[] = {
      {u"C:/게임 🎮//パック/", u"C:\\게임 🎮\\パック"},
      {u"\\\\서버\\\\공유\\🎮\\", u"\\\\서버\\공유\\🎮"},
      {u"D:\\ほしかげ堂//x", u"D:\\ほしかげ堂\\x"},
      {u"🎮", u"🎮"},
  };
  for (const Case& c : normalised) {
    SCOPED_TRACE(DualString(c.path).toUtf8());
    EXPECT_EQ(units(normalizePath(c.path)), c.expected);
  }
  const struct {
    const char16_t* a;
    const char16_t* b;
    const char16_t* expected;
  } joined[] = {
      {u"C:\\게임 🎮\\", u"ほしかげ堂スペシャルパック", u"C:\\게임 🎮\\ほしかげ堂スペシャルパック"},
      {u"C:\\게임 🎮\\パック", u"rapto_hoshioka", u"C:\\게임 🎮\\パック\\rapto_hoshioka"},
      {u"C:\\Pack", u"한/🎮.txt", u"C:\\Pack\\한\\🎮.txt"},
  };
  for (const auto& c : joined) {
    SCOPED_TRACE(DualString(c.a).toUtf8() + " + " + DualString(c.b).toUtf8());
    const DualString result = pathJoin(c.a, c.b);
    EXPECT_EQ(units(result), c.expected);
    // Where the code page holds the text, the narrow form says the same.
    if (result.hasNarrowForm()) {
      EXPECT_EQ(DualString(result.narrow()), result);
    }
  }
}

TEST(AnyCodePage, CommandLineWordsKeepEveryCharacter) {
  const DualString line(u"\"C:\\게임 🎮\\setup.exe\" /s 🎮 \"パック 한\" \"\" ほし");
  PtrList<DualString> words;
  ASSERT_EQ(line.splitCommandLine(words), 6);
  const std::u16string expected[] = {u"C:\\게임 🎮\\setup.exe", u"/s", u"🎮", u"パック 한", u"", u"ほし"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(units(*words.at(i)), expected[i]);
}

// Appending a character the code page cannot hold, unit by unit (surrogate halves alone too)
// and as whole strings, onto texts with and without a narrow form.
TEST(AnyCodePage, AppendsKeepEveryCharacter) {
  const std::u16string pieces = u"게🎮ほa한\U0001F600é";
  for (const char16_t* start : {u"C:\\", u"", u"한", u"パック"}) {
    SCOPED_TRACE(DualString(start).toUtf8());
    DualString byUnit(start);
    DualString byString(start);
    DualString byPlus(start);
    std::u16string expected = start;
    for (char16_t unit : pieces) {
      byUnit.appendChar(unit);
      const char16_t one[] = {unit, 0};
      byString.append(DualString(one));
      byPlus = byPlus + DualString(one);
      expected += unit;
      EXPECT_EQ(units(byUnit), expected);
      EXPECT_EQ(units(byString), expected);
      EXPECT_EQ(units(byPlus), expected);
    }
    DualString whole(start);
    whole.append(DualString(pieces.c_str()));
    whole.append(DualString());
    whole.append(DualString(u""));
    EXPECT_EQ(units(whole), expected);
    if (whole.hasNarrowForm()) {
      EXPECT_EQ(DualString(whole.narrow()), whole);
    }
  }
}

TEST(AnyCodePage, Utf8NamesBecomeTheirUtf16Text) {
  DualString name;
  EXPECT_TRUE(name.assignUtf8("\xEA\xB2\x8C\xEC\x9E\x84/\xF0\x9F\x8E\xAE.txt"));
  EXPECT_EQ(units(name), u"게임/🎮.txt");
  EXPECT_EQ(units(DualString(name)), u"게임/🎮.txt");
}

}  // namespace
