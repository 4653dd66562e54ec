#pragma once

#include <cstdint>
#include <string>

#include "core/ptr_list.h"

// The string type of the pack. Every value holds its text twice: as multibyte text in the
// C run time's current locale (`narrow`; code page 932 on Japanese Windows, normally UTF-8 on
// Linux) and as UTF-16 (`wide`, 16-bit units on every system). Operations that change the
// text rebuild both forms from the UTF-16 one, so a character the code page cannot represent
// stays there; a copy keeps both forms exactly as they are, nothing re-derived. Either form may be absent (a failed conversion, or a default-constructed
// string); an absent form reads as the empty text.
class DualString {
 public:
  DualString() = default;
  DualString(const char* narrowText);                     // NOLINT: implicit by design
  DualString(const char16_t* wideText, int length = -1);  // NOLINT: implicit by design
  DualString(const DualString& other);
  DualString(DualString&& other) noexcept;
  DualString& operator=(const DualString& other);
  DualString& operator=(DualString&& other) noexcept;
  ~DualString();

  // A string decoded from UTF-8 bytes (count -1: up to the NUL); characters above U+FFFF
  // become surrogate pairs.
  static DualString fromUtf8(const char* bytes, int count = -1);
  // The text of printf "%d"; with grouping, "," before every group of three digits.
  static DualString formatInt(int value, bool grouping);

  void assignNarrow(const char* text);
  void assignWide(const char16_t* text, int length = -1);
  // False when the bytes are not well-formed UTF-8 (a NUL inside `count` included): the text
  // is then decoded leniently and must not be taken for a name.
  bool assignUtf8(const char* bytes, int count = -1);

  const char* narrow() const { return narrow_ ? narrow_ : ""; }
  const char16_t* wide() const { return wide_ ? wide_ : u""; }
  int length() const { return length_; }
  int narrowLength() const { return narrowLength_; }
  bool hasNarrowForm() const { return narrow_ != nullptr; }
  bool hasWideForm() const { return wide_ != nullptr; }
  bool isEmpty() const { return length_ == 0; }

  DualString operator+(const DualString& other) const;
  DualString mid(int start) const;
  DualString mid(int start, int count) const;
  DualString left(int count) const { return mid(0, count); }
  DualString trimmed() const;
  DualString toUpperAscii() const;
  DualString toLowerAscii() const;
  // Every match of an ECMAScript pattern, matched over the UTF-16 units, replaced by an
  // ECMAScript format ($&, $1..$9, $$). An invalid pattern leaves the text unchanged.
  DualString regexReplace(const DualString& pattern, const DualString& replacement) const;

  void append(const DualString& other);
  void appendChar(char16_t unit);
  void makeUpperAscii();
  void slashesToBackslashes();

  int find(const DualString& needle, int from = 0) const;
  int findLast(const DualString& needle, int from = 0) const;
  // -1, 0 or 1 by UTF-16 units as unsigned values; null compares as "no string".
  int compare(const DualString* other) const;
  int compare(const DualString& other) const { return compare(&other); }
  bool operator==(const DualString& other) const { return compare(other) == 0; }
  bool operator!=(const DualString& other) const { return compare(other) != 0; }

  int64_t toInt64() const;
  // Appends the words of a command line (blanks and tabs separate, quotes group); returns
  // the count of `out` afterwards.
  int splitCommandLine(PtrList<DualString>& out) const;
  // Appends the pieces between separators; returns the number of pieces appended.
  int split(PtrList<DualString>& out, const DualString& separator) const;

  // The UTF-16 text as UTF-8, for diagnostics and test output.
  std::string toUtf8() const;

 private:
  void clear();
  void copyFrom(const DualString& other);
  void setWide(const char16_t* text, int length);  // takes a copy; derives nothing
  void setNarrow(const char* text, int length);    // takes a copy; derives nothing
  void deriveWide();
  void deriveNarrow();

  char* narrow_ = nullptr;
  int narrowLength_ = 0;
  int narrowCapacity_ = 0;
  char16_t* wide_ = nullptr;
  int length_ = 0;
  int wideCapacity_ = 0;
};

// gtest and diagnostics print the text, not the bytes of the object.
void PrintTo(const DualString& s, std::ostream* os);
