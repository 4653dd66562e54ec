/*
 * Records titles in the registry and works out their program and data paths from there. The
 * constructors pass a root and key down to AppBase; settingValues fills the templates with real
 * folders, and both the registering methods and machineRecord build on its result. A title counts
 * as installed only when its settings and the package list both say so. Titles with settings per
 * account also have a machine record under LocalMachine, which a removal marks and does not
 * delete. Nothing is cached here: each question reads the registry again.
 */
#include "core/title_record.h"

#include <cstring>
#include <memory>

#include "core/installed_packages.h"
#include "core/paths.h"
#include "core/registry_values.h"
#include "core/uninstall_entry.h"
#include "platform/services.h"

AppInfo::AppInfo(const char* displayName, const char* shortName, const char* recordId,
                 int controlId, int imageId, uint64_t installSize)
    : displayName_(displayName),
      shortName_(shortName),
      recordId_(recordId),
      controlId_(controlId),
      imageId_(imageId),
      installSize_(installSize) {}

DualString AppInfo::displayName() const { return DualString::fromUtf8(displayName_); }
DualString AppInfo::shortName() const { return DualString::fromUtf8(shortName_); }
DualString AppInfo::recordId() const { return DualString::fromUtf8(recordId_); }
DualString AppInfo::archiveName() const { return recordId() + DualString(u".zip"); }

DualString AppInfo::subPath(const DualString& folder) const { return pathJoin(folder, recordId()); }

// The display name is the last part of the key, so a changed display name gives another key.
DualString AppInfo::uninstallKeyPath() const {
  return DualString(u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + displayName();
}

namespace {

constexpr platform::RegistryRoot kMachine = platform::RegistryRoot::LocalMachine;
// Below the pack's own key: one key per title, named by its record id.
const char16_t kMachineRecords[] = u"Software\\Hoshikage\\titles\\";
// Set in a title's machine record by its removal; the record's settings stay beside it.
const char16_t kRemovedMark[] = u"removed";

}  // namespace

// For a title with settings per account, the list alone does not show that this account has its
// copy, so both are asked.
bool AppInfo::isInstalled() const {
  return isRegistered() && installed_packages::contains(recordId());
}

bool AppInfo::isInstalledOnMachine() const {
  return isRegisteredOnMachine() && installed_packages::contains(recordId());
}

AppBase::AppBase(platform::RegistryRoot registryRoot, const DualString& registryKey,
                 const char* displayName, const char* shortName, const char* recordId,
                 int controlId, int imageId, const char* const* registryTemplates,
                 uint64_t installSize)
    : AppInfo(displayName, shortName, recordId, controlId, imageId, installSize),
      registryRoot_(registryRoot),
      registryKey_(registryKey),
      registryTemplates_(registryTemplates) {}

BrandApp::BrandApp(platform::RegistryRoot root, const char* keyPrefix, int controlId, int imageId,
                   const char* const* registryTemplates, uint64_t installSize,
                   const char* displayName, const char* shortName, const char* recordId,
                   const char* keyName, const char* auxName)
    : AppBase(root, DualString(keyPrefix) + DualString::fromUtf8(keyName), displayName, shortName,
              recordId, controlId, imageId, registryTemplates, installSize),
      keyName_(keyName),
      auxName_(auxName) {}

DualString BrandApp::keyName() const { return DualString::fromUtf8(keyName_); }
DualString BrandApp::auxName() const { return DualString::fromUtf8(auxName_); }

// The prefix ends in a dot, not a backslash: "yunagi" gives the single key
// Software\Hoshikage\KMD.yunagi. With LocalMachine as root all accounts share the settings, so no
// machine record is needed beside them.
KometApp::KometApp(int controlId, int imageId, const char* const* registryTemplates,
                   uint64_t installSize, const char* displayName, const char* shortName,
                   const char* recordId, const char* keyName, const char* auxName)
    : BrandApp(platform::RegistryRoot::LocalMachine, "Software\\Hoshikage\\KMD.", controlId,
               imageId, registryTemplates, installSize, displayName, shortName, recordId, keyName,
               auxName) {}

// CurrentUser as root makes settingsPerAccount true, which brings in the machine record.
NebraApp::NebraApp(int controlId, int imageId, const char* const* registryTemplates,
                   uint64_t installSize, const char* displayName, const char* shortName,
                   const char* recordId, const char* keyName, const char* auxName)
    : BrandApp(platform::RegistryRoot::CurrentUser, "Software\\Nebra\\", controlId, imageId,
               registryTemplates, installSize, displayName, shortName, recordId, keyName, auxName) {
}

RaptoApp::RaptoApp(int controlId, int imageId, const char* const* registryTemplates,
                   uint64_t installSize, const char* displayName, const char* shortName,
                   const char* recordId, const char* keyName, const char* auxName)
    : BrandApp(platform::RegistryRoot::CurrentUser, "Software\\Rapto\\", controlId, imageId,
               registryTemplates, installSize, displayName, shortName, recordId, keyName, auxName) {
}

bool AppBase::hasValue(const DualString& name) const {
  return regHasString(registryRoot_, registryKey_, name);
}

DualString AppBase::getValue(const DualString& name) const {
  return regReadString(registryRoot_, registryKey_, name);
}

std::vector<SettingTemplate> AppBase::settingTemplates() const {
  std::vector<SettingTemplate> settings;
  for (const char* const* t = registryTemplates_; t != nullptr && *t != nullptr; ++t) {
    // Splits at the first equals sign, so a value may contain others; an entry without one is
    // skipped.
    const char* equals = std::strchr(*t, '=');
    if (equals != nullptr) settings.push_back({std::string(*t, equals), std::string(equals + 1)});
  }
  return settings;
}

namespace {

// Every occurrence of needle replaced by the text, taken literally.
DualString replaceAll(const DualString& text, const DualString& needle, const DualString& by) {
  DualString result(u"");
  int from = 0;
  for (int at = text.find(needle, 0); at >= 0; at = text.find(needle, from)) {
    result.append(text.mid(from, at - from));
    result.append(by);
    // Goes on behind the marker in the source text, so inserted text is not searched again and
    // cannot cause an endless loop.
    from = at + needle.length();
  }
  result.append(text.mid(from));
  return result;
}

// Slashes to backslashes, and one trailing backslash removed.
DualString cleanFolder(const DualString& folder) {
  DualString clean = folder.regexReplace(u"/", u"\\");
  const int n = clean.length();
  if (n > 0 && clean.wide()[n - 1] == u'\\') clean = clean.left(n - 1);
  return clean;
}

// A template value written as a number: an optional sign, then a decimal digit.
bool looksNumeric(const DualString& value) {
  const char16_t* p = value.wide();
  if (*p == u'+' || *p == u'-') ++p;
  // For an empty value *p is the ending NUL, so the answer is false; "0" and "-1" are numbers,
  // "DVD" is not.
  return *p >= u'0' && *p <= u'9';
}

// Deletes the key when it holds no value and no subkey (a key a failed write created).
void deleteIfEmpty(platform::RegistryRoot root, const DualString& path) {
  auto key = platform::registry().open(root, path, platform::RegistryAccess::All);
  uint32_t subkeys = 0;
  uint32_t values = 0;
  // Counts that cannot be read leave the key alone, since it may still hold something.
  if (key && key->queryCounts(&subkeys, &values) && subkeys == 0 && values == 0) key->deleteSelf();
}

// The folder where a path's existing directory is, or empty.
DualString existingDirectory(const DualString& path) {
  return platform::files().isDirectory(path) ? path : DualString(u"");
}

}  // namespace

// Touches no registry, so writing, comparing and asking for a path all get the same values for the
// same folders.
std::vector<RegistryValue> AppBase::settingValues(const DualString& dir,
                                                  const DualString& src) const {
  const DualString installDir = cleanFolder(dir);
  const DualString sourceDir = cleanFolder(src);
  const int colon = sourceDir.find(DualString(u":"), 0);
  // "D:\disc" gives "D:". A source without a colon, such as a network path, stands whole in place
  // of the drive.
  const DualString drive = colon >= 0 ? sourceDir.left(colon + 1) : sourceDir;
  std::vector<RegistryValue> values;
  for (const SettingTemplate& setting : settingTemplates()) {
    RegistryValue value;
    value.name = DualString::fromUtf8(setting.name.c_str());
    DualString text = DualString::fromUtf8(setting.value.c_str());
    // The source may move (the disc in another drive, the download folder elsewhere) while
    // the title stays as whole as it was.
    value.exact = text.find(u"%src%") < 0 && text.find(u"%drive%") < 0;
    // exact has to be set before this point, because the replacements remove the markers it looks
    // for.
    text = replaceAll(text, u"%dir%", installDir);
    text = replaceAll(text, u"%src%", sourceDir);
    text = replaceAll(text, u"%drive%", drive);
    value.isNumber = looksNumeric(text);
    if (value.isNumber) {
      // Keeps the low 32 bits, as a REG_DWORD holds no more: "-1" becomes 4294967295.
      value.number = static_cast<uint32_t>(text.toInt64() & 0xFFFFFFFFu);
    } else {
      value.text = text;
    }
    values.push_back(value);
  }
  return values;
}

// Answers from the templates, so it works for a folder nothing is installed in yet. The source is
// passed empty, so ask only for settings built on %dir%. A number or an unknown name gives empty
// text.
DualString AppBase::settingIn(const DualString& name, const DualString& dir) const {
  for (const RegistryValue& value : settingValues(dir, u"")) {
    if (value.name.toLowerAscii() == name.toLowerAscii()) return value.text;
  }
  return DualString(u"");
}

// Enters the title in the package list last, so a first install cut off midway is not listed yet.
// The machine record is the task of registerOnMachine.
bool AppBase::registerInstall(const DualString& dir, const DualString& src) {

  // A title must never count as registered with half its settings, or as registered but not
  // listed (then nothing would remove it again): any failed write undoes this call's writes.
  std::vector<DualString> written;
  auto undo = [&] {
    for (const DualString& name : written) regDeleteValue(registryRoot_, registryKey_, name);
    // The key itself, when the very first write failed after creating it.
    deleteIfEmpty(registryRoot_, registryKey_);
    return false;
  };
  for (const RegistryValue& value : settingValues(dir, src)) {
    if (!regWriteValue(registryRoot_, registryKey_, value)) return undo();
    written.push_back(value.name);
  }
  // The settings are in place by now, so isInstalled in effect asks about the list; a title
  // already listed is not added again.
  if (!isInstalled() && !installed_packages::add(recordId())) return undo();
  return true;
}

// Removes the settings under the title's own root and the list entry; the machine record is left
// to unregisterOnMachine. A title that is not installed counts as success.
bool AppBase::unregisterInstall() {
  if (!isInstalled()) return true;
  bool ok = true;
  for (const SettingTemplate& setting : settingTemplates()) {
    // The call stands before ok because && skips its right side: the other way round, the first
    // failure would stop the later deletions.
    ok = regDeleteValue(registryRoot_, registryKey_, DualString::fromUtf8(setting.name.c_str())) &&
         ok;
  }
  return installed_packages::remove(recordId()) && ok;
}

// Unlike unregisterInstall it does not ask isInstalled first, so it also clears half-written
// installs. The results of the deletions are ignored; success is judged at the end by what is
// still there.
bool AppBase::undoRegisterInstall() {
  // The machine's record of the install goes too, unless a removal marked it: then every
  // account's sign-in still needs it to take its copy away.
  const bool keepsNoRecord =
      settingsPerAccount() && !regReadValue(kMachine, machineRecordKey(), kRemovedMark, nullptr);
  for (const SettingTemplate& setting : settingTemplates()) {
    regDeleteValue(registryRoot_, registryKey_, DualString::fromUtf8(setting.name.c_str()));
    if (keepsNoRecord) {
      regDeleteValue(kMachine, machineRecordKey(), DualString::fromUtf8(setting.name.c_str()));
    }
  }
  installed_packages::remove(recordId());
  deleteIfEmpty(registryRoot_, registryKey_);
  if (keepsNoRecord) deleteIfEmpty(kMachine, machineRecordKey());
  // Looks at the registry again: a key that no longer opens counts as cleared, and a setting still
  // found is a failure.
  auto key = platform::registry().open(registryRoot_, registryKey_, platform::RegistryAccess::Read);
  for (const SettingTemplate& setting : settingTemplates()) {
    if (key && key->queryValue(DualString::fromUtf8(setting.name.c_str()), nullptr, nullptr)) {
      return false;
    }
  }
  return !installed_packages::contains(recordId());
}

bool AppBase::flushRegistration() const {
  // The system account keeps no copy of its own: only the machine's part is there to flush.
  const bool ownCopy = !settingsPerAccount() || isRegistered();
  // regFlushKey fails on a key that cannot be opened, so a copy or record the title does not have
  // is passed over. The first failure ends the chain.
  return (!ownCopy || regFlushKey(registryRoot_, registryKey_)) &&
         (!settingsPerAccount() || regFlushKey(kMachine, machineRecordKey())) &&
         regFlushKey(kMachine, installed_packages::kKey);
}

bool AppBase::settingsPerAccount() const {
  return registryRoot_ == platform::RegistryRoot::CurrentUser;
}

DualString AppBase::machineRecordKey() const { return DualString(kMachineRecords) + recordId(); }

// Gives the state of a title on this machine, with its values. kept is true only when a setting
// was found in the machine key itself; values pieced together from elsewhere leave it false, and
// machineSettingsRoot and machineSettingsKey then name the account's own key.
AppBase::MachineRecord AppBase::machineRecord() const {
  MachineRecord record;
  const DualString key = machineRecordKey();
  bool any = false;
  bool whole = true;
  for (const SettingTemplate& setting : settingTemplates()) {
    RegistryValue value;
    if (regReadValue(kMachine, key, DualString::fromUtf8(setting.name.c_str()), &value)) {
      any = true;
      record.values.push_back(value);
    } else {
      whole = false;
    }
  }
  if (!any) {
    // An install by an earlier build of the pack kept no record. Its uninstall entry, which
    // only administrators write too, names the folder and the source its settings were made
    // of; without one, the installing account's own settings stand for it, as they did then.
    record.values.clear();
    if (!installed_packages::contains(recordId())) return record;
    const DualString entryFolder = uninstall_entry::titleDirectory(*this);
    if (!entryFolder.isEmpty()) {
      record.values = settingValues(entryFolder, uninstall_entry::installSource(*this));
      record.state = MachineRecord::State::kInstalled;
    } else if (isRegistered()) {
      for (const SettingTemplate& setting : settingTemplates()) {
        RegistryValue value;
        const DualString name = DualString::fromUtf8(setting.name.c_str());
        if (regReadValue(registryRoot_, registryKey_, name, &value)) record.values.push_back(value);
      }
      record.state = MachineRecord::State::kInstalled;
    }
    return record;
  }
  record.kept = true;
  // Some settings but not all, say 7 of the 8 in kTemplatesR1: the values are dropped so that no
  // caller works from half a record. The mark is read later, so such a record is reported as
  // damaged even after a removal.
  if (!whole) {
    record.values.clear();
    record.state = MachineRecord::State::kDamaged;
    return record;
  }
  // The mark counts by its presence; its number is not looked at.
  record.state = regReadValue(kMachine, key, kRemovedMark, nullptr)
                     ? MachineRecord::State::kRemoved
                     : MachineRecord::State::kInstalled;
  return record;
}

// Use it together with machineSettingsKey: both make the same choice, so that root and key fit
// each other.
platform::RegistryRoot AppBase::machineSettingsRoot() const {
  return settingsPerAccount() && machineRecord().kept ? kMachine : registryRoot_;
}

DualString AppBase::machineSettingsKey() const {
  return settingsPerAccount() && machineRecord().kept ? machineRecordKey() : registryKey_;
}

DualString AppBase::machineValue(const DualString& name) const {
  if (!settingsPerAccount()) return getValue(name);
  for (const RegistryValue& value : machineRecord().values) {
    // Names are compared without regard to ASCII case, and a number is passed over as if it were
    // missing.
    if (!value.isNumber && value.name.toLowerAscii() == name.toLowerAscii()) return value.text;
  }
  return DualString(u"");
}

bool AppBase::isRegisteredOnMachine() const {
  return settingsPerAccount() ? machineRecord().state == MachineRecord::State::kInstalled
                              : isRegistered();
}

// A title with machine-wide settings gets only its list entry here. For the others the settings go
// first, then the old removal mark, then the list entry, so a reinstall cut off before the mark
// goes does not read as installed.
bool AppBase::registerOnMachine(const DualString& dir, const DualString& src) {
  if (settingsPerAccount()) {
    const DualString key = machineRecordKey();
    for (const RegistryValue& value : settingValues(dir, src)) {
      if (!regWriteValue(kMachine, key, value)) return false;
    }
    regDeleteValue(kMachine, key, kRemovedMark);
    // regDeleteValue tells only whether the key opened, so the mark is looked for again: with it
    // left, the new install would read as removed.
    if (regReadValue(kMachine, key, kRemovedMark, nullptr)) return false;
  }
  return installed_packages::add(recordId());
}

// Marks the machine record as removed and keeps its settings; the package list is not touched.
// Titles with machine-wide settings have no such record, so for them nothing is read.
bool AppBase::unregisterOnMachine() {
  bool ok = true;
  const MachineRecord record = settingsPerAccount() ? machineRecord() : MachineRecord();
  if (record.state == MachineRecord::State::kInstalled) {
    // Whole, also for an install that kept none (made from its uninstall entry, which goes).
    for (const RegistryValue& value : record.values) {
      ok = regWriteValue(kMachine, machineRecordKey(), value) && ok;
    }
  }
  // A damaged record gets the mark as well, but no settings.
  if (record.state != MachineRecord::State::kNone) {
    ok = regWriteDword(kMachine, machineRecordKey(), kRemovedMark, 1) && ok;
  }
  return ok;
}

DualString AppBase::userDataRoot() const {
  const DualString local = platform::shell().specialFolder(platform::SpecialFolder::LocalAppData);
  return local.isEmpty() ? local : pathJoin(local, u"VirtualStore");
}

DualString AppBase::userDataDir() const {
  // Where Windows redirects what a program without administrator rights writes below
  // Program Files: <local app data>\VirtualStore\<install path without its drive>.
  const DualString local = platform::shell().specialFolder(platform::SpecialFolder::LocalAppData);
  if (local.isEmpty()) return DualString(u"");
  // Registry value names ignore case, so this also finds INSTALL_PATH.
  const DualString installPath = getValue(u"install_path");
  if (installPath.isEmpty()) return DualString(u"");
  const int backslash = installPath.find(DualString(u"\\"), 0);
  // "C:\Games\A\" has its first backslash at index 2, so "\Games\A\" is left.
  const DualString withoutDrive = backslash >= 0 ? installPath.mid(backslash) : installPath;
  return existingDirectory(pathJoin(pathJoin(local, u"VirtualStore"), withoutDrive));
}

// In the catalogue this is the one setting of a KometApp. It holds the full program path, so no
// file name is joined on.
bool KometApp::isRegistered() const { return hasValue(u"ExecuteProgram"); }

DualString KometApp::programPath() const { return getValue(u"ExecuteProgram"); }
DualString KometApp::programPathIn(const DualString& dir) const {
  return settingIn(u"ExecuteProgram", dir);
}

// These settings are in LocalMachine already, so the ordinary path holds for every account.
DualString KometApp::machineProgramPath() const { return programPath(); }

DualString KometApp::userDataRoot() const {
  const DualString roaming =
      platform::shell().specialFolder(platform::SpecialFolder::RoamingAppData);
  return roaming.isEmpty() ? roaming : pathJoin(roaming, u"Hoshikage");
}

// Gives empty text unless the folder exists, so a caller does not get a path to data that was
// never written.
DualString KometApp::userDataDir() const {
  const DualString roaming =
      platform::shell().specialFolder(platform::SpecialFolder::RoamingAppData);
  if (roaming.isEmpty()) return DualString(u"");
  return existingDirectory(pathJoin(pathJoin(roaming, u"Hoshikage"), auxName()));
}

// One setting stands for all of them, as registerInstall takes back a partial set.
bool NebraApp::isRegistered() const { return hasValue(u"install_path"); }

DualString NebraApp::programPath() const { return pathJoin(getValue(u"install_path"), auxName()); }
// Takes the folder from the machine record, so it also works for an account without a copy of its
// own.
DualString NebraApp::machineProgramPath() const {
  return pathJoin(machineValue(u"install_path"), auxName());
}
DualString NebraApp::programPathIn(const DualString& dir) const {
  return pathJoin(settingIn(u"install_path", dir), auxName());
}

bool RaptoApp::isRegistered() const { return hasValue(u"INSTALL_PATH"); }

DualString RaptoApp::programPath() const { return pathJoin(getValue(u"INSTALL_PATH"), auxName()); }
DualString RaptoApp::machineProgramPath() const {
  return pathJoin(machineValue(u"INSTALL_PATH"), auxName());
}
// With dir "C:\Games\A", settingIn gives "C:\Games\A\", to which the program's file name is
// joined; no registry is read.
DualString RaptoApp::programPathIn(const DualString& dir) const {
  return pathJoin(settingIn(u"INSTALL_PATH", dir), auxName());
}
