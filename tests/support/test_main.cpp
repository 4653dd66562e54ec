#include <clocale>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/shipped_programs.h"

// The test programs set their locale as the pack's programs do. Under Wine with a Japanese
// locale that is code page 932; on Linux the texts need a UTF-8 locale, which an unset LANG
// (as in CI) would not give. PACK_TEST_LOCALE names another locale (one whose code page cannot
// hold Japanese, say): the tests that must pass in any code page run there too.
int main(int argc, char** argv) {
  if (const char* wanted = std::getenv("PACK_TEST_LOCALE"); wanted != nullptr && *wanted != 0) {
    if (std::setlocale(LC_ALL, wanted) == nullptr) {
      std::fprintf(stderr, "the locale %s is missing (./x makes it)\n", wanted);
      return 2;
    }
  } else {
    std::setlocale(LC_ALL, "");
#ifndef _WIN32
    if (MB_CUR_MAX == 1) std::setlocale(LC_ALL, "C.UTF-8");
#endif
  }
  approveStandInPrograms();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
