#pragma once

#include <functional>
#include <memory>

#include "platform/named_mutexes.h"

// The start-up rule all three programs follow, over named mutexes:
//  1. this program's own mutex exists: a second start; end at once with exit code 0, silently;
//  2. a related program's mutex exists (probed in order): show the program's "related program
//     is running" message dialog, then end with exit code 0;
//  3. otherwise create this program's mutex and own it for the rest of the process.
struct ProgramExclusion {
  const char16_t* ownMutex;
  const char16_t* const* relatedMutexes;  // probe order, null-terminated
  int busyMessageDialog;                  // template of the "related program" message
};

extern const char16_t kPlacerMutex[];
extern const char16_t kRemoverMutex[];
extern const char16_t kSetupMutex[];

extern const ProgramExclusion kPlacerExclusion;   // probes the uninstaller; dialog 190
extern const ProgramExclusion kRemoverExclusion;  // probes the installer; dialog 171
extern const ProgramExclusion kSetupExclusion;    // probes installer, uninstaller; dialog 170

// Applies the rule. Returns the owned mutex (null when it could not be created: the program
// then runs without it); does not return when the program must not run.
std::unique_ptr<platform::HeldMutex> enterProgramExclusion(
    const ProgramExclusion& rule, const std::function<int(int templateId)>& showMessageDialog);
