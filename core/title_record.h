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
  // that leaves it empty: the undo of an install that was cut off half-way. True when none of
  // it is left.
  virtual bool undoRegisterInstall() = 0;
  // Makes what registerInstall wrote durable on the disk (the registry flushed); false when
  // it cannot be.
  virtual bool flushRegistration() const = 0;
  // Whether the title may be installed below Program Files.
  virtual bool allowsProgramFiles() const { return false; }

  // isRegistered, and the record id is one of the entries of the installed-package list.
  bool isInstalled() const;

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
};
