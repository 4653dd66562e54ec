/*
 * Fills the three placeholders of an HTML template with the title count, the table rows and the
 * total size from the catalogue, and converts UTF-8 text to code page 932. The page is built
 * wholly in UTF-8; readmeHtmlUtf8 doesn't call the conversion itself.
 */
#include "edition/readme_document.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

#include "core/title_catalogue.h"
#include "core/data_volumes.h"

extern const char* const kReadmeTemplate;

namespace {

// Working byte by byte is enough for UTF-8, since the bytes of multi-byte characters are never
// equal to these ASCII marks.
std::string escapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string groupedMegabytes(uint64_t bytes) {
  // Rounds up to whole units of 1,048,576 bytes: 1 byte gives 1MB, 1,572,864 bytes give 2MB, and 0
  // stays 0MB.
  std::string digits = std::to_string((bytes + (1 << 20) - 1) >> 20);
  // Goes from right to left so that earlier commas don't shift later positions: 1234567 becomes
  // 1234,567 and then 1,234,567.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), ",");
  }
  return digits + "MB";
}

void replaceAll(std::string* text, const std::string& placeholder, const std::string& value) {
  // Each search starts again at the beginning, so value must not contain the placeholder, or the
  // loop would not end.
  for (size_t at; (at = text->find(placeholder)) != std::string::npos;) {
    text->replace(at, placeholder.size(), value);
  }
}

}  // namespace

std::string readmeHtmlUtf8() {
  std::string rows;
  uint64_t total = 0;
  const PtrList<AppInfo>& titles = titleCatalogue();
  for (const AppInfo* title : titles) {
    const DataVolume* volume = dataVolumeOf(*title);
    rows += "<tr><td>" + escapeHtml(title->displayName().toUtf8()) + "</td><td class=\"size\">" +
            groupedMegabytes(title->installSize()) + "</td><td>" +
            (volume ? std::string("データ(") + volume->name + ")" : std::string()) + "</td></tr>\n";
    total += title->installSize();
  }
  char totalText[32];
  std::snprintf(totalText, sizeof totalText, "約 %.1fGB",
                static_cast<double>(total) / (1024.0 * 1024.0 * 1024.0));
  std::string page = kReadmeTemplate;
  replaceAll(&page, "{{TITLE_COUNT}}", std::to_string(titles.count()));
  replaceAll(&page, "{{TITLE_ROWS}}", rows);
  replaceAll(&page, "{{TOTAL_SIZE}}", totalText);
  return page;
}

bool toCodePage932(const std::string& utf8, std::string* out) {
  out->clear();
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string input = utf8;
  char* in = input.empty() ? nullptr : &input[0];
  size_t inLeft = input.size();
  bool ok = true;
  while (inLeft > 0) {
    char buffer[4096];
    char* o = buffer;
    size_t outLeft = sizeof buffer;
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    out->append(buffer, static_cast<size_t>(o - buffer));
    // E2BIG only means that the buffer is full: its bytes are already appended, and the next round
    // continues with it emptied. Other errors, such as a character without a form in the code
    // page, end the conversion, and the partial output is dropped below.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  iconv_close(cd);
  if (!ok) out->clear();
  return ok;
}
