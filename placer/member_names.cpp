#include "placer/member_names.h"

#include <string>

namespace {

char16_t upper(char16_t c) { return (c >= u'a' && c <= u'z') ? c - u'a' + u'A' : c; }

// CON, PRN, AUX, NUL, COM1-9, LPT1-9: Windows opens the device whatever the extension, and
// ignores blanks before it.
bool isDeviceName(const std::u16string& component) {
  std::u16string base = component.substr(0, component.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.pop_back();
  for (char16_t& c : base) c = upper(c);
  if (base == u"CON" || base == u"PRN" || base == u"AUX" || base == u"NUL") return true;
  return base.size() == 4 && (base.compare(0, 3, u"COM") == 0 || base.compare(0, 3, u"LPT") == 0) &&
         base[3] >= u'1' && base[3] <= u'9';
}

bool isSafeComponent(const std::u16string& component) {
  if (component.empty()) return true;  // a doubled backslash: Windows reads it as one
  const char16_t last = component.back();
  // Covers "." and ".." too: both end in a dot.
  if (last == u'.' || last == u' ') return false;
  return !isDeviceName(component);
}

}  // namespace

bool isSafeMemberName(const DualString& name) {
  std::u16string text(name.wide(), static_cast<size_t>(name.length()));
  if (text.empty()) return false;
  if (text[0] == u'\\') return false;  // the root of a drive, or a UNC name; C: is a ":"
  for (char16_t c : text) {
    if (c < 0x20 || c == u':' || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' ||
        c == u'*') {
      return false;
    }
  }
  if (text.back() == u'\\') text.pop_back();  // a directory member
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(u'\\', start);
    if (!isSafeComponent(text.substr(start, end == std::u16string::npos ? end : end - start))) {
      return false;
    }
    if (end == std::u16string::npos) return true;
    start = end + 1;
  }
}

bool isPlaceableMember(const exlib::ZipFile::Entry& entry) {
  return entry.nameWellFormed && isSafeMemberName(entry.name.regexReplace(u"/", u"\\"));
}

bool fitsPathLimits(const DualString& path, bool isFolder) {
  constexpr int kLongestFile = 259;
  constexpr int kLongestFolder = 247;
  if (isFolder) return path.length() <= kLongestFolder;
  return path.length() <= kLongestFile && path.findLast(u"\\") <= kLongestFolder;
}
