/*
 * Keeps a comma-separated list of record ids in one machine-wide registry value; each change reads
 * the whole list and writes it back, so two changes must not overlap.
 */
#include "core/installed_packages.h"

#include "core/registry_values.h"

namespace installed_packages {

const char16_t kKey[] = u"Software\\Hoshikage\\hkset";
const char16_t kValue[] = u"installed_package_list";

namespace {

constexpr platform::RegistryRoot kRoot = platform::RegistryRoot::LocalMachine;

DualString readList() { return regReadString(kRoot, kKey, kValue); }

}  // namespace

bool contains(const DualString& recordId) {
  PtrList<DualString> entries;
  readList().split(entries, DualString(u","));
  for (const DualString* entry : entries) {
    if (*entry == recordId) return true;
  }
  return false;
}

bool add(const DualString& recordId) {
  // An id already listed is a success and is not added twice. An id must hold no comma, or it
  // would be split into two entries.
  if (contains(recordId)) return true;
  DualString list = readList();
  if (!list.isEmpty()) list.append(DualString(u","));
  list.append(recordId);
  return regWriteString(kRoot, kKey, kValue, list);
}

bool remove(const DualString& recordId) {
  const DualString old = readList();
  PtrList<DualString> entries;
  old.split(entries, DualString(u","));
  DualString kept(u"");
  for (const DualString* entry : entries) {
    // Drops each match: "A,B,A" without "A" becomes "B".
    if (*entry == recordId) continue;
    if (!kept.isEmpty()) kept.append(DualString(u","));
    kept.append(*entry);
  }
  // An unchanged list needs no write; one that has become empty has its value deleted.
  if (kept == old) return true;
  return kept.isEmpty() ? regDeleteValue(kRoot, kKey, kValue)
                        : regWriteString(kRoot, kKey, kValue, kept);
}

}  // namespace installed_packages
