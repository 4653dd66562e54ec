/*
 * Keeps a program from starting beside itself or a program its rule lists, by probing mutex names
 * before creating its own.
 */
#include "core/program_exclusion.h"

#include "platform/services.h"

const char16_t kPlacerMutex[] = u"hkset.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.placer";
const char16_t kRemoverMutex[] = u"hkset.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.remover";
const char16_t kSetupMutex[] = u"hkset.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.setup";

namespace {
// The placer and the remover look for each other but not for kSetupMutex, so a running setup does
// not stop them, while either of them stops setup.
const char16_t* const kPlacerRelated[] = {kRemoverMutex, nullptr};
const char16_t* const kRemoverRelated[] = {kPlacerMutex, nullptr};
const char16_t* const kSetupRelated[] = {kPlacerMutex, kRemoverMutex, nullptr};
}  // namespace

const ProgramExclusion kPlacerExclusion{kPlacerMutex, kPlacerRelated, 190};
const ProgramExclusion kRemoverExclusion{kRemoverMutex, kRemoverRelated, 171};
const ProgramExclusion kSetupExclusion{kSetupMutex, kSetupRelated, 170};

std::unique_ptr<platform::HeldMutex> enterProgramExclusion(
    const ProgramExclusion& rule, const std::function<int(int templateId)>& showMessageDialog) {
  platform::NamedMutexes& mutexes = platform::mutexes();
  // The own name is probed first, so a second start stays silent even while a related program
  // runs.
  if (mutexes.exists(rule.ownMutex)) platform::process().exit(0);
  for (const char16_t* const* related = rule.relatedMutexes; *related != nullptr; ++related) {
    if (mutexes.exists(*related)) {
      showMessageDialog(rule.busyMessageDialog);
      platform::process().exit(0);
    }
  }
  return mutexes.createAndOwn(rule.ownMutex);
}
