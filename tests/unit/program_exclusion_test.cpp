/*
 * Calls enterProgramExclusion with the rules of the placer, the remover and setup on the host
 * platform's mutexes, and records how each start went. A start that may go on returns a handle to
 * its own mutex, or null when the mutex cannot be created; one that may not throws ProcessExit, in
 * some cases after asking for a message dialog through the callback. The table test builds a new
 * host for each row, while the other tests share host_ and held_, so a start meets what an earlier
 * one left behind.
 */
#include "core/program_exclusion.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/host/host_platform.h"

namespace {

using platform::host::ProcessExit;

struct Outcome {
  std::optional<int> exitCode;    // set when the program ended
  std::vector<int> dialogsShown;  // message dialogs, in order
  bool ownsMutex = false;
};

class ProgramExclusionTest : public testing::Test {
 protected:
  Outcome start(const ProgramExclusion& rule) {
    Outcome outcome;
    try {
      // When the call throws, this assignment does not happen, so held_ keeps the mutex of an
      // earlier start.
      held_ = enterProgramExclusion(rule, [&](int templateId) {
        outcome.dialogsShown.push_back(templateId);
        return 1;
      });
      outcome.ownsMutex = host_.mutexes.isHeld(rule.ownMutex) && held_ != nullptr;
    } catch (const ProcessExit& exit) {
      outcome.exitCode = exit.code;
    }
    return outcome;
  }

  platform::host::HostPlatform host_;
  // Declared after host_, so it is destroyed first and gives up the mutex while the host still
  // exists.
  std::unique_ptr<platform::HeldMutex> held_;
};

TEST_F(ProgramExclusionTest, EachProgramAgainstEachRunningProgram) {
  struct Case {
    const char* name;
    const ProgramExclusion& rule;
    std::vector<const char16_t*> running;
    std::optional<int> exitCode;
    std::vector<int> dialogs;
  };
  // A second copy of a program ends without a dialog, and that check wins: a placer that finds
  // both the placer's and the remover's mutex exits with 0 silently, where the remover's alone
  // brings up 190. The rules are not symmetric: a running setup stops neither placer nor remover,
  // but either of them stops setup, with 170 shown once even if both run.
  const Case cases[] = {
      {"placer alone", kPlacerExclusion, {}, std::nullopt, {}},
      {"second placer", kPlacerExclusion, {kPlacerMutex}, 0, {}},
      {"placer beside remover", kPlacerExclusion, {kRemoverMutex}, 0, {190}},
      {"placer beside setup", kPlacerExclusion, {kSetupMutex}, std::nullopt, {}},
      {"second placer beside remover", kPlacerExclusion, {kPlacerMutex, kRemoverMutex}, 0, {}},
      {"remover alone", kRemoverExclusion, {}, std::nullopt, {}},
      {"second remover", kRemoverExclusion, {kRemoverMutex}, 0, {}},
      {"remover beside placer", kRemoverExclusion, {kPlacerMutex}, 0, {171}},
      {"remover beside setup", kRemoverExclusion, {kSetupMutex}, std::nullopt, {}},
      {"setup alone", kSetupExclusion, {}, std::nullopt, {}},
      {"second setup", kSetupExclusion, {kSetupMutex}, 0, {}},
      {"setup beside placer", kSetupExclusion, {kPlacerMutex}, 0, {170}},
      {"setup beside remover", kSetupExclusion, {kRemoverMutex}, 0, {170}},
      {"setup beside both", kSetupExclusion, {kPlacerMutex, kRemoverMutex}, 0, {170}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::host::HostPlatform host;
    for (const char16_t* name : c.running) host.mutexes.holdElsewhere(name);
    Outcome outcome;
    try {
      auto held = enterProgramExclusion(c.rule, [&](int templateId) {
        outcome.dialogsShown.push_back(templateId);
        return 1;
      });
      outcome.ownsMutex = held != nullptr && host.mutexes.isHeld(c.rule.ownMutex);
    } catch (const ProcessExit& exit) {
      outcome.exitCode = exit.code;
    }
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.dialogsShown, c.dialogs);
    EXPECT_EQ(outcome.ownsMutex, !c.exitCode.has_value());
  }
}

TEST_F(ProgramExclusionTest, HeldMutexKeepsSecondStartsOutUntilReleased) {
  EXPECT_TRUE(start(kPlacerExclusion).ownsMutex);
  EXPECT_EQ(start(kPlacerExclusion).exitCode, 0);
  // The refused start above left held_ alone, so the placer's mutex is still there for setup to
  // find.
  EXPECT_EQ(start(kSetupExclusion).dialogsShown, std::vector<int>{170});
  held_.reset();  // the installer ends
  EXPECT_FALSE(host_.mutexes.isHeld(kPlacerMutex));
  EXPECT_TRUE(start(kPlacerExclusion).ownsMutex);
}

TEST_F(ProgramExclusionTest, RunsWithoutMutexWhenItCannotBeCreated) {
  host_.mutexes.failCreation(true);
  const Outcome outcome = start(kPlacerExclusion);
  EXPECT_FALSE(outcome.exitCode.has_value());
  // No exit code together with a null handle means the program goes on unguarded, so callers must
  // accept null.
  EXPECT_EQ(held_, nullptr);
}

}  // namespace
