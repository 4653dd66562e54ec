#pragma once

// Titles laid out on the host platform as the installer leaves them, for the uninstaller's
// tests: files in the title's folder, its settings and its place in the pack's list, its
// uninstall entry, its Start-menu folder and, on request, its per-user folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/paths.h"
#include "core/registry_values.h"
#include "core/title_catalogue.h"
#include "core/uninstall_entry.h"
#include "platform/host/host_platform.h"

namespace remover_test {

constexpr const char16_t* kCommonPrograms =
    u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
constexpr const char16_t* kStartMenuRoot =
    u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\ほしかげ堂スペシャルパック";
constexpr const char16_t* kLocalAppData = u"C:\\Users\\tester\\AppData\\Local";

inline AppBase& titleAt(int position) {
  return *static_cast<AppBase*>(titleCatalogue().at(position));
}

// The system folders of a Windows machine, as the host shell names them.
inline void setSystemFolders(platform::host::HostPlatform& host) {
  using platform::SpecialFolder;
  auto& shell = host.shell;
  shell.setSpecialFolder(SpecialFolder::CommonPrograms, kCommonPrograms);
  shell.setSpecialFolder(SpecialFolder::LocalAppData, kLocalAppData);
  shell.setSpecialFolder(SpecialFolder::RoamingAppData, u"C:\\Users\\tester\\AppData\\Roaming");
  shell.setSpecialFolder(SpecialFolder::ProgramFiles, u"C:\\Program Files (x86)");
  shell.setSpecialFolder(SpecialFolder::ProgramFilesX86, u"C:\\Program Files (x86)");
  shell.setSpecialFolder(SpecialFolder::ProgramFiles64, u"C:\\Program Files");
  shell.setSpecialFolder(SpecialFolder::Windows, u"C:\\Windows");
  shell.setSpecialFolder(SpecialFolder::Profile, u"C:\\Users\\tester");
  shell.setSpecialFolder(SpecialFolder::ProfilesRoot, u"C:\\Users");
  shell.setSpecialFolder(SpecialFolder::CommonAppData, u"C:\\ProgramData");
  shell.setSpecialFolder(
      SpecialFolder::Programs,
      u"C:\\Users\\tester\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs");
  host.files.makeDirectories(kCommonPrograms);
  host.files.makeDirectories(kLocalAppData);
}

inline void writeFile(platform::host::HostPlatform& host, const DualString& path,
                      const std::string& bytes = "data") {
  const auto file = host.files.hostPath(path);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

inline bool exists(platform::host::HostPlatform& host, const DualString& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(host.files.hostPath(path), error));
}

// Where the system keeps what the title writes into its folder without administrator rights.
inline DualString perUserFolder(const DualString& dir) {
  return pathJoin(pathJoin(kLocalAppData, u"VirtualStore"), dir.mid(2));
}

// Which parts of an installed title to lay out.
struct Layout {
  bool files = true;      // its folder with its program and a sub-folder
  bool startMenu = true;  // its Start-menu folder with two shortcuts
  bool perUser = false;   // its folder in the virtual store
};

// Installs the title at `dir` as the installer would; `dir` as the settings record it.
inline void installTitle(platform::host::HostPlatform& host, int position, const DualString& dir,
                         Layout layout = Layout()) {
  AppBase& title = titleAt(position);
  ASSERT_TRUE(title.registerInstall(dir, u"E:\\"));
  // The whole entry, as the installer writes it: the removal must leave no value of it.
  ASSERT_TRUE(uninstall_entry::write(
      title, {dir, pathJoin(dir, u"remover.exe"), title.programPath(), u"20261215",
              pathJoin(dir, u"placer.exe"), u"E:\\"}));
  if (layout.files) {
    writeFile(host, title.programPath());
    writeFile(host, pathJoin(dir, u"remover.exe"));
    writeFile(host, pathJoin(dir, u"data\\script.arc"));
  }
  if (layout.startMenu) {
    const DualString folder = pathJoin(kStartMenuRoot, title.displayName());
    writeFile(host, pathJoin(folder, title.displayName() + DualString(u" 実行.lnk")));
    writeFile(host, pathJoin(folder, title.displayName() + DualString(u" アンインストール.lnk")));
  }
  if (layout.perUser) writeFile(host, pathJoin(perUserFolder(dir), u"save\\save01.dat"));
}

inline bool uninstallEntryExists(platform::host::HostPlatform& host, int position) {
  return host.registry.keyExists(platform::RegistryRoot::LocalMachine,
                                 titleAt(position).uninstallKeyPath());
}

}  // namespace remover_test
