// The unattended switches of both programs as one table: good, unknown, malformed, repeated.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run_switches.h"

namespace {

struct SwitchCase {
  const char* line;  // the words after the program's own first argument
  SwitchSet set;
  bool good;
  // When good: silent, dir, titles ("all" or ids joined by ","), per-user, log.
  bool silent = false;
  const char* dir = "";
  const char* titles = "all";
  bool perUser = false;
  const char* log = "";
  bool verify = false;
  bool repair = false;
};

constexpr SwitchSet kIn = SwitchSet::kInstaller;
constexpr SwitchSet kUn = SwitchSet::kUninstaller;

TEST(RunSwitches, Table) {
  const SwitchCase cases[] = {
      {"", kIn, true},
      {"/silent", kIn, true, true},
      {"/SILENT /Dir=D:\\Games", kIn, true, true, "D:\\Games"},
      {"/silent \"/dir=C:\\My Games\\Pack\"", kIn, true, true, "C:\\My Games\\Pack"},
      {"/silent /titles=all", kIn, true, true},
      {"/silent /titles=ALL", kUn, true, true},
      {"/silent /titles=Rapto_Hoshioka,rapto_soukyu", kIn, true, true, "",
       "rapto_hoshioka,rapto_soukyu"},
      {"/silent /peruser /titles=a", kUn, true, true, "", "a", true},
      {"/log=C:\\x.log", kIn, true, false, "", "all", false, "C:\\x.log"},  // log without /silent
      {"/log=C:\\x.log", kUn, true, false, "", "all", false, "C:\\x.log"},
      {"/silent /log=x.log /dir=D:\\G", kIn, true, true, "D:\\G", "all", false, "x.log"},
      // The check: titles and a log, no window, no folder to choose.
      {"/verify", kIn, true, false, "", "all", false, "", true},
      {"/Verify /titles=rapto_garasu /log=v.log", kIn, true, false, "", "rapto_garasu", false,
       "v.log", true},
      {"/verify /silent", kIn, true, true, "", "all", false, "", true},
      {"/verify", kUn, false},
      {"/verify /dir=D:\\G", kIn, false},
      {"/silent /verify /dir=D:\\G", kIn, false},
      {"/verify=1", kIn, false},
      {"/verify /verify", kIn, false},
      // The repair: with or without a window, titles and a log, in the recorded folders.
      {"/repair", kIn, true, false, "", "all", false, "", false, true},
      {"/repair /silent /titles=rapto_garasu /log=r.log", kIn, true, true, "", "rapto_garasu",
       false, "r.log", false, true},
      {"/REPAIR /titles=rapto_garasu", kIn, true, false, "", "rapto_garasu", false, "", false,
       true},
      {"/repair", kUn, false},
      {"/repair /silent /dir=D:\\G", kIn, false},
      {"/repair /verify", kIn, false},
      {"/repair=1", kIn, false},
      {"/repair /repair", kIn, false},
      // Unknown.
      {"/quiet", kIn, false},
      {"/silent /bogus=1", kIn, false},
      {"/silent stray", kIn, false},
      {"/silent /dir=D:\\G", kUn, false},  // the uninstaller has no folder to choose
      {"/silent /peruser", kIn, false},    // nor has the installer per-user data
      {"-silent", kIn, false},
      // Malformed.
      {"/silent=yes", kIn, false},
      {"/silent /dir", kIn, false},
      {"/silent /dir=", kIn, false},
      {"/silent /dir=   ", kIn, false},
      {"/silent /titles=", kIn, false},
      {"/silent /titles=a,", kIn, false},
      {"/silent /titles=,a", kIn, false},
      {"/silent /titles=a,,b", kIn, false},
      {"/silent /log=", kIn, false},
      {"/silent /peruser=1", kUn, false},
      {"/dir=D:\\G", kIn, false},  // choosing needs /silent: the window asks itself
      {"/titles=all", kUn, false},
      {"/peruser", kUn, false},
      // Repeated.
      {"/silent /silent", kIn, false},
      {"/silent /dir=D:\\A /dir=D:\\B", kIn, false},
      {"/silent /titles=a /titles=b", kUn, false},
      {"/silent /log=a /log=a", kIn, false},
      {"/silent /peruser /PerUser", kUn, false},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(std::string(c.line) + (c.set == kIn ? " (installer)" : " (uninstaller)"));
    // The program's own first argument stands before the switches.
    PtrList<DualString> words;
    (DualString(u"first ") + DualString::fromUtf8(c.line)).splitCommandLine(words);
    RunSwitches switches;
    DualString problem;
    const bool good = parseRunSwitches(words, 1, c.set, &switches, &problem);
    EXPECT_EQ(good, c.good);
    if (!good) {
      EXPECT_FALSE(problem.isEmpty());
      continue;
    }
    EXPECT_EQ(switches.silent, c.silent);
    EXPECT_EQ(switches.dir.toUtf8(), c.dir);
    std::string titles = switches.allTitles ? "all" : "";
    for (const DualString& id : switches.titles) {
      titles += (titles.empty() ? "" : ",") + id.toUtf8();
    }
    EXPECT_EQ(titles, c.titles);
    EXPECT_EQ(switches.perUser, c.perUser);
    EXPECT_EQ(switches.logPath.toUtf8(), c.log);
    EXPECT_EQ(switches.verify, c.verify);
    EXPECT_EQ(switches.repair, c.repair);
  }
}

}  // namespace
