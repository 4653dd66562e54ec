#pragma once

#include <string>
#include <vector>

#include "core/program_proof.h"

// The stand-in programs the tests write into sources: "the uninstaller" as remover.exe,
// "the installer" as placer.exe and "the launcher" as setup.exe are what the release shipped,
// as the build's digests approve the real programs.
inline constexpr const char* kShippedRemover = "the uninstaller";
inline constexpr const char* kShippedPlacer = "the installer";
inline constexpr const char* kShippedLauncher = "the launcher";

inline platform::Sha256Digest digestOfText(const std::string& text) {
  return *program_proof::digestOf(std::vector<uint8_t>(text.begin(), text.end()));
}

// Approves the stand-ins' digests in place of the ones a built program carries.
inline void approveStandInPrograms() {
  program_proof::approveForTests(program_proof::Program::kRemover, digestOfText(kShippedRemover));
  program_proof::approveForTests(program_proof::Program::kPlacer, digestOfText(kShippedPlacer));
  program_proof::approveForTests(program_proof::Program::kSetup, digestOfText(kShippedLauncher));
}
