/*
 * Carries the machine's record of each per-account title over to the current account's hive.
 * bringUpToDate walks the catalogue and picks the action by the record's state: copyIn for an
 * installed title, takeOut for a removed one, and a log line or nothing otherwise. Both helpers
 * answer with a bool that decides whether the title counts as changed.
 */
#include "core/account_copy.h"

#include <optional>
#include <vector>

#include "core/registry_values.h"
#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "platform/services.h"

namespace account_copy {

namespace {

using platform::RegistryRoot;
using State = AppBase::MachineRecord::State;

// The folder the record's program lies in.
DualString folderOf(const DualString& program) {
  // For "C:\Game\a.exe" the last backslash is at 7, which gives "C:\Game". Without a backslash the
  // folder is empty.
  const int backslash = program.findLast(u"\\");
  return backslash > 0 ? program.left(backslash) : DualString(u"");
}

// Gives the account the record's settings; on a failed write puts back what it changed.
bool copyIn(const AppBase& title, const std::vector<RegistryValue>& values, RunLog& log) {
  const DualString key = title.registryKey();
  struct Before {
    DualString name;
    std::optional<RegistryValue> value;  // none: it was not there
  };
  std::vector<Before> changed;
  for (const RegistryValue& value : values) {
    DualString found;
    // Equal values are skipped, so a second run over an account already in line writes nothing and
    // returns false.
    if (regCompareValue(RegistryRoot::CurrentUser, key, value, &found) == ValueMatch::kSame) {
      continue;
    }
    RegistryValue old;
    const bool had = regReadValue(RegistryRoot::CurrentUser, key, value.name, &old);
    // Noted before the write, so the undo below also covers the value whose own write failed.
    changed.push_back({value.name, had ? std::optional<RegistryValue>(old) : std::nullopt});
    if (regWriteValue(RegistryRoot::CurrentUser, key, value)) continue;
    log.line(title.shortName(), "account copy", key + u"\\" + value.name,
             u"cannot be written; the account's settings are left as they were");
    for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
      if (it->value) {
        regWriteValue(RegistryRoot::CurrentUser, key, *it->value);
      } else {
        // A value that was absent before is deleted again; there is no old content to write back.
        regDeleteValue(RegistryRoot::CurrentUser, key, it->name);
      }
    }
    return false;
  }
  if (!changed.empty()) log.line(title.shortName(), "account copy", key, u"settings written");
  return !changed.empty();
}

// Takes the pack's settings of a removed title out of the account's copy, when they are the
// pack's: they name the program the removed install recorded.
bool takeOut(const AppBase& title, const std::vector<RegistryValue>& values, RunLog& log) {
  if (!title.isRegistered() || title.programPath() != title.machineProgramPath()) return false;
  const DualString key = title.registryKey();
  // Deletion goes by name, so a listed value goes even when the account holds other data in it.
  for (const RegistryValue& value : values) {
    regDeleteValue(RegistryRoot::CurrentUser, key, value.name);
  }
  log.line(title.shortName(), "account copy", key, u"settings of the removed title deleted");
  return true;
}

}  // namespace

int bringUpToDate(RunLog& log) {
  if (platform::shell().isSystemAccount()) return 0;
  int changed = 0;
  for (const AppInfo* info : titleCatalogue()) {
    const auto* title = dynamic_cast<const AppBase*>(info);
    if (title == nullptr || !title->settingsPerAccount()) continue;
    const AppBase::MachineRecord record = title->machineRecord();
    switch (record.state) {
      case State::kNone:
        break;
      case State::kDamaged:
        log.line(title->shortName(), "account copy", title->machineRecordKey(),
                 u"the machine's record is damaged; nothing changed");
        break;
      case State::kInstalled: {
        const DualString folder = folderOf(title->machineProgramPath());
        if (!platform::files().isDirectory(folder)) {
          log.line(title->shortName(), "account copy", folder,
                   u"the title's folder is gone; nothing changed");
          break;
        }
        // False covers both nothing to write and a write taken back, so neither is counted.
        if (copyIn(*title, record.values, log)) ++changed;
        break;
      }
      case State::kRemoved:
        if (takeOut(*title, record.values, log)) ++changed;
        break;
    }
  }
  return changed;
}

}  // namespace account_copy
