#include "edition/sample_title/title_check.h"

#include <cstring>

#include "core/title_record.h"
#include "edition/manifest.h"
#include "edition/sample_title/texts.h"
#include "edition/title_files.h"
#include "platform/win32/windows_api.h"

namespace texts = sample_title_texts;

namespace {

std::wstring fromUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

// A setting as text: strings as they are, numbers in decimal; false when it is missing.
bool readSetting(HKEY key, const std::wstring& name, std::wstring* value) {
  if (!key) return false;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    return false;
  }
  std::vector<BYTE> data(size + sizeof(wchar_t));
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
    return false;
  }
  if (type == REG_DWORD && size == sizeof(DWORD)) {
    DWORD number;
    std::memcpy(&number, data.data(), sizeof number);
    *value = std::to_wstring(number);
    return true;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  value->assign(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
  while (!value->empty() && value->back() == L'\0') value->pop_back();
  return true;
}

enum class FileState { Present, Missing, Damaged };

FileState checkFile(const std::wstring& path, const ManifestEntry& expected, uint64_t* size) {
  platform::win32::ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                                                 nullptr));
  if (!file.valid()) {
    const DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? FileState::Missing
                                                                  : FileState::Damaged;
  }
  FileChecksum sum;
  std::vector<char> buffer(1 << 16);
  DWORD read = 0;
  while (ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) &&
         read > 0) {
    sum.update(buffer.data(), read);
  }
  *size = sum.size();
  return sum.size() == expected.size && sum.crc32() == expected.crc32 ? FileState::Present
                                                                      : FileState::Damaged;
}

bool readManifest(const std::wstring& path, std::vector<ManifestEntry>* entries) {
  platform::win32::ScopedHandle file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return false;
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    text.append(buffer, read);
  }
  return parseManifest(text, entries) && !entries->empty();
}

}  // namespace

TitleCheck checkTitle(const BrandApp& title, const std::wstring& programFolder) {
  TitleCheck check;
  check.name = fromUtf8(title.displayName().toUtf8());

  HKEY root = title.registryRoot() == platform::RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE
                                                                           : HKEY_CURRENT_USER;
  // The shipped programs are 32-bit: read the machine-wide settings where they were written.
  const REGSAM view = root == HKEY_LOCAL_MACHINE ? KEY_WOW64_32KEY : 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, platform::win32::wide(title.registryKey()), 0, KEY_READ | view, &key) !=
      ERROR_SUCCESS) {
    key = nullptr;
  }

  for (const char* const* t = title.registryTemplates(); t && *t; ++t) {
    const char* equals = std::strchr(*t, '=');
    if (!equals) continue;
    const std::wstring name = fromUtf8(std::string(*t, equals));
    std::wstring value;
    const bool present = readSetting(key, name, &value);
    check.settingLines.push_back(name + L" = " + (present ? value : texts::kSettingMissing));
  }

  std::vector<ManifestEntry> manifest;
  const bool haveManifest =
      readManifest(programFolder + L"\\" + fromUtf8(kManifestFileName), &manifest);
  check.allPresent = haveManifest;
  for (const std::string& file : titleDataFiles(title)) {
    // The setting whose template names this file: "NAME=%dir%\file".
    std::wstring settingName;
    for (const char* const* t = title.registryTemplates(); t && *t; ++t) {
      const std::string text = *t;
      const size_t equals = text.find('=');
      if (equals != std::string::npos &&
          text.compare(equals + 1, std::string::npos, "%dir%\\" + file) == 0) {
        settingName = fromUtf8(text.substr(0, equals));
      }
    }
    std::wstring line = fromUtf8(file) + L": ";
    std::wstring path;
    const ManifestEntry* expected = haveManifest ? findManifestEntry(manifest, file) : nullptr;
    if (!readSetting(key, settingName, &path)) {
      line += texts::kFileNoSetting;
      check.allPresent = false;
    } else if (haveManifest && !expected) {
      line += texts::kFileUnlisted;
      check.allPresent = false;
    } else if (!expected) {
      const DWORD attributes = GetFileAttributesW(path.c_str());
      line += attributes == INVALID_FILE_ATTRIBUTES ? texts::kFileMissing : texts::kFileUnchecked;
    } else {
      uint64_t size = 0;
      switch (checkFile(path, *expected, &size)) {
        case FileState::Present:
          line += std::wstring(texts::kFilePresent) + L" (" + std::to_wstring(size) +
                  texts::kBytes + L")";
          break;
        case FileState::Missing:
          line += texts::kFileMissing;
          check.allPresent = false;
          break;
        case FileState::Damaged:
          line += texts::kFileDamaged;
          check.allPresent = false;
          break;
      }
    }
    check.fileLines.push_back(line);
  }
  if (key) RegCloseKey(key);

  check.summary = !haveManifest      ? texts::kNoManifest
                  : check.allPresent ? texts::kAllPresent
                                     : texts::kSomeNotPresent;
  return check;
}
