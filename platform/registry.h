#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/dual_string.h"

namespace platform {

// The registry roots the pack uses.
enum class RegistryRoot { LocalMachine, CurrentUser };

// Value types, numbered as Windows numbers them.
enum class RegistryValueType : uint32_t {
  None = 0,
  String = 1,        // REG_SZ
  ExpandString = 2,  // REG_EXPAND_SZ
  Binary = 3,        // REG_BINARY
  Dword = 4,         // REG_DWORD
  MultiString = 7,   // REG_MULTI_SZ
};

enum class RegistryAccess { Read, All };

// An open key; closed when destroyed. Key and value names compare without regard to ASCII case
// and keep the case they were created with.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;

  // The type and raw bytes of a value; false when it is missing or cannot be read.
  virtual bool queryValue(const DualString& name, RegistryValueType* type,
                          std::vector<uint8_t>* data) = 0;
  virtual bool setValue(const DualString& name, RegistryValueType type, const void* data,
                        uint32_t size) = 0;
  virtual bool deleteValue(const DualString& name) = 0;
  // The numbers of direct subkeys and of values.
  virtual bool queryCounts(uint32_t* subkeys, uint32_t* values) = 0;
  // Deletes this key itself; fails while it still has subkeys, as on Windows.
  virtual bool deleteSelf() = 0;
  // Writes what was changed in this key and below it to the disk before it returns, so that
  // a power loss cannot take it back (on Windows the whole hive goes).
  virtual bool flush() = 0;
};

// What a change watch reports of a key.
enum class RegistryChanges {
  SubkeyNames,  // a direct subkey created or deleted
  Everything,   // in the key or any key below it: a key created or deleted, a value set or deleted
};

// Tells whether watched keys may have changed, so that a caller that follows the registry need
// not read it while nothing happens. Each key added is watched for one change: once changed()
// has said true, the caller makes a new watch (and reads what it follows after that, so that a
// change made while it reads is reported too). A key that is deleted reports nothing itself;
// watch its parent's subkey names to see that.
class RegistryChangeWatch {
 public:
  virtual ~RegistryChangeWatch() = default;

  // Starts watching an existing key; false when it does not exist or cannot be watched.
  virtual bool add(RegistryRoot root, const DualString& path, RegistryChanges changes) = 0;
  // Whether a watched key reported a change since the last call; looks without waiting.
  virtual bool changed() = 0;
};

// The machine's registry. The x86_64 Windows build opens HKLM with the 32-bit view, so that it
// reads and writes what the shipped 32-bit programs do.
class Registry {
 public:
  virtual ~Registry() = default;

  // Opens an existing key; null when it is missing or access is denied.
  virtual std::unique_ptr<RegistryKey> open(RegistryRoot root, const DualString& path,
                                            RegistryAccess access) = 0;
  // Opens the key for all access, creating it and any missing levels above it; null when the
  // key itself cannot be created.
  virtual std::unique_ptr<RegistryKey> create(RegistryRoot root, const DualString& path) = 0;
  // A new watch with no keys yet; null where the registry cannot be watched.
  virtual std::unique_ptr<RegistryChangeWatch> watchChanges() = 0;
};

}  // namespace platform
