/*
 * Reaches the Windows registry through advapi32. Opening and creating both turn a root into its
 * predefined handle and its view, then wrap the new handle in an object that closes it when it
 * goes. A watch collects keys behind one shared event that the caller polls. Failures come back as
 * null or false, without the system's error code.
 */
#include "platform/win32/registry.h"

#include <vector>

namespace platform::win32 {
namespace {

class Win32RegistryKey : public RegistryKey {
 public:
  explicit Win32RegistryKey(HKEY key) : key_(key) {}
  ~Win32RegistryKey() override { RegCloseKey(key_); }

  // Asks twice: first for type and size, then for the bytes. A null `data` stops after the first
  // call, enough to test that a value exists. A value that grows between the calls makes the
  // second fail, and then `type` is not written.
  bool queryValue(const DualString& name, RegistryValueType* type,
                  std::vector<uint8_t>* data) override {
    DWORD valueType = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key_, wide(name), nullptr, &valueType, nullptr, &size) != ERROR_SUCCESS) {
      return false;
    }
    if (data != nullptr) {
      data->assign(size, 0);
      // An empty value succeeds with an empty vector and skips the second read.
      if (size > 0 && RegQueryValueExW(key_, wide(name), nullptr, &valueType, data->data(),
                                       &size) != ERROR_SUCCESS) {
        return false;
      }
      // The second call reports what it wrote, which can be less than was first announced.
      data->resize(size);
    }
    if (type != nullptr) *type = static_cast<RegistryValueType>(valueType);
    return true;
  }

  // `size` counts bytes and goes over unchanged, so for text the caller includes the terminating
  // null.
  bool setValue(const DualString& name, RegistryValueType type, const void* data,
                uint32_t size) override {
    return RegSetValueExW(key_, wide(name), 0, static_cast<DWORD>(type),
                          static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
  }

  bool deleteValue(const DualString& name) override {
    return RegDeleteValueW(key_, wide(name)) == ERROR_SUCCESS;
  }

  // Counts direct subkeys only; the outputs are written only on success.
  bool queryCounts(uint32_t* subkeys, uint32_t* values) override {
    DWORD keys = 0;
    DWORD vals = 0;
    if (RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &vals, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    *subkeys = keys;
    *values = vals;
    return true;
  }

  // Windows refuses while the key still has subkeys. The handle stays open until this object goes.
  bool deleteSelf() override { return RegDeleteKeyW(key_, L"") == ERROR_SUCCESS; }

  // Waits until the changes are on disk; without it the system writes them in its own time.
  bool flush() override { return RegFlushKey(key_) == ERROR_SUCCESS; }

 private:
  HKEY key_;
};

// Each key is watched through RegNotifyChangeKeyValue, asynchronously, all of them signalling
// one auto-reset event; changed() only looks at the event. Closing a watched key signals the
// event too, which is why the event lives and dies with the keys.
class Win32RegistryChangeWatch : public RegistryChangeWatch {
 public:
  explicit Win32RegistryChangeWatch(HANDLE event) : event_(event) {}
  ~Win32RegistryChangeWatch() override {
    // Keys before the event, which their closing still signals.
    for (HKEY key : keys_) RegCloseKey(key);
    CloseHandle(event_);
  }

  bool add(RegistryRoot root, const DualString& path, RegistryChanges changes) override {
    HKEY key = nullptr;
    // In the view the pack reads and writes, or the watch would follow the other program's keys.
    if (RegOpenKeyExW(rootKey(root), wide(path), 0, KEY_NOTIFY | viewFlag(root), &key) !=
        ERROR_SUCCESS) {
      return false;
    }
    const bool everything = changes == RegistryChanges::Everything;
    const DWORD filter =
        everything ? REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET : REG_NOTIFY_CHANGE_NAME;
    // Everything covers the whole tree below the key and value writes; otherwise only subkeys made
    // or deleted directly under it count. One registration reports one change.
    if (RegNotifyChangeKeyValue(key, everything ? TRUE : FALSE, filter, event_, TRUE) !=
        ERROR_SUCCESS) {
      // Not yet in keys_, so the destructor would not close it.
      RegCloseKey(key);
      return false;
    }
    keys_.push_back(key);
    return true;
  }

  // A zero timeout never blocks. Several changes between two looks read as one, and the key is not
  // told.
  bool changed() override { return WaitForSingleObject(event_, 0) == WAIT_OBJECT_0; }

 private:
  HANDLE event_;            // auto-reset: a look that sees the signal also clears it
  std::vector<HKEY> keys_;  // open while watched
};

}  // namespace

HKEY rootKey(RegistryRoot root) {
  return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Open, create and watch must all use the same view: in a 64-bit build HKLM "Software\X" then
// means "Software\WOW6432Node\X".
REGSAM viewFlag(RegistryRoot root) {
#ifdef _WIN64
  return root == RegistryRoot::LocalMachine ? KEY_WOW64_32KEY : 0;
#else
  (void)root;
  return 0;  // a 32-bit program sees the 32-bit view already
#endif
}

// Null for a missing key and for refused rights alike; anything but Read asks for full access.
std::unique_ptr<RegistryKey> Win32Registry::open(RegistryRoot root, const DualString& path,
                                                 RegistryAccess access) {
  const REGSAM rights = access == RegistryAccess::Read ? KEY_READ : KEY_ALL_ACCESS;
  HKEY key = nullptr;
  if (RegOpenKeyExW(rootKey(root), wide(path), 0, rights | viewFlag(root), &key) != ERROR_SUCCESS) {
    return nullptr;
  }
  return std::make_unique<Win32RegistryKey>(key);
}

// Opens the key when it exists already, and makes missing parents on the way.
std::unique_ptr<RegistryKey> Win32Registry::create(RegistryRoot root, const DualString& path) {
  HKEY key = nullptr;
  wchar_t emptyClass[] = L"";
  if (RegCreateKeyExW(rootKey(root), wide(path), 0, emptyClass, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS | viewFlag(root), nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return std::make_unique<Win32RegistryKey>(key);
}

std::unique_ptr<RegistryChangeWatch> Win32Registry::watchChanges() {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) return nullptr;
  return std::make_unique<Win32RegistryChangeWatch>(event);
}

}  // namespace platform::win32
