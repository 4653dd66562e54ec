#include "tests/support/platform_under_test.h"

#include <filesystem>
#include <string>
#include <vector>

#include "platform/services.h"

#ifdef _WIN32
#include "platform/win32/registry.h"
#include "platform/win32/windows_api.h"
// After <windows.h>, which it needs:
#include <winioctl.h>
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
  bool makeLink(const DualString& link, const DualString& target) override {
    std::error_code error;
    std::filesystem::create_directory_symlink(host_.files.hostPath(target),
                                              host_.files.hostPath(link), error);
    return !error;
  }
  bool removeLink(const DualString& link) override {
    std::error_code error;
    return std::filesystem::remove(host_.files.hostPath(link), error);
  }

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
  bool makeLink(const DualString& link, const DualString& target) override {
    return makeJunction(platform::win32::wide(link), platform::win32::wide(target));
  }
  bool removeLink(const DualString& link) override {
    return ::removeLink(platform::win32::wide(link));
  }

 private:
  platform::Services previous_;
  DualString scratch_;
  std::vector<DualString> created_;
};

#endif

}  // namespace

#ifdef _WIN32
namespace {

// Starts a shell line on Wine's Unix side with the Unix paths of `first` and `second` as $0 and
// $1. Wine starts a Unix program through CreateProcessW but hands back no handle of it (the
// process handle null, the thread handle left as it was on Wine's stack, where it may equal a
// handle of this program's own), so nothing is waited for or closed: callers poll for the
// result. False off Wine.
bool runOnWinesUnixSide(const char* line, const std::wstring& first, const std::wstring& second) {
  using UnixNameFn = char*(CDECL*)(const wchar_t*);
  const auto unixName = reinterpret_cast<UnixNameFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return false;
  char* firstName = unixName(first.c_str());
  char* secondName = unixName(second.c_str());
  bool ran = false;
  if (firstName != nullptr && secondName != nullptr) {
    const std::string command = std::string("Z:\\bin\\sh -c \"") + line + "\" \"" + firstName +
                                "\" \"" + secondName + "\"";
    std::wstring wideCommand(command.size() + 1, L'\0');
    wideCommand.resize(MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, &wideCommand[0],
                                           static_cast<int>(wideCommand.size())));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ran = CreateProcessW(nullptr, &wideCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                         &startup, &process) != FALSE;
    if (ran && process.hProcess != nullptr) {  // a Windows program after all
      WaitForSingleObject(process.hProcess, 10000);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  }
  HeapFree(GetProcessHeap(), 0, firstName);
  HeapFree(GetProcessHeap(), 0, secondName);
  return ran;
}

// Polls until the path's attributes tell a link, or not (the Unix side's changes show late).
bool showsAsLink(const std::wstring& path, bool link) {
  for (int i = 0; i < 100; ++i) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const bool isLink =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (isLink == link) return true;
    Sleep(20);
  }
  return false;
}

// Wine makes no junctions, but shows a symbolic link of its Unix side as one (to the target's
// own path: one that leads through its drive letters' links shows as a plain folder).
bool makeWineLink(const std::wstring& link, const std::wstring& target) {
  return runOnWinesUnixSide("ln -s \\\"$(readlink -f \\\"$0\\\")\\\" \\\"$1\\\"", target, link) &&
         showsAsLink(link, true);
}

}  // namespace

bool removeLink(const std::wstring& link) {
  // Wine follows even a link it was asked to open as itself: its own calls would delete the
  // target. Windows removes a junction as a link.
  if (runOnWinesUnixSide("rm -f \\\"$0\\\"", link, link)) return showsAsLink(link, false);
  return RemoveDirectoryW(link.c_str()) != FALSE;
}

// Makes the empty folder `link` a junction to `target`: the mount-point reparse data is the
// NT path of the target and an empty print name.
bool makeJunction(const std::wstring& link, const std::wstring& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  const std::wstring ntTarget = L"\\??\\" + target;
  const WORD targetBytes = static_cast<WORD>(ntTarget.size() * sizeof(wchar_t));
  // ReparseTag, ReparseDataLength, Reserved, then the mount point's four offsets and lengths
  // and its path buffer: the target and an empty print name, each with its NUL.
  const WORD dataBytes = static_cast<WORD>(4 * sizeof(WORD) + targetBytes + 2 * sizeof(wchar_t));
  std::vector<BYTE> buffer(8 + dataBytes, 0);
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  const WORD header[6] = {dataBytes, 0, 0, targetBytes, static_cast<WORD>(targetBytes + 2), 0};
  memcpy(buffer.data(), &tag, sizeof tag);
  memcpy(buffer.data() + 4, header, sizeof header);
  memcpy(buffer.data() + 16, ntTarget.c_str(), targetBytes);
  platform::win32::ScopedHandle folder(
      CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  DWORD returned = 0;
  if (folder.valid() &&
      DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr) &&
      (GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return true;
  }
  folder.reset();
  RemoveDirectoryW(link.c_str());
  return makeWineLink(link, target);
}

#endif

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
