#include "core/uninstall_entry.h"

#include <cstdio>
#include <ctime>

#include "core/registry_values.h"
#include "core/title_record.h"
#include "platform/services.h"

namespace uninstall_entry {
namespace {

using platform::RegistryRoot;

// The product and publisher the list shows beside each title.
constexpr char16_t kProductPrefix[] = u"ほしかげ堂スペシャルパック ";
constexpr char16_t kPublisher[] = u"ほしかげ堂";

#ifndef PACK_VERSION_TEXT
#error "PACK_VERSION_TEXT must name the kit's version (the CMake project version)"
#endif
constexpr char16_t kVersion[] = u"" PACK_VERSION_TEXT;

// Every value name an entry of this or an earlier build may hold; removal deletes them all.
const char16_t* const kValueNames[] = {
    u"DisplayName",     u"UninstallString", u"DisplayIcon", u"Publisher", u"DisplayVersion",
    u"InstallLocation", u"EstimatedSize",   u"InstallDate", u"NoModify",  u"NoRepair",
};

bool setDword(platform::RegistryKey& key, const char16_t* name, uint32_t value) {
  return key.setValue(name, platform::RegistryValueType::Dword, &value, sizeof value);
}

}  // namespace

bool write(const AppInfo& title, const Details& details) {
  const auto key = regCreateKey(RegistryRoot::LocalMachine, title.uninstallKeyPath());
  if (!key) return false;
  return regSetString(*key, u"DisplayName", DualString(kProductPrefix) + title.displayName()) &&
         regSetString(*key, u"UninstallString", commandLineOf(details.removerPath)) &&
         regSetString(*key, u"DisplayIcon", details.programPath) &&
         regSetString(*key, u"Publisher", kPublisher) &&
         regSetString(*key, u"DisplayVersion", kVersion) &&
         regSetString(*key, u"InstallLocation", details.titleDirectory) &&
         setDword(*key, u"EstimatedSize", estimatedSizeKiB(title.installSize())) &&
         regSetString(*key, u"InstallDate", details.installDate) &&
         setDword(*key, u"NoModify", 1) && setDword(*key, u"NoRepair", 1);
}

DualString titleDirectory(const AppInfo& title) {
  return regReadString(RegistryRoot::LocalMachine, title.uninstallKeyPath(), u"InstallLocation");
}

void remove(const AppInfo& title) {
  const DualString path = title.uninstallKeyPath();
  for (const char16_t* name : kValueNames) {
    regDeleteValue(RegistryRoot::LocalMachine, path, name);
  }
  // A key left empty by a write that failed before its first value goes too.
  const auto key =
      platform::registry().open(RegistryRoot::LocalMachine, path, platform::RegistryAccess::All);
  uint32_t subkeys = 0;
  uint32_t values = 0;
  if (key && key->queryCounts(&subkeys, &values) && subkeys == 0 && values == 0) {
    key->deleteSelf();
  }
}

DualString commandLineOf(const DualString& program) {
  if (program.find(u" ") < 0) return program;
  return DualString(u"\"") + program + DualString(u"\"");
}

DualString today() {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  if (local == nullptr) return DualString(u"");
  char text[40];  // room for any int the compiler can imagine
  std::snprintf(text, sizeof text, "%04d%02d%02d", local->tm_year + 1900, local->tm_mon + 1,
                local->tm_mday);
  return DualString::fromUtf8(text);
}

uint32_t estimatedSizeKiB(uint64_t bytes) {
  const uint64_t kib = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
  return kib > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(kib);
}

}  // namespace uninstall_entry
