#pragma once

#include <initializer_list>

#include "core/dual_string.h"

// A format of texts.h filled in: each "%s" or "%d" takes the next value, already as text;
// at most `limit` characters come out, as the fixed buffers of the dialogs hold.
inline DualString formatText(const char16_t* format, std::initializer_list<DualString> values,
                             int limit = 1024) {
  DualString out(u"");
  auto next = values.begin();
  for (const char16_t* c = format; *c != 0; ++c) {
    if (c[0] == u'%' && (c[1] == u's' || c[1] == u'd') && next != values.end()) {
      out.append(*next++);
      ++c;
    } else {
      out.appendChar(*c);
    }
  }
  return out.length() > limit ? out.left(limit) : out;
}
