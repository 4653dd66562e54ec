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

// Deletes a value; when that leaves the key with no values and no subkeys, deletes the key
// too (never its parents). True when the key could be opened, whether or not the value existed.
bool regDeleteValue(platform::RegistryRoot root, const DualString& key, const DualString& name);
