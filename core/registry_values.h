#pragma once

#include <cstdint>
#include <memory>

#include "core/dual_string.h"
#include "platform/registry.h"

// The pack's registry access: each function opens what it needs, does one thing and closes
// what it opened (except regCreateKey, whose key the caller keeps). Failures of any kind come
// back as false or an empty text; callers cannot tell a missing key from a missing value.

// True when the key opens for reading and holds a REG_SZ or REG_EXPAND_SZ value of that name.
bool regHasString(platform::RegistryRoot root, const DualString& key, const DualString& name);

// The text of a REG_SZ or REG_EXPAND_SZ value (as stored, not expanded); else empty.
DualString regReadString(platform::RegistryRoot root, const DualString& key,
                         const DualString& name);

// Opens the key for all access, creating it and missing levels above it (trailing backslashes
// of the path are ignored). Null whenever the named key itself cannot be had.
std::unique_ptr<platform::RegistryKey> regCreateKey(platform::RegistryRoot root,
                                                    const DualString& key);

// Sets a REG_DWORD value, creating the key; true when the value was set.
bool regWriteDword(platform::RegistryRoot root, const DualString& key, const DualString& name,
                   uint32_t value);

// Sets a REG_SZ value (the UTF-16 text and its NUL), creating the key; true when set.
bool regWriteString(platform::RegistryRoot root, const DualString& key, const DualString& name,
                    const DualString& text);

// Sets a REG_SZ value in a key the caller has open.
bool regSetString(platform::RegistryKey& key, const DualString& name, const DualString& text);

// One value as the pack means to store it: a REG_SZ text or a REG_DWORD number. The writers
// of a title's settings and of its uninstall entry list their values so, and the check of an
// installed title compares the registry with the same lists.
struct RegistryValue {
  DualString name;
  bool isNumber = false;  // REG_DWORD; else REG_SZ
  uint32_t number = 0;    // when isNumber
  DualString text;        // when not
  // False when the content depends on when or from where the title was installed (a date,
  // the source folder): a check then holds the value to its presence and type only.
  bool exact = true;
};

// Reads a REG_SZ (or REG_EXPAND_SZ) or REG_DWORD value into `value` (its name set to `name`,
// exact; may be null to ask only whether it is there); false when it is missing or of
// another type.
bool regReadValue(platform::RegistryRoot root, const DualString& key, const DualString& name,
                  RegistryValue* value);

// Sets the value, creating the key; true when it was set.
bool regWriteValue(platform::RegistryRoot root, const DualString& key, const RegistryValue& value);
// Sets the value in a key the caller has open.
bool regSetValue(platform::RegistryKey& key, const RegistryValue& value);

// How a stored value compares with the one meant to be there.
enum class ValueMatch {
  kSame,       // the same type and content (for a value that is not exact: the same type)
  kMissing,    // no such value (or no such key)
  kDifferent,  // another type or another content
};
// Reads the value and compares; `found` gets what is stored as text (a number in decimal,
// another type as "(type N)"), empty when it is missing.
ValueMatch regCompareValue(platform::RegistryRoot root, const DualString& key,
                           const RegistryValue& expected, DualString* found);

// Deletes a value; when that leaves the key with no values and no subkeys, deletes the key
// too (never its parents). True when the key could be opened, whether or not the value existed.
bool regDeleteValue(platform::RegistryRoot root, const DualString& key, const DualString& name);

// Makes what was written to the key (and below it) durable on the disk; false when the key
// cannot be opened or flushed.
bool regFlushKey(platform::RegistryRoot root, const DualString& key);
