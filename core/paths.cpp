#include "core/paths.h"

DualString normalizePath(const DualString& path) {
  DualString cleaned(path.wide(), path.length());
  cleaned.slashesToBackslashes();
  if (cleaned.length() > 0) {
    DualString prefix(u"");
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
