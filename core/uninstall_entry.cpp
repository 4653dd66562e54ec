#include "core/uninstall_entry.h"

#include <cstdio>
#include <ctime>

#include "core/local_clock.h"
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
    u"QuietUninstallString", u"ModifyPath", u"InstallSource",
};

RegistryValue text(const char16_t* name, const DualString& value) {
  RegistryValue result;
  result.name = DualString(name);
  result.text = value;
  return result;
}

RegistryValue number(const char16_t* name, uint32_t value) {
  RegistryValue result;
  result.name = DualString(name);
  result.isNumber = true;
  result.number = value;
  return result;
}

}  // namespace

std::vector<RegistryValue> values(const AppInfo& title, const Details& details) {
  const DualString command = commandLineOf(details.removerPath);
  RegistryValue date = text(u"InstallDate", details.installDate);
  date.exact = false;  // the day of the install, whatever it was
  RegistryValue source = text(u"InstallSource", details.installSource);
  source.exact = false;  // wherever the pack lay then
  return {
      text(u"DisplayName", DualString(kProductPrefix) + title.displayName()),
      text(u"UninstallString", command),
      // What deployment tools run to remove the title without a question.
      text(u"QuietUninstallString",
           command + DualString(u" /silent /titles=") + title.recordId()),
      text(u"DisplayIcon", details.programPath),
      text(u"Publisher", kPublisher),
      text(u"DisplayVersion", kVersion),
      text(u"InstallLocation", details.titleDirectory),
      number(u"EstimatedSize", estimatedSizeKiB(title.installSize())),
      date,
      // "Modify" repairs the title from its source with the installer copy no user can replace.
      text(u"ModifyPath",
           commandLineOf(details.placerPath) + DualString(u" /repair /titles=") + title.recordId()),
      number(u"NoModify", 0),
      number(u"NoRepair", 1),
      source,
  };
}

bool write(const AppInfo& title, const Details& details) {
  const auto key = regCreateKey(RegistryRoot::LocalMachine, title.uninstallKeyPath());
  if (!key) return false;
  for (const RegistryValue& value : values(title, details)) {
    if (!regSetValue(*key, value)) return false;
  }
  return true;
}

DualString titleDirectory(const AppInfo& title) {
  return regReadString(RegistryRoot::LocalMachine, title.uninstallKeyPath(), u"InstallLocation");
}

DualString installSource(const AppInfo& title) {
  return regReadString(RegistryRoot::LocalMachine, title.uninstallKeyPath(), u"InstallSource");
}

DualString sourceFolderOf(const DualString& sourceRoot) {
  if (sourceRoot.isEmpty() || sourceRoot.mid(sourceRoot.length() - 1) == DualString(u"\\")) {
    return sourceRoot;
  }
  return sourceRoot + DualString(u"\\");
}

bool remove(const AppInfo& title) {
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
  const auto left =
      platform::registry().open(RegistryRoot::LocalMachine, path, platform::RegistryAccess::Read);
  if (!left) return true;
  for (const char16_t* name : kValueNames) {
    if (left->queryValue(name, nullptr, nullptr)) return false;
  }
  return true;
}

bool flush(const AppInfo& title) {
  return regFlushKey(RegistryRoot::LocalMachine, title.uninstallKeyPath());
}

DualString commandLineOf(const DualString& program) {
  if (program.find(u" ") < 0) return program;
  return DualString(u"\"") + program + DualString(u"\"");
}

DualString today() {
  std::tm local{};
  if (!localCalendar(secondsNow(), &local)) return DualString(u"");
  char text[40];  // room for any int the compiler can imagine
  std::snprintf(text, sizeof text, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return DualString::fromUtf8(text);
}

uint32_t estimatedSizeKiB(uint64_t bytes) {
  const uint64_t kib = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
  return kib > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(kib);
}

}  // namespace uninstall_entry
