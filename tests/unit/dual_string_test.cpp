/*
 * Pins down the behaviour of DualString, which offers one text both as UTF-16 and as narrow bytes
 * in the locale's code page. The tests are independent of each other, and many run a table of
 * cases, with a trace that names the failing one. Expectations keep an absent form apart from an
 * empty text, although both read as "". Tests that take Japanese text through the narrow form and
 * back need a locale whose code page can hold it.
 */
#include "core/dual_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies each entry by its length, so a NUL inside a text would be kept, and googletest can
// compare the whole list at once.
std::vector<std::u16string> texts(const PtrList<DualString>& list) {
  std::vector<std::u16string> out;
  for (const DualString* s : list) out.emplace_back(s->wide(), s->length());
  return out;
}

TEST(DualString, NullAndDefaultAreEmptyWithValidReaders) {
  const DualString byDefault;
  const DualString fromNullNarrow(static_cast<const char*>(nullptr));
  const DualString fromNullWide(static_cast<const char16_t*>(nullptr));
  DualString assigned(u"text");
  // Assigning null has to drop the earlier text, not keep it.
  assigned.assignNarrow(nullptr);
  for (const DualString* s :
       std::vector<const DualString*>{&byDefault, &fromNullNarrow, &fromNullWide, &assigned}) {
    // An absent form still reads as an empty string of length 0, not as a null pointer; only
    // hasNarrowForm and hasWideForm tell the difference.
    EXPECT_EQ(s->length(), 0);
    EXPECT_EQ(s->narrowLength(), 0);
    EXPECT_STREQ(s->narrow(), "");
    EXPECT_EQ(std::u16string(s->wide()), u"");
    EXPECT_FALSE(s->hasNarrowForm());
    EXPECT_FALSE(s->hasWideForm());
  }
}

TEST(DualString, BothFormsDescribeTheSameText) {
  const DualString fromWide(u"C:\\ほしかげ堂");
  // Goes through the code page and back, so it holds only where the code page has these
  // characters.
  const DualString fromNarrow(fromWide.narrow());
  EXPECT_EQ(fromNarrow, fromWide);
  EXPECT_EQ(fromWide.length(), 8);
  EXPECT_GT(fromWide.narrowLength(), 8);  // multibyte in any Japanese-capable code page
  // A length cuts the text; the copy ends with a NUL.
  const DualString cut(u"abcdef", 3);
  EXPECT_EQ(std::u16string(cut.wide()), u"abc");
  EXPECT_STREQ(cut.narrow(), "abc");
}

TEST(DualString, SelfAssignmentKeepsTheText) {
  DualString s(u"same");
  // The source is the string's own buffer, so the new text must be copied before the old buffer is
  // released or overwritten.
  s.assignWide(s.wide());
  EXPECT_EQ(s, DualString(u"same"));
  s.assignNarrow(s.narrow());
  EXPECT_EQ(s, DualString(u"same"));
  // Through the reference, operator= gets the same object on both sides.
  const DualString& alias = s;
  s = alias;
  EXPECT_EQ(s, DualString(u"same"));
}

TEST(DualString, Utf8Decoding) {
  struct Case {
    const char* bytes;
    int count;
    std::u16string expected;
  };
  // A count of -1 reads up to the NUL. Malformed input still decodes to something definite: E3 81,
  // cut after two bytes, gives 3 << 6 | 1, which is U+00C1.
  const Case cases[] = {
      {"\xEF\xBB\xBF\x41", -1, u"A"},   // byte-order mark dropped
      {"\xE3\x81\x82", -1, u"\u3042"},  // three-byte form
      {"a\xEF\xBB\xBF"
       "b",
       -1, u"ab"},                                   // BOM dropped anywhere
      {"\xC3\xA9", -1, u"\u00E9"},                   // two-byte form
      {"\xF0\x9F\x98\x80", -1, u"\U0001F600"},       // above U+FFFF: a surrogate pair
      {"\x80", -1, std::u16string(1, char16_t(0))},  // stray continuation, 2-byte mask
      {"abc", 2, u"ab"},                             // count stops
      {"\xE3\x81\x82", 2, std::u16string(1, char16_t(0x3 << 6 | 0x01))},  // cut continuation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    DualString s;
    // The result is ignored here because some cases are malformed; the next test checks it.
    s.assignUtf8(c.bytes, c.count);
    // Built with the length, since a text that is a single NUL unit would otherwise read as empty.
    EXPECT_EQ(std::u16string(s.wide(), s.length()), c.expected);
  }
  DualString cleared(u"x");
  // Null counts as well-formed and leaves the string with no wide form, not with an empty one.
  EXPECT_TRUE(cleared.assignUtf8(nullptr));
  EXPECT_FALSE(cleared.hasWideForm());
}

// Whether bytes are well-formed UTF-8 is reported, so a caller can refuse a name that is not.
TEST(DualString, Utf8WellFormedness) {
  struct Case {
    const char* bytes;
    int count;
    bool wellFormed;
  };
  // The rejected forms sit right at the limits: F4 8F BF BF is the last code point, while F4 90 80
  // 80 would be 0x110000. ED A0 80 would be D800, the first surrogate.
  const Case cases[] = {
      {"plain", -1, true},
      {"\xEA\xB2\x8C\xEC\x9E\x84 \xF0\x9F\x8E\xAE", -1, true},  // Hangul, emoji
      {"\xF4\x8F\xBF\xBF", -1, true},                          // U+10FFFF
      {"\xEF\xBB\xBF", -1, true},                               // a dropped BOM is still UTF-8
      {"", 0, true},
      {"\x80", -1, false},                  // stray continuation byte
      {"\xC3", -1, false},                  // cut short by the end
      {"\xE3\x81\x82", 2, false},           // cut short by the count
      {"\xE3\x81x", -1, false},             // cut short by an ASCII byte
      {"\xC0\xAF", -1, false},              // overlong "/"
      {"\xE0\x80\xAF", -1, false},          // overlong "/"
      {"\xED\xA0\x80", -1, false},          // a surrogate half
      {"\xF4\x90\x80\x80", -1, false},      // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", -1, false},  // five bytes
      {"\xFF", -1, false},
      {"a\0b", 3, false},  // a NUL inside the counted bytes would cut the name
  };
  for (const Case& c : cases) {
    // Takes the counted bytes, so the case with a NUL inside is shown whole, and PrintToString
    // escapes the bytes that cannot be printed.
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes, c.count < 0 ? std::strlen(c.bytes)
                                                                          : size_t(c.count))));
    DualString s;
    EXPECT_EQ(s.assignUtf8(c.bytes, c.count), c.wellFormed);
  }
}

TEST(DualString, MidLeftAndTrimmed) {
  const DualString five(u"abcde");
  // A start at the end or past it gives an empty text, and a count that runs too far is cut to
  // what is left.
  EXPECT_EQ(five.mid(5), DualString(u""));
  EXPECT_EQ(five.mid(2), DualString(u"cde"));
  EXPECT_EQ(DualString(u"abcdef").mid(2, 100), DualString(u"cdef"));
  EXPECT_EQ(DualString(u"abcdef").mid(1, 2), DualString(u"bc"));
  EXPECT_EQ(five.mid(7, 1), DualString(u""));
  EXPECT_EQ(five.left(0), DualString(u""));
  EXPECT_EQ(five.left(2), DualString(u"ab"));

  // Only the ends are trimmed; the space between a and b stays.
  EXPECT_EQ(DualString(u" \t a b \r\n").trimmed(), DualString(u"a b"));
  EXPECT_EQ(DualString(u"   ").trimmed(), DualString(u""));
  EXPECT_EQ(DualString(u"").trimmed(), DualString(u""));
  EXPECT_EQ(DualString(u"\u3000x").trimmed(), DualString(u"\u3000x"));  // only units <= U+0020
}

TEST(DualString, AsciiCaseMapping) {
  // Only the 26 ASCII letters change case; é and the fullwidth a must come through both mappings
  // untouched.
  const DualString mixed(u"Abc-xyZ\u00e9\uff41");
  EXPECT_EQ(mixed.toUpperAscii(), DualString(u"ABC-XYZ\u00e9\uff41"));
  EXPECT_EQ(mixed.toLowerAscii(), DualString(u"abc-xyz\u00e9\uff41"));
  DualString inPlace(u"c:\\temp\\x.exe");
  inPlace.makeUpperAscii();
  EXPECT_EQ(inPlace, DualString(u"C:\\TEMP\\X.EXE"));
  EXPECT_STREQ(inPlace.narrow(), "C:\\TEMP\\X.EXE");  // narrow rebuilt too
  DualString slashes(u"a/b//c");
  // Each slash is replaced by itself, so the double one becomes two backslashes and is not merged
  // into one.
  slashes.slashesToBackslashes();
  EXPECT_STREQ(slashes.narrow(), "a\\b\\\\c");
}

TEST(DualString, ConcatenationAndAppend) {
  EXPECT_EQ(DualString(u"ab") + DualString(u"cd"), DualString(u"abcd"));
  DualString s;
  // Appending an absent text to an absent one must not create an empty wide form.
  s.append(DualString());
  EXPECT_FALSE(s.hasWideForm());  // two empty texts: nothing happens
  s.append(DualString(u"ほし"));
  s.appendChar(u'か');
  s.append(DualString(u"げ"));
  EXPECT_EQ(s, DualString(u"ほしかげ"));
  // The narrow form must have kept up with the appends, or reading it back would give a shorter
  // text.
  EXPECT_EQ(DualString(s.narrow()), s);
}

// A join takes its narrow form from its two sides' where it can: it must be the form the
// whole text has, whatever the locale, also where a side has none or a pair is split.
TEST(DualString, AJoinHasTheNarrowFormOfTheWholeText) {
  // Two UTF-16 units, D83D and DE00, so substr can split it into halves that are not characters by
  // themselves.
  const std::u16string face = u"\U0001F600";  // not in code page 932
  const struct {
    std::u16string left, right;
  } cases[] = {
      {u"C:\\Games", u"\\file.dat"}, {u"C:\\ほしかげ堂", u"\\セーブ.dat"}, {u"", u"あ"},
      {u"あ", u""},   {u"", u""},       {u"名" + face, u"x"},
      {u"x", face + u"名"},  {face.substr(0, 1), face.substr(1)},  // the pair split at the seam
  };
  // The expected form comes from building the whole text in one go, so the test holds in any code
  // page. The split pair is the hard case: neither half converts alone, but the joined pair does
  // where the code page has the character, so the two sides' narrow forms are not enough.
  for (const auto& c : cases) {
    const DualString joined =
        DualString(c.left.c_str(), static_cast<int>(c.left.size())) +
        DualString(c.right.c_str(), static_cast<int>(c.right.size()));
    const std::u16string text = c.left + c.right;
    const DualString whole(text.c_str(), static_cast<int>(text.size()));
    EXPECT_EQ(std::u16string(joined.wide()), text);
    EXPECT_EQ(joined.hasNarrowForm(), whole.hasNarrowForm()) << whole.toUtf8();
    EXPECT_EQ(std::string(joined.narrow(), joined.narrowLength()),
              std::string(whole.narrow(), whole.narrowLength()))
        << whole.toUtf8();
  }
}

TEST(DualString, RegexReplace) {
  struct Case {
    std::u16string text, pattern, replacement, expected;
  };
  // Each match is replaced, not just the first. In the replacement $1 and $2 stand for groups, $&
  // for the whole match and $$ for a dollar sign, while a lone backslash is taken as it is. The
  // first pattern, once C++ has read it, is \\+, a run of backslashes.
  const Case cases[] = {
      {u"a\\\\b\\\\\\c", u"\\\\+", u"\\", u"a\\b\\c"},
      {u"a/b/c", u"/", u"\\", u"a\\b\\c"},
      {u"key=value", u"(\\w+)=(\\w+)", u"$2=$1", u"value=key"},
      {u"abc", u"b", u"[$&]", u"a[b]c"},
      {u"abc", u"b", u"$$", u"a$c"},
      {u"ほしかげ堂", u"か", u"カ", u"ほしカげ堂"},
      {u"\u3042\u3044", u"[\u3040-\u309f]", u"x", u"xx"},  // ranges over UTF-16 units
      {u"abc", u"(", u"x", u"abc"},                        // invalid pattern: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DualString(c.text.c_str()).toUtf8());
    EXPECT_EQ(DualString(c.text.c_str()).regexReplace(c.pattern.c_str(), c.replacement.c_str()),
              DualString(c.expected.c_str()));
  }
  // An absent text stays absent and does not become an empty one.
  EXPECT_FALSE(DualString().regexReplace(u"a", u"b").hasWideForm());
}

TEST(DualString, FindAndFindLast) {
  const DualString five(u"abcde");
  const DualString abab(u"abab");
  // An empty needle is found right where the search starts.
  EXPECT_EQ(five.find(DualString(u""), 3), 3);
  EXPECT_EQ(abab.find(u"b", 0), 1);
  EXPECT_EQ(abab.find(u"b", 2), 3);
  // A match at 3 would need units 3 and 4, but the text ends after unit 3.
  EXPECT_EQ(abab.find(u"ab", 3), -1);  // from + needle length past the end
  EXPECT_EQ(abab.find(u"x", 0), -1);
  EXPECT_EQ(abab.findLast(u"b", 0), 3);
  // The second argument is the lowest position that counts, not where a backward search begins:
  // the last a is at 2, so 1 finds it and 3 does not.
  EXPECT_EQ(abab.findLast(u"a", 1), 2);
  EXPECT_EQ(abab.findLast(u"a", 3), -1);
  EXPECT_EQ(abab.findLast(u"abc", 0), -1);
}

TEST(DualString, CompareIsOrdinal) {
  // The result is exactly -1, 0 or 1, and a text sorts before any longer one that begins with it.
  EXPECT_EQ(DualString(u"a").compare(DualString(u"ab")), -1);
  // B is 0x42 and a is 0x61: units are compared by value, without regard to case or language.
  EXPECT_EQ(DualString(u"B").compare(DualString(u"a")), -1);
  EXPECT_EQ(DualString(u"ab").compare(DualString(u"a")), 1);
  EXPECT_EQ(DualString(u"same").compare(DualString(u"same")), 0);
  // As a signed 16-bit number U+FF41 would be negative and sort before z.
  EXPECT_EQ(DualString(u"\uff41").compare(DualString(u"z")), 1);  // unsigned units
  EXPECT_EQ(DualString().compare(DualString(u"")), 0);            // absent reads as empty
  // A null pointer compares like an empty text.
  EXPECT_EQ(DualString(u"x").compare(nullptr), 1);
  EXPECT_EQ(DualString(u"").compare(nullptr), 0);
}

TEST(DualString, ToInt64) {
  struct Case {
    const char16_t* text;
    int64_t expected;
  };
  // Reading takes an optional sign and an optional 0x, then stops at the first character that is
  // not a digit; with no digits the value is 0. So -0x1F is -(16 + 15) = -31. Nothing is clamped:
  // the last text is 2^64 + 1, which leaves 1.
  const Case cases[] = {
      {u"12ab", 12},
      {u"-0x1F", -31},
      {u"0xff", 255},
      {u"+7", 7},
      {u"x12", 0},
      {u"", 0},
      {u"0x", 0},
      {u"0xG", 0},
      {u"-", 0},
      {u"0", 0},
      {u"0X10", 16},
      {u"4294967296", 4294967296LL},
      {u"18446744073709551617", 1},  // wraps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DualString(c.text).toUtf8());
    EXPECT_EQ(DualString(c.text).toInt64(), c.expected);
  }
  EXPECT_EQ(DualString().toInt64(), 0);
}

TEST(DualString, SplitCommandLine) {
  struct Case {
    const char16_t* line;
    std::vector<std::u16string> words;
  };
  // A quote switches quoting on or off and is not kept, even inside a word: a"b c"d is the one
  // word ab cd. Without quotes a path with a space falls apart. An empty quoted word survives when
  // another word follows it.
  const Case cases[] = {
      {u"/s  \"C:\\My Dir\\x.exe\" b", {u"/s", u"C:\\My Dir\\x.exe", u"b"}},
      {u"\"\" x", {u"", u"x"}},
      {u"\"\"", {}},  // an empty last word is dropped
      {u"  \t ", {}},
      {u"D:\\Pack Folder\\setup.exe", {u"D:\\Pack", u"Folder\\setup.exe"}},
      {u"a\"b c\"d e", {u"ab cd", u"e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DualString(c.line).toUtf8());
    PtrList<DualString> out;
    out.append(new DualString(u"existing"));  // appends behind what is there
    // The returned number is the length of the whole list, so the entry already there adds one.
    EXPECT_EQ(DualString(c.line).splitCommandLine(out), static_cast<int>(c.words.size()) + 1);
    std::vector<std::u16string> expected{u"existing"};
    expected.insert(expected.end(), c.words.begin(), c.words.end());
    EXPECT_EQ(texts(out), expected);
  }
}

TEST(DualString, Split) {
  struct Case {
    const char16_t* text;
    const char16_t* separator;
    std::vector<std::u16string> pieces;
  };
  // Empty pieces are kept at the start and between separators but not at the end: a,,b, gives a,
  // an empty piece and b. An empty text gives no pieces at all.
  const Case cases[] = {
      {u"a,,b,", u",", {u"a", u"", u"b"}},
      {u",a", u",", {u"", u"a"}},
      {u"", u",", {}},
      {u"rapto_a,rapto_b", u",", {u"rapto_a", u"rapto_b"}},
      {u"a::b", u"::", {u"a", u"b"}},
      {u"abc", u"", {}},  // an empty separator splits nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DualString(c.text).toUtf8());
    PtrList<DualString> out;
    EXPECT_EQ(DualString(c.text).split(out, c.separator), static_cast<int>(c.pieces.size()));
    EXPECT_EQ(texts(out), c.pieces);
  }
}

TEST(DualString, FormatInt) {
  struct Case {
    int value;
    bool grouping;
    const char* expected;
  };
  // Groups of three are counted from the right, and the zeros inside a group must stay: 1000 is
  // 1,000. The largest int checks that the longest positive result fits.
  const Case cases[] = {
      {1234, true, "1,234"},
      {1234567, true, "1,234,567"},
      {999, true, "999"},
      {1234, false, "1234"},
      {0, true, "0"},
      {1000, true, "1,000"},
      {2147483647, true, "2,147,483,647"},
      {-5, false, "-5"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(DualString::formatInt(c.value, c.grouping).narrow(), c.expected);
  }
}

}  // namespace
