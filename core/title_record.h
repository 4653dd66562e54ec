#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/dual_string.h"
#include "core/registry_values.h"
#include "platform/registry.h"

// A title of the pack, as the catalogue describes it: names, ids, size, the registry location
// of its own settings and the templates of those settings. All programs decide a title's state
// only through these operations; every answer is read from the registry at the moment of the
// call. The records are static objects that live for the whole program.
//
// The texts are kept as UTF-8 and each accessor builds its string when called: the records are
// constructed before the program sets its locale, and a text converted then would be wrong in
// whatever code page the program later runs in.
class AppInfo {
 public:
  AppInfo(const char* displayName, const char* shortName, const char* recordId, int controlId,
          int imageId, uint64_t installSize);
  virtual ~AppInfo() = default;
  AppInfo(const AppInfo&) = delete;
  AppInfo& operator=(const AppInfo&) = delete;

  // Whether the title's marker value exists in its own key; says nothing of who installed it.
  virtual bool isRegistered() const = 0;
  // Full path of the title's program, from the title's own settings.
  virtual DualString programPath() const = 0;
  // Full path of the program of the title installed in dir, as its settings would name it.
  virtual DualString programPathIn(const DualString& dir) const = 0;
  // The folder where the title's per-user data ends up, when it exists; else empty.
  virtual DualString userDataDir() const = 0;
  // The folder below which the per-user data of every title of the brand lies; empty when
  // the system cannot tell.
  virtual DualString userDataRoot() const = 0;
  // Writes the title's settings for an install in dir from src and lists the title.
  virtual bool registerInstall(const DualString& dir, const DualString& src) = 0;
  // Deletes the title's settings and its entry in the installed-package list.
  virtual bool unregisterInstall() = 0;
  // Deletes whatever registerInstall may have written, listed or not, and the title's key when
  // that leaves it empty: the undo of an install that was cut off half-way; also the machine's
  // record of it, unless a removal marked that removed. True when none of the title's settings
  // and no list entry is left.
  virtual bool undoRegisterInstall() = 0;
  // Makes what registerInstall wrote durable on the disk (the registry flushed); false when
  // it cannot be.
  virtual bool flushRegistration() const = 0;
  // Whether the title may be installed below Program Files.
  virtual bool allowsProgramFiles() const { return false; }

  // isRegistered, and the record id is one of the entries of the installed-package list.
  bool isInstalled() const;

  // --- The machine's view. The operations above read the title's settings where the title's
  // program reads them, which for most brands is the current account's hive: that account's
  // copy. Whether the title is installed on the machine, and where, comes from what only
  // administrators can write: for a title with settings per account, the record its install
  // kept below HKLM (`machineRecordKey`); for one whose settings are the machine's own, those.

  // Whether the title's settings live in each account's hive (HKCU).
  virtual bool settingsPerAccount() const = 0;
  // Whether the machine's record of the title's settings is there and whole (not removed).
  virtual bool isRegisteredOnMachine() const = 0;
  // Full path of the title's program as the machine's record names it.
  virtual DualString machineProgramPath() const = 0;
  // Keeps the machine's record of an install in dir from src (the settings registerInstall
  // writes, as it writes them) and lists the title. False when it could not be written.
  virtual bool registerOnMachine(const DualString& dir, const DualString& src) = 0;
  // Marks the machine's record removed (kept whole, so that each account's sign-in step can
  // tell the settings the pack gave it). Called before the uninstall entry goes, since an
  // install by an earlier build has its record made from that entry; the pack's list is the
  // caller's to leave (unregisterInstall, installed_packages::remove).
  virtual bool unregisterOnMachine() = 0;

  // isRegisteredOnMachine, and the record id is in the installed-package list.
  bool isInstalledOnMachine() const;

  DualString displayName() const;
  DualString shortName() const;
  DualString recordId() const;
  int controlId() const { return controlId_; }
  int imageId() const { return imageId_; }
  uint64_t installSize() const { return installSize_; }
  const AppInfo* prerequisite() const { return prerequisite_; }
  void setPrerequisite(const AppInfo* title) { prerequisite_ = title; }

  // recordId followed by ".zip": the title's archive on its data volume.
  DualString archiveName() const;
  // The title's sub-folder of a folder: pathJoin(folder, recordId).
  DualString subPath(const DualString& folder) const;
  // The key of the title's entry in the system's list of installed programs (below HKLM).
  DualString uninstallKeyPath() const;

 private:
  const char* displayName_;  // UTF-8
  const char* shortName_;    // UTF-8
  const char* recordId_;     // ASCII: brand word, "_", code
  int controlId_;            // check box / picture button id, the same in all programs
  int imageId_;              // the launcher's picture resource
  uint64_t installSize_;     // bytes on disk when installed
  const AppInfo* prerequisite_ = nullptr;  // the title this one depends on, or none
};

// One of a title's settings templates, "name=value", split at its first "=".
struct SettingTemplate {
  std::string name;   // ASCII: the value's name in the title's key
  std::string value;  // ASCII, with %dir%, %src% and %drive% placeholders
};

// The part every brand shares: the registry location and the templates of the settings.
class AppBase : public AppInfo {
 public:
  AppBase(platform::RegistryRoot registryRoot, const DualString& registryKey,
          const char* displayName, const char* shortName, const char* recordId, int controlId,
          int imageId, const char* const* registryTemplates, uint64_t installSize);

  bool isRegistered() const override = 0;
  DualString programPath() const override = 0;
  DualString programPathIn(const DualString& dir) const override = 0;
  DualString userDataDir() const override;
  DualString userDataRoot() const override;
  bool registerInstall(const DualString& dir, const DualString& src) override;
  bool unregisterInstall() override;
  bool undoRegisterInstall() override;
  bool flushRegistration() const override;
  bool settingsPerAccount() const override;
  bool isRegisteredOnMachine() const override;
  bool registerOnMachine(const DualString& dir, const DualString& src) override;
  bool unregisterOnMachine() override;

  // Where the machine's record of a title with settings per account lies (below HKLM).
  DualString machineRecordKey() const;
  // What the machine's record holds of the title's settings.
  struct MachineRecord {
    enum class State {
      kNone,       // no record
      kInstalled,  // every setting of the templates, not marked removed
      kRemoved,    // every setting, marked removed by the title's removal
      kDamaged,    // a setting missing or of a type no template writes
    };
    State state = State::kNone;
    std::vector<RegistryValue> values;  // in the templates' order, when whole
    bool kept = false;  // stored below machineRecordKey (else made from the uninstall entry)
  };
  MachineRecord machineRecord() const;
  // Where an install's settings are checked and repaired as the machine's: the kept record, or
  // the title's own key (settings that are the machine's own, an install by an earlier build).
  platform::RegistryRoot machineSettingsRoot() const;
  DualString machineSettingsKey() const;
  // A string value of the machine's record (of the title's own key for a title whose
  // settings are the machine's); empty when missing.
  DualString machineValue(const DualString& name) const;

  // A string value (REG_SZ or REG_EXPAND_SZ) of the title's own key.
  bool hasValue(const DualString& name) const;
  DualString getValue(const DualString& name) const;

  platform::RegistryRoot registryRoot() const { return registryRoot_; }
  const DualString& registryKey() const { return registryKey_; }
  // Null-terminated list of "name=value" texts with %dir%, %src% and %drive% placeholders.
  const char* const* registryTemplates() const { return registryTemplates_; }
  // The same templates split, in their order; a text without "=" is none and is left out.
  std::vector<SettingTemplate> settingTemplates() const;
  // The values registerInstall writes for an install in dir from src, in the templates' order:
  // the placeholders filled in, a text that starts with a digit (after an optional sign) as a
  // number; those that name the source are not exact.
  std::vector<RegistryValue> settingValues(const DualString& dir, const DualString& src) const;

 protected:
  // The text of the setting of that name (any case) for an install in dir; empty when none.
  DualString settingIn(const DualString& name, const DualString& dir) const;

 private:
  platform::RegistryRoot registryRoot_;
  DualString registryKey_;  // ASCII, so safe to form before the locale is set
  const char* const* registryTemplates_;
};

// The texts every brand adds: the key name below the brand's key, and either the per-user
// data folder name (brand 1) or the program file name (brands 2 and 3).
class BrandApp : public AppBase {
 public:
  BrandApp(platform::RegistryRoot root, const char* keyPrefix, int controlId, int imageId,
           const char* const* registryTemplates, uint64_t installSize, const char* displayName,
           const char* shortName, const char* recordId, const char* keyName, const char* auxName);

  DualString keyName() const;
  DualString auxName() const;

 private:
  const char* keyName_;  // ASCII
  const char* auxName_;  // UTF-8
};

// Brand 1: settings below HKLM\Software\Hoshikage\KMD.<keyName>; data in roaming app data.
class KometApp : public BrandApp {
 public:
  KometApp(int controlId, int imageId, const char* const* registryTemplates, uint64_t installSize,
           const char* displayName, const char* shortName, const char* recordId,
           const char* keyName, const char* auxName);
  bool isRegistered() const override;
  DualString programPath() const override;
  DualString programPathIn(const DualString& dir) const override;
  DualString machineProgramPath() const override;
  DualString userDataDir() const override;
  DualString userDataRoot() const override;
  bool allowsProgramFiles() const override { return true; }
};

// Brand 2: settings below HKCU\Software\Nebra\<keyName>.
class NebraApp : public BrandApp {
 public:
  NebraApp(int controlId, int imageId, const char* const* registryTemplates, uint64_t installSize,
           const char* displayName, const char* shortName, const char* recordId,
           const char* keyName, const char* auxName);
  bool isRegistered() const override;
  DualString programPath() const override;
  DualString programPathIn(const DualString& dir) const override;
  DualString machineProgramPath() const override;
};

// Brand 3: settings below HKCU\Software\Rapto\<keyName>.
class RaptoApp : public BrandApp {
 public:
  RaptoApp(int controlId, int imageId, const char* const* registryTemplates, uint64_t installSize,
           const char* displayName, const char* shortName, const char* recordId,
           const char* keyName, const char* auxName);
  bool isRegistered() const override;
  DualString programPath() const override;
  DualString programPathIn(const DualString& dir) const override;
  DualString machineProgramPath() const override;
};
