#include "tests/support/platform_under_test.h"

#include <string>

#include "platform/services.h"

#ifdef _WIN32
#include "platform/win32/registry.h"
#include "platform/win32/windows_api.h"
#endif

namespace {

class HostUnderTest : public PlatformUnderTest {
 public:
  HostUnderTest() {
    host_.shell.setSpecialFolder(platform::SpecialFolder::LocalAppData,
                                 u"C:\\Users\\player\\AppData\\Local");
    host_.shell.setSpecialFolder(platform::SpecialFolder::RoamingAppData,
                                 u"C:\\Users\\player\\AppData\\Roaming");
  }
  std::string name() const override { return "host"; }
  void makeDirectories(const DualString& path) override { host_.files.makeDirectories(path); }
  DualString localAppData() override {
    return host_.shell.specialFolder(platform::SpecialFolder::LocalAppData);
  }
  DualString roamingAppData() override {
    return host_.shell.specialFolder(platform::SpecialFolder::RoamingAppData);
  }
  platform::host::HostRegistry* hostRegistry() override { return &host_.registry; }
  DualString scratchFolder() override {
    host_.files.makeDirectories(u"C:\\scratch");
    return u"C:\\scratch";
  }
  platform::host::HostFileSystem* hostFiles() override { return &host_.files; }
  void setReadOnly(const DualString& path) override { host_.files.setReadOnly(path, true); }

 private:
  platform::host::HostPlatform host_;
};

#ifdef _WIN32

// Deletes a key and everything below it, in the view the pack uses.
void deleteTree(HKEY parent, const wchar_t* name, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, name, 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS) return;
  wchar_t child[256];
  DWORD length = 256;
  while (RegEnumKeyExW(key, 0, child, &length, nullptr, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS) {
    deleteTree(key, child, view);
    length = 256;
  }
  RegDeleteKeyW(key, L"");
  RegCloseKey(key);
}

// The keys the tests write on the real system: the titles' own keys, the pack's list, and a
// scratch key. Deleted before and after each test.
void clearPackKeys() {
  struct Tree {
    platform::RegistryRoot root;
    const wchar_t* parent;
    const wchar_t* name;
  };
  const Tree trees[] = {
      {platform::RegistryRoot::CurrentUser, L"Software", L"Rapto"},
      {platform::RegistryRoot::CurrentUser, L"Software", L"Nebra"},
      {platform::RegistryRoot::CurrentUser, L"Software", L"PackTests"},
      {platform::RegistryRoot::LocalMachine, L"Software", L"Hoshikage"},
      {platform::RegistryRoot::LocalMachine, L"Software", L"PackTests"},
  };
  for (const Tree& tree : trees) {
    HKEY parent = nullptr;
    const REGSAM view = platform::win32::viewFlag(tree.root);
    if (RegOpenKeyExW(platform::win32::rootKey(tree.root), tree.parent, 0, KEY_ALL_ACCESS | view,
                      &parent) == ERROR_SUCCESS) {
      deleteTree(parent, tree.name, view);
      RegCloseKey(parent);
    }
  }
}

class Win32UnderTest : public PlatformUnderTest {
 public:
  Win32UnderTest() : previous_(platform::installed()) {
    platform::win32::installServices();
    clearPackKeys();
  }
  ~Win32UnderTest() override {
    clearPackKeys();
    if (!scratch_.isEmpty()) RemoveDirectoryW(platform::win32::wide(scratch_));
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
      RemoveDirectoryW(platform::win32::wide(*it));
    }
    platform::install(previous_);
  }
  std::string name() const override { return "win32"; }
  void makeDirectories(const DualString& path) override {
    // Made one level at a time, so that exactly what was made is removed again.
    PtrList<DualString> parts;
    path.split(parts, DualString(u"\\"));
    DualString sofar(u"");
    for (const DualString* part : parts) {
      sofar = sofar.isEmpty() ? *part : sofar + DualString(u"\\") + *part;
      if (sofar.length() > 2 && CreateDirectoryW(platform::win32::wide(sofar), nullptr)) {
        created_.push_back(sofar);
      }
    }
  }
  DualString localAppData() override {
    return platform::shell().specialFolder(platform::SpecialFolder::LocalAppData);
  }
  DualString roamingAppData() override {
    return platform::shell().specialFolder(platform::SpecialFolder::RoamingAppData);
  }
  DualString scratchFolder() override {
    if (scratch_.isEmpty()) {
      wchar_t temp[MAX_PATH + 1] = L"";
      GetTempPathW(MAX_PATH + 1, temp);
      scratch_ =
          platform::win32::fromWide(temp) +
          DualString::fromUtf8(("pack-scratch-" + std::to_string(GetCurrentProcessId())).c_str());
      CreateDirectoryW(platform::win32::wide(scratch_), nullptr);
    }
    return scratch_;
  }
  void setReadOnly(const DualString& path) override {
    SetFileAttributesW(platform::win32::wide(path), FILE_ATTRIBUTE_READONLY);
  }

 private:
  platform::Services previous_;
  DualString scratch_;
  std::vector<DualString> created_;
};

#endif

}  // namespace

std::vector<std::string> platformNames() {
#ifdef _WIN32
  return {"host", "win32"};
#else
  return {"host"};
#endif
}

std::unique_ptr<PlatformUnderTest> makePlatform(const std::string& name) {
#ifdef _WIN32
  if (name == "win32") return std::make_unique<Win32UnderTest>();
#else
  (void)name;
#endif
  return std::make_unique<HostUnderTest>();
}
