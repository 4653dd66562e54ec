#pragma once

#include <string>

// The edition's read-me, "readme.htm": a Japanese HTML page whose title list and sizes come
// from the catalogue. Its meta tag declares Shift_JIS, and it is written in code page 932, the
// code page of the product (what browsers decode for that label).

// The page as UTF-8.
std::string readmeHtmlUtf8();

// UTF-8 text converted to code page 932; false when a character has no form there.
bool toCodePage932(const std::string& utf8, std::string* out);
