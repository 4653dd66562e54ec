#include "core/title_record.h"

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
    : AppBase(root, DualString(keyPrefix) + DualString::fromUtf8(keyName), displayName,
              shortName, recordId, controlId, imageId, registryTemplates, installSize),
      keyName_(keyName),
      auxName_(auxName) {}

DualString BrandApp::keyName() const { return DualString::fromUtf8(keyName_); }
DualString BrandApp::auxName() const { return DualString::fromUtf8(auxName_); }

KometApp::KometApp(int controlId, int imageId, const char* const* registryTemplates,
                   uint64_t installSize, const char* displayName, const char* shortName,
                   const char* recordId, const char* keyName, const char* auxName)
    : BrandApp(platform::RegistryRoot::LocalMachine, "Software\\Hoshikage\\KMD.", controlId,
               imageId, registryTemplates, installSize, displayName, shortName, recordId,
               keyName, auxName) {}

NebraApp::NebraApp(int controlId, int imageId, const char* const* registryTemplates,
                   uint64_t installSize, const char* displayName, const char* shortName,
                   const char* recordId, const char* keyName, const char* auxName)
    : BrandApp(platform::RegistryRoot::CurrentUser, "Software\\Nebra\\", controlId, imageId,
               registryTemplates, installSize, displayName, shortName, recordId, keyName,
               auxName) {}

RaptoApp::RaptoApp(int controlId, int imageId, const char* const* registryTemplates,
                   uint64_t installSize, const char* displayName, const char* shortName,
                   const char* recordId, const char* keyName, const char* auxName)
    : BrandApp(platform::RegistryRoot::CurrentUser, "Software\\Rapto\\", controlId, imageId,
               registryTemplates, installSize, displayName, shortName, recordId, keyName,
               auxName) {}
