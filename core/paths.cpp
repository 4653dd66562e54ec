/*
 * Cleans, joins and tests path text without touching the file system; pathJoin leaves doubled
 * separators to normalizePath, while the two tests take the text as it stands.
 */
#include "core/paths.h"

DualString normalizePath(const DualString& path) {
  DualString cleaned(path.wide(), path.length());
  cleaned.slashesToBackslashes();
  if (cleaned.length() > 0) {
    DualString prefix(u"");
    // The first backslash is held back while runs shrink, then put in front again: \\srv\\a is
    // reduced as \srv\\a to \srv\a and ends as \\srv\a.
    if (cleaned.wide()[0] == u'\\') {
      prefix = DualString(u"\\");
      cleaned = cleaned.mid(1);
    }
    cleaned = prefix + cleaned.regexReplace(u"\\\\+", u"\\");
    const int n = cleaned.length();
    if (n > 0 && cleaned.wide()[n - 1] == u'\\' && (n == 1 || cleaned.wide()[n - 2] != u':')) {
      cleaned = cleaned.left(n - 1);
    }
  }
  return cleaned;
}

DualString pathJoin(const DualString& a, const DualString& b) {
  return normalizePath(a + DualString(u"\\") + b);
}

bool isCleanFullPath(const DualString& path) {
  const int n = path.length();
  const char16_t* text = path.wide();
  if (n < 4 || text[1] != u':' || text[2] != u'\\') return false;
  const char16_t drive = static_cast<char16_t>(text[0] | 0x20);
  if (drive < u'a' || drive > u'z') return false;
  int partStart = 3;
  for (int i = 3; i <= n; ++i) {
    const char16_t c = i < n ? text[i] : u'\\';
    if (c == u'\\') {
      const int length = i - partStart;
      if (length == 0) return false;
      const char16_t last = text[i - 1];
      if (last == u'.' || last == u' ') return false;  // also "." and ".."
      partStart = i + 1;
      continue;
    }
    if (c < 0x20 || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
        c == u'>' || c == u'|') {
      return false;
    }
  }
  return true;
}

bool isPathBelow(const DualString& path, const DualString& folder) {
  const int n = folder.length();
  // The backslash required at n keeps C:\abc from counting as below C:\a.
  return n > 0 && path.length() > n + 1 && path.wide()[n] == u'\\' &&
         path.left(n).toUpperAscii() == folder.toUpperAscii();
}
