/*
 * Converts text between the C locale's encoding, UTF-16 and UTF-8, and edits, searches and splits
 * it by UTF-16 units. The assign methods store one form with setNarrow or setWide and derive the
 * other; a derivation that fails leaves that form absent while the stored one stays.
 * makeUpperAscii and slashesToBackslashes change wide_ in place and then call deriveNarrow, and
 * new code that writes to wide_ must do the same. The conversions follow the locale in force at
 * the call, so a locale set later does not alter narrow forms already made.
 */
#include "core/dual_string.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <ostream>
#include <regex>
#include <string>

namespace {

int unitLength(const char16_t* text) {
  int n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// The C run time's conversions in its current locale. wchar_t is 16 bits on Windows, where
// the UTF-16 text is handed over as it is; on Linux it is 32 bits, and UTF-16 is formed from
// (and folded into) code points around the same calls.
bool narrowToUtf16(const char* text, std::u16string& out) {
  // The call without a buffer only measures: n leaves out the terminator, and -1 means the bytes
  // are not valid in the locale.
  const size_t n = std::mbstowcs(nullptr, text, 0);
  if (n == static_cast<size_t>(-1)) return false;
  std::wstring buffer(n, L'\0');
  // The limit of n + 1 lets the call write its terminator onto the one the wstring already keeps
  // after its n characters.
  if (std::mbstowcs(&buffer[0], text, n + 1) == static_cast<size_t>(-1)) return false;
  out.clear();
  if constexpr (sizeof(wchar_t) == 2) {
    out.assign(buffer.begin(), buffer.end());
  } else {
    for (wchar_t c : buffer) {
      const auto cp = static_cast<uint32_t>(c);
      if (cp > 0xFFFF) {
        // U+20BB7 less 0x10000 is 0x10BB7: its upper ten bits, 0x42, give 0xD842 and its lower
        // ten, 0x3B7, give 0xDFB7.
        out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        out.push_back(static_cast<char16_t>(cp));
      }
    }
  }
  return true;
}

bool utf16ToNarrow(const char16_t* text, int length, std::string& out) {
  std::wstring wide;
  if constexpr (sizeof(wchar_t) == 2) {
    wide.assign(text, text + length);
  } else {
    for (int i = 0; i < length; ++i) {
      uint32_t cp = text[i];
      // Joins a surrogate pair to one code point, D842 DFB7 to U+20BB7. A half without its partner
      // goes on as it is, and the locale's conversion decides whether it can be written.
      if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 &&
          text[i + 1] < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      }
      wide.push_back(static_cast<wchar_t>(cp));
    }
  }
  // One pass into room for the longest form the locale can give.
  out.assign(wide.size() * MB_CUR_MAX, '\0');
  const size_t n = std::wcstombs(&out[0], wide.c_str(), out.size() + 1);
  // One character the locale cannot write fails the whole text; no partial narrow form is handed
  // back.
  if (n == static_cast<size_t>(-1)) return false;
  out.resize(n);
  return true;
}

// Sets value only when it returns true. In base 10 a letter is no digit, so it ends the number.
bool isDigitOfBase(char16_t c, int base, int& value) {
  if (c >= u'0' && c <= u'9') {
    value = c - u'0';
    return true;
  }
  if (base == 16 && c >= u'a' && c <= u'f') {
    value = c - u'a' + 10;
    return true;
  }
  if (base == 16 && c >= u'A' && c <= u'F') {
    value = c - u'A' + 10;
    return true;
  }
  return false;
}

}  // namespace

DualString::DualString(const char* narrowText) { assignNarrow(narrowText); }

DualString::DualString(const char16_t* wideText, int length) { assignWide(wideText, length); }

DualString::DualString(const DualString& other) { copyFrom(other); }

// The member initialisers have already made both pointers null, so the clear() inside the
// assignment has nothing to free.
DualString::DualString(DualString&& other) noexcept { *this = std::move(other); }

DualString& DualString::operator=(const DualString& other) {
  if (this != &other) copyFrom(other);
  return *this;
}

DualString& DualString::operator=(DualString&& other) noexcept {
  if (this != &other) {
    clear();
    // Takes over the buffers themselves, without a copy or conversion. The source must then drop
    // its pointers, or both destructors would free the same memory; it is left as an empty string
    // with both forms absent.
    narrow_ = other.narrow_;
    narrowLength_ = other.narrowLength_;
    narrowCapacity_ = other.narrowCapacity_;
    wide_ = other.wide_;
    length_ = other.length_;
    wideCapacity_ = other.wideCapacity_;
    other.narrow_ = nullptr;
    other.wide_ = nullptr;
    other.narrowLength_ = other.narrowCapacity_ = other.length_ = other.wideCapacity_ = 0;
  }
  return *this;
}

DualString::~DualString() { clear(); }

void DualString::clear() {
  delete[] narrow_;
  delete[] wide_;
  narrow_ = nullptr;
  wide_ = nullptr;
  narrowLength_ = narrowCapacity_ = length_ = wideCapacity_ = 0;
}

void DualString::copyFrom(const DualString& other) {
  // Both forms exactly as they are: re-deriving one from the other would lose every character
  // the current code page cannot hold (and an absent form stays absent).
  if (other.narrow_ != nullptr) {
    setNarrow(other.narrow_, other.narrowLength_);
  } else {
    delete[] narrow_;
    narrow_ = nullptr;
    narrowLength_ = narrowCapacity_ = 0;
  }
  if (other.wide_ != nullptr) {
    setWide(other.wide_, other.length_);
  } else {
    delete[] wide_;
    wide_ = nullptr;
    length_ = wideCapacity_ = 0;
  }
}

void DualString::setNarrow(const char* text, int length) {
  // The copy is made and ended with a zero before the old buffer goes, so text may point into that
  // buffer, and a failed allocation leaves the old form as it was. The capacity counts the
  // terminator, hence length + 1.
  char* copy = new char[static_cast<size_t>(length) + 1];
  std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = 0;
  delete[] narrow_;
  narrow_ = copy;
  narrowLength_ = length;
  narrowCapacity_ = length + 1;
}

void DualString::setWide(const char16_t* text, int length) {
  char16_t* copy = new char16_t[static_cast<size_t>(length) + 1];
  std::memcpy(copy, text, sizeof(char16_t) * static_cast<size_t>(length));
  copy[length] = 0;
  delete[] wide_;
  wide_ = copy;
  length_ = length;
  wideCapacity_ = length + 1;
}

void DualString::deriveWide() {
  std::u16string converted;
  // The old form goes first, so a failed conversion leaves the UTF-16 form absent instead of
  // keeping the text of an earlier value. length() is then 0 although the narrow form has text.
  delete[] wide_;
  wide_ = nullptr;
  length_ = wideCapacity_ = 0;
  if (narrowToUtf16(narrow(), converted)) {
    setWide(converted.data(), static_cast<int>(converted.size()));
  }
}

void DualString::deriveNarrow() {
  std::string converted;
  // As in deriveWide, a failure leaves no stale text behind: the narrow form is absent and
  // hasNarrowForm() tells so, while the UTF-16 text is untouched.
  delete[] narrow_;
  narrow_ = nullptr;
  narrowLength_ = narrowCapacity_ = 0;
  if (utf16ToNarrow(wide(), length_, converted)) {
    setNarrow(converted.data(), static_cast<int>(converted.size()));
  }
}

void DualString::assignNarrow(const char* text) {
  if (text == nullptr) {
    clear();
    return;
  }
  // The text may be our own buffer: setNarrow copies it before freeing the old one.
  setNarrow(text, static_cast<int>(std::strlen(text)));
  deriveWide();
}

void DualString::assignWide(const char16_t* text, int length) {
  if (text == nullptr) {
    clear();
    return;
  }
  // A negative length means text up to its NUL. With a length given, the text needs no terminator
  // and may hold NUL units.
  if (length < 0) length = unitLength(text);
  // The text may be our own buffer: setWide copies it before freeing the old one.
  setWide(text, length);
  deriveNarrow();
}

// Decodes leniently and judges strictly: malformed bytes still produce some text, but they turn
// valid to false for good. A null pointer counts as valid and clears the string.
bool DualString::assignUtf8(const char* bytes, int count) {
  if (bytes == nullptr) {
    clear();
    return true;
  }
  std::u16string decoded;
  bool valid = true;
  auto* p = reinterpret_cast<const unsigned char*>(bytes);
  int i = 0;
  // Checks the count before it reads the byte, so nothing past the counted bytes is touched. A NUL
  // ends the text with or without a count.
  auto more = [&] { return (count < 0 || i < count) && p[i] != 0; };
  while (more()) {
    const unsigned char lead = p[i++];
    uint32_t value;
    if (lead < 0x80) {
      value = lead;
    } else {
      int ones = 0;
      while (ones < 8 && (lead & (0x80u >> ones))) ++ones;
      // A stray continuation byte (one leading one) decodes like a two-byte lead.
      static const unsigned char kPayloadMask[] = {0x1F, 0x1F, 0x1F, 0x0F, 0x07, 0x03};
      // The number of leading one bits picks the mask for the payload. For E3 81 BB there are
      // three, so E3 gives 3, and the two bytes after it make 0xC1 and then 0x307B.
      value = lead & (ones < 6 ? kPayloadMask[ones] : 0x01);
      int continuations = 0;
      // Takes all the continuation bytes that follow, even more than the lead byte calls for; the
      // comparison with ones - 1 below finds both too few and too many.
      while (more() && p[i] >= 0x80 && p[i] <= 0xBF) {
        value = (value << 6) | (p[i++] & 0x3F);
        ++continuations;
      }
      // Well-formed: two to four bytes, all there, the shortest form, no surrogate half and
      // nothing above U+10FFFF.
      static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
      // The range test on ones must stand before kSmallest[ones], which has entries for 0 to 4
      // only. C0 80 fails here: its value 0 is below 0x80, the smallest for two bytes.
      valid = valid && ones >= 2 && ones <= 4 && continuations == ones - 1 &&
              value >= kSmallest[ones] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
    }
    if (value > 0xFFFF && value <= 0x10FFFF) {
      decoded.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
      decoded.push_back(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
    } else {
      const auto unit = static_cast<char16_t>(value);
      // Drops U+FEFF wherever it stands, not just as a mark at the start, and leaves valid as it
      // is. A value above U+10FFFF is cut to 16 bits here, but has already made the text invalid.
      if (unit != 0xFEFF) decoded.push_back(unit);
    }
  }
  // A NUL byte inside the counted bytes ends the text early: the name would be cut.
  if (count >= 0 && i < count) valid = false;
  assignWide(decoded.c_str(), static_cast<int>(decoded.size()));
  return valid;
}

DualString DualString::fromUtf8(const char* bytes, int count) {
  DualString s;
  // The verdict on the bytes is dropped here; a caller that needs it must use assignUtf8.
  s.assignUtf8(bytes, count);
  return s;
}

DualString DualString::formatInt(int value, bool grouping) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%d", value);
  std::string text = digits;
  if (grouping) {
    const size_t groups = (text.size() - 1) / 3;
    for (size_t k = 1; k <= groups; ++k) text.insert(text.size() - 3 * k - (k - 1), ",");
  }
  return DualString(text.c_str());
}

DualString DualString::operator+(const DualString& other) const {
  DualString result;
  std::u16string joined(wide(), static_cast<size_t>(length_));
  joined.append(other.wide(), static_cast<size_t>(other.length_));
  // setWide rather than assignWide, so no conversion runs here and the narrow form can be joined
  // below without one.
  result.setWide(joined.data(), static_cast<int>(joined.size()));
  // The locales' encodings keep no state between characters, so the narrow forms join as the
  // texts do, unless a surrogate pair was split at the seam or a side has no narrow form.
  const bool splitPair = length_ > 0 && wide_[length_ - 1] >= 0xD800 && wide_[length_ - 1] < 0xDC00;
  // An empty side does not stand in the way when its narrow form is absent, since narrow() then
  // reads as "".
  const bool bothNarrow =
      (length_ == 0 || narrow_ != nullptr) && (other.length_ == 0 || other.narrow_ != nullptr);
  if (bothNarrow && !splitPair) {
    std::string joinedNarrow(narrow(), static_cast<size_t>(narrowLength_));
    joinedNarrow.append(other.narrow(), static_cast<size_t>(other.narrowLength_));
    result.setNarrow(joinedNarrow.data(), static_cast<int>(joinedNarrow.size()));
  } else {
    result.deriveNarrow();
  }
  return result;
}

DualString DualString::mid(int start) const {
  // A start at or past the end gives the empty text. A negative start is not checked and must not
  // be passed.
  if (start >= length_) return DualString(u"");
  return DualString(wide() + start, length_ - start);
}

DualString DualString::mid(int start, int count) const {
  if (start >= length_) return DualString(u"");
  // Compared by subtraction, so a very large count cannot overflow. A negative count is handed on
  // and means up to the NUL, as in assignWide.
  if (count > length_ - start) count = length_ - start;
  return DualString(wide() + start, count);
}

// Blanks here are the units up to 0x20, so tabs, line ends and other control characters go too,
// while the ideographic space U+3000 stays. A text of blanks alone becomes empty.
DualString DualString::trimmed() const {
  int begin = 0;
  int end = length_;
  while (begin < end && wide()[begin] <= 0x20) ++begin;
  while (end > begin && wide()[end - 1] <= 0x20) --end;
  return DualString(wide() + begin, end - begin);
}

DualString DualString::toUpperAscii() const {
  DualString copy(wide(), length_);
  copy.makeUpperAscii();
  return copy;
}

DualString DualString::toLowerAscii() const {
  std::u16string text(wide(), static_cast<size_t>(length_));
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
  }
  return DualString(text.c_str(), length_);
}

DualString DualString::regexReplace(const DualString& pattern,
                                    const DualString& replacement) const {
  // Copies the object instead of building from wide(), so a string that has just a narrow form
  // keeps it.
  if (wide_ == nullptr) return DualString(*this);
  // Each UTF-16 unit becomes one wchar_t, so matching runs over the same units whether
  // wchar_t has 16 bits (Windows) or 32 (Linux).
  auto units = [](const DualString& s) { return std::wstring(s.wide(), s.wide() + s.length()); };
  try {
    // A character above U+FFFF is two units here, so "." matches one half of it, and a pattern has
    // to allow for both.
    const std::wregex re(units(pattern), std::regex_constants::ECMAScript);
    const std::wstring out = std::regex_replace(units(*this), re, units(replacement));
    const std::u16string result(out.begin(), out.end());
    return DualString(result.c_str(), static_cast<int>(result.size()));
  } catch (const std::regex_error&) {
    // Reached for a bad pattern and also when the matching itself gives up with a regex_error. The
    // narrow form is derived afresh.
    return DualString(wide(), length_);
  }
}

void DualString::append(const DualString& other) {
  const int wideTotal = length_ + other.length_;
  const int narrowTotal = narrowLength_ + other.narrowLength_;
  // With nothing on either side the string stays as it is, and an absent form stays absent.
  if (wideTotal == 0 && narrowTotal == 0) return;
  // The total must be below the capacity, not equal to it, because the capacity includes the
  // terminator. Both forms must have room, since they are extended together.
  if (wide_ && narrow_ && wideTotal < wideCapacity_ && narrowTotal < narrowCapacity_) {
    // The one unit more brings the terminator along; the narrow copy below does the same.
    std::memcpy(wide_ + length_, other.wide(), sizeof(char16_t) * (other.length_ + 1u));
    std::memcpy(narrow_ + narrowLength_, other.narrow(), other.narrowLength_ + 1u);
    length_ = wideTotal;
    narrowLength_ = narrowTotal;
    return;
  }
  // The text is joined in a buffer of its own, so a string can be appended to itself. assignWide
  // then derives the narrow form from the whole text.
  std::u16string joined(wide(), static_cast<size_t>(length_));
  joined.append(other.wide(), static_cast<size_t>(other.length_));
  assignWide(joined.c_str(), wideTotal);
}

void DualString::appendChar(char16_t unit) {
  const char16_t text[2] = {unit, 0};
  // The two halves of a surrogate pair may come in separate calls: after the second, append
  // derives the narrow form from the joined text, where they stand together.
  append(DualString(text, 1));
}

void DualString::makeUpperAscii() {
  for (int i = 0; i < length_; ++i) {
    // Done on the UTF-16 units because in code page 932 the second byte of a character can equal a
    // letter's code; changing bytes would turn it into another character.
    if (wide_[i] >= u'a' && wide_[i] <= u'z') wide_[i] = static_cast<char16_t>(wide_[i] - 0x20);
  }
  deriveNarrow();
}

void DualString::slashesToBackslashes() {
  for (int i = 0; i < length_; ++i) {
    if (wide_[i] == u'/') wide_[i] = u'\\';
  }
  // The UTF-16 text has changed in place, so the narrow form is out of date until this call.
  deriveNarrow();
}

int DualString::find(const DualString& needle, int from) const {
  const int n = needle.length_;
  // A needle that does not fit after from is not found. An empty needle is found at from itself,
  // as long as from is within the text; from must not be negative.
  if (from + n > length_) return -1;
  for (int i = from; i + n <= length_; ++i) {
    if (std::memcmp(wide() + i, needle.wide(), sizeof(char16_t) * n) == 0) return i;
  }
  return -1;
}

int DualString::findLast(const DualString& needle, int from) const {
  const int n = needle.length_;
  // Runs down from the last place the needle fits, and from is the lowest index it may return. In
  // "C:\Game\a.exe" a backslash is found at 7, not 2. A longer needle starts below 0 and is not
  // found; an empty one gives the length.
  for (int i = length_ - n; i >= from; --i) {
    if (std::memcmp(wide() + i, needle.wide(), sizeof(char16_t) * n) == 0) return i;
  }
  return -1;
}

int DualString::compare(const DualString* other) const {
  // No string and an empty string compare as equal.
  if (other == nullptr) return length_ > 0 ? 1 : 0;
  const int n = length_ < other->length_ ? length_ : other->length_;
  for (int i = 0; i < n; ++i) {
    const char16_t a = wide()[i];
    const char16_t b = other->wide()[i];
    // The order is by units, not code points: a character above U+FFFF starts with a surrogate and
    // so sorts before U+E000 to U+FFFF.
    if (a != b) return a < b ? -1 : 1;
  }
  if (length_ == other->length_) return 0;
  // When one text begins with the other, the shorter comes first: "ab" before "abc".
  return length_ < other->length_ ? -1 : 1;
}

int64_t DualString::toInt64() const {
  if (wide_ == nullptr) return 0;
  int i = 0;
  bool negative = false;
  if (i < length_ && (wide_[i] == u'+' || wide_[i] == u'-')) negative = wide_[i++] == u'-';
  int digit;
  // Leading blanks are not skipped, so " 12" gives 0, as does a sign without a digit.
  if (i >= length_ || !isDigitOfBase(wide_[i], 10, digit)) return 0;
  int base = 10;
  // The prefix may follow a sign: "-0x10" gives -16. Decimal is assumed otherwise, and the number
  // ends at the first unit that is no digit of its base.
  if (length_ > 2 && i + 1 < length_ && wide_[i] == u'0' &&
      (wide_[i + 1] == u'x' || wide_[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  uint64_t value = 0;  // unsigned, so overflow wraps as the contract says
  while (i < length_ && isDigitOfBase(wide_[i], base, digit)) {
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    ++i;
  }
  // Negated while unsigned, so the smallest value, whose positive counterpart int64_t cannot hold,
  // comes out right.
  return static_cast<int64_t>(negative ? 0 - value : value);
}

// Quotes are removed and may open inside a word: a"b c"d gives the single word ab cd. A backslash
// is an ordinary character and does not escape a quote.
int DualString::splitCommandLine(PtrList<DualString>& out) const {
  std::u16string token;
  bool inToken = false;
  bool inQuote = false;
  auto emit = [&] {
    out.append(new DualString(token.c_str(), static_cast<int>(token.size())));
    token.clear();
  };
  for (int i = 0; i < length_; ++i) {
    const char16_t c = wide_[i];
    const bool blank = c == u' ' || c == u'\t';
    if (!inToken) {
      if (blank) continue;
      inToken = true;
    }
    if (c == u'"') {
      inQuote = !inQuote;
    } else if (inQuote || !blank) {
      token.push_back(c);
    } else {
      emit();
      inToken = inQuote = false;
    }
  }
  // Delivers the last word, which has no blank after it, even when its quote was not closed.
  if (!token.empty()) emit();
  return out.count();
}

// Pieces between adjacent separators are kept, but nothing is added after a final one: "a,,b," by
// "," gives "a", "" and "b", so 3.
int DualString::split(PtrList<DualString>& out, const DualString& separator) const {
  const int n = length_;
  const int s = separator.length_;
  if (s < 1) return 0;  // an empty separator splits nothing
  int pieces = 0;
  int pieceStart = 0;
  int d = 0;
  while (d + s <= n) {
    if (std::memcmp(wide() + d, separator.wide(), sizeof(char16_t) * s) == 0) {
      out.append(new DualString(wide() + pieceStart, d - pieceStart));
      ++pieces;
      // Jumps past the whole separator, so matches do not overlap: "aaa" by "aa" gives "" and "a".
      d += s;
      pieceStart = d;
    } else {
      ++d;
    }
  }
  if (pieceStart < n) {
    out.append(new DualString(wide() + pieceStart, n - pieceStart));
    ++pieces;
  }
  return pieces;
}

std::string DualString::toUtf8() const {
  std::string out;
  for (int i = 0; i < length_; ++i) {
    uint32_t c = wide_[i];
    // D842 DFB7 is joined to U+20BB7 and written as F0 A0 AE B7. A lone half falls through to the
    // three-byte form, which assignUtf8 reports as malformed.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < length_ && wide_[i + 1] >= 0xDC00 &&
        wide_[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide_[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Prints from the UTF-16 form, so the output does not depend on the locale or on a narrow form
// being there.
void PrintTo(const DualString& s, std::ostream* os) { *os << '"' << s.toUtf8() << '"'; }
