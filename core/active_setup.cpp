/*
 * Raises the version of the machine-wide component so that Windows runs its stub again at the
 * accounts' next sign-in. announceChange reads the stored version through parseVersion, counts it
 * up and rewrites the component's values. It gives up before touching the registry when
 * stubProgram has no path.
 */
#include "core/active_setup.h"

#include <string>

#include "core/pack_folder.h"
#include "core/paths.h"
#include "core/registry_values.h"

namespace active_setup {

const char16_t kComponentKey[] =
    u"Software\\Microsoft\\Active Setup\\Installed Components\\Hoshikage.AccountSettings";

namespace {

constexpr platform::RegistryRoot kMachine = platform::RegistryRoot::LocalMachine;

}  // namespace

DualString stubProgram() {
  const DualString folder = pack_folder::location();
  return folder.isEmpty() ? folder : pathJoin(folder, u"setup.exe");
}

bool parseVersion(const DualString& text, uint32_t parts[4]) {
  const std::string utf8 = text.toUtf8();
  int count = 0;
  uint64_t part = 0;
  bool digits = false;
  for (size_t i = 0; i <= utf8.size(); ++i) {
    // A comma is supplied past the end, so the last part closes like the others: "2,5" gives 2, 5,
    // 0, 0, and empty text fails for want of a digit.
    const char c = i < utf8.size() ? utf8[i] : ',';
    if (c >= '0' && c <= '9') {
      part = part * 10 + static_cast<uint32_t>(c - '0');
      if (part > 0xFFFF) return false;  // Windows reads each part as 16 bits
      digits = true;
      continue;
    }
    if (c != ',' || !digits || count == 4) return false;
    parts[count++] = static_cast<uint32_t>(part);
    part = 0;
    digits = false;
  }
  for (; count < 4; ++count) parts[count] = 0;
  return true;
}

bool announceChange() {
  const DualString stub = stubProgram();
  if (stub.isEmpty()) return false;
  uint32_t parts[4] = {1, 0, 0, 0};
  // A failed parse may already have stored some parts, as "3,x" does with 3, so the start values
  // are set again.
  if (!parseVersion(regReadString(kMachine, kComponentKey, u"Version"), parts)) {
    parts[0] = 1;
    parts[1] = parts[2] = parts[3] = 0;
  }
  // The last part counts the changes; at its end the one before it goes up.
  if (++parts[3] > 0xFFFF) {
    // "1,0,0,65535" becomes "1,0,1,0", which is still newer.
    parts[3] = 0;
    ++parts[2];
  }
  std::string version;
  for (int i = 0; i < 4; ++i) version += (i ? "," : "") + std::to_string(parts[i]);
  auto key = regCreateKey(kMachine, kComponentKey);
  // The chain stops at the first failure, and Version comes last: if an earlier value cannot be
  // written, the old version stays and no account is sent to a half-written component.
  return key && regSetString(*key, u"", DualString::fromUtf8("ほしかげ堂スペシャルパック")) &&
         regSetString(*key, u"StubPath", DualString(u"\"") + stub + u"\" /account") &&
         regSetValue(*key, RegistryValue{u"IsInstalled", true, 1, DualString(u""), true}) &&
         regSetString(*key, u"Version", DualString::fromUtf8(version.c_str())) && key->flush();
}

}  // namespace active_setup
