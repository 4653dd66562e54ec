#pragma once

#include "core/dual_string.h"

// The pack's own record of the titles it installed: the record ids, joined by "," in the order
// they were registered, in REG_SZ "installed_package_list" below HKLM\Software\Hoshikage\hkset.
// An empty list is not stored: removing the last id deletes the value (and the key with it
// when nothing else is left there).
namespace installed_packages {

extern const char16_t kKey[];
extern const char16_t kValue[];

// Whether the id is one of the list's entries (exact, case-sensitive).
bool contains(const DualString& recordId);

// Appends the id unless the list already holds it. False when the list could not be written.
bool add(const DualString& recordId);

// Removes every entry equal to the id. False when the new list could not be stored.
bool remove(const DualString& recordId);

}  // namespace installed_packages
