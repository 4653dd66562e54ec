#include <clocale>
#include <cstdlib>

#include <gtest/gtest.h>

// The test programs set their locale as the pack's programs do. Under Wine with a Japanese
// locale that is code page 932; on Linux the texts need a UTF-8 locale, which an unset LANG
// (as in CI) would not give.
int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
#ifndef _WIN32
  if (MB_CUR_MAX == 1) std::setlocale(LC_ALL, "C.UTF-8");
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
