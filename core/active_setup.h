#pragma once

#include "core/dual_string.h"

// The pack's component in Windows' Active Setup, below HKLM (the 32-bit view, as the shipped
// programs see it). At each sign-in Windows compares the component's `Version` with the one it
// recorded in the account's own hive when it last ran the component there; when the machine's
// is newer it runs `StubPath` as that account, without administrator rights, and records the
// version. The stub is the launcher's copy in the pack's folder with "/account": the per-user
// step (core/account_copy.h). Every change of the titles' machine record gets a new version,
// so every account catches up at its next sign-in.
namespace active_setup {

extern const char16_t kComponentKey[];  // below HKLM
// The launcher's copy in the pack's own folder; empty when the system cannot tell that folder.
DualString stubProgram();

// Writes the component (name, StubPath, IsInstalled) with a version newer than the one it had.
// False when it cannot be written.
bool announceChange();

// The version text ("1,0,0,N") as numbers; false when it is none.
bool parseVersion(const DualString& text, uint32_t parts[4]);

}  // namespace active_setup
