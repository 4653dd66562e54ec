/*
 * Compares an installed title with its registry settings and its manifest, and returns the
 * findings as lines of text. checkTitle opens the title's registry key and goes through the
 * setting templates twice: first to show each value, then to take the values that name data files
 * as paths and check those files. Each file is read in full and its size and CRC-32 are compared
 * with the manifest entry. Without a usable manifest only the existence of the files is tested.
 */
#include "edition/sample_title/title_check.h"

#include <cstring>
#include <memory>

#include "core/title_record.h"
#include "edition/manifest.h"
#include "edition/sample_title/texts.h"
#include "edition/title_files.h"
#include "platform/win32/registry.h"
#include "platform/win32/windows_api.h"

namespace texts = sample_title_texts;

namespace {

using platform::win32::wide;

std::wstring fromUtf8(const std::string& text) { return wide(DualString::fromUtf8(text.c_str())); }

// A setting as text: strings as they are, numbers in decimal; false when it is missing.
bool readSetting(platform::RegistryKey* key, const std::string& name, std::wstring* value) {
  // A null key counts as a missing setting, so checkTitle can pass on the result of open without
  // testing it.
  if (!key) return false;
  platform::RegistryValueType type = platform::RegistryValueType::None;
  std::vector<uint8_t> data;
  if (!key->queryValue(DualString::fromUtf8(name.c_str()), &type, &data)) return false;
  // A Dword of another length than four bytes falls through to the type test below and is refused.
  if (type == platform::RegistryValueType::Dword && data.size() == sizeof(uint32_t)) {
    uint32_t number;
    std::memcpy(&number, data.data(), sizeof number);
    *value = std::to_wstring(number);
    return true;
  }
  if (type != platform::RegistryValueType::String &&
      type != platform::RegistryValueType::ExpandString) {
    return false;
  }
  // Drops an odd trailing byte, since wchar_t has two bytes on Windows: 7 bytes become 6, which is
  // 3 characters.
  data.resize(data.size() / sizeof(wchar_t) * sizeof(wchar_t));
  // Registry strings may be stored with or without terminating nulls, so the loop after this
  // removes whatever number there is.
  value->assign(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  while (!value->empty() && value->back() == L'\0') value->pop_back();
  return true;
}

enum class FileState { Present, Missing, Damaged };

// Sets *size only when the file could be opened.
FileState checkFile(const std::wstring& path, const ManifestEntry& expected, uint64_t* size) {
  platform::win32::ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                                                 nullptr));
  if (!file.valid()) {
    const DWORD e = GetLastError();
    // Only a file or folder that isn't there is Missing. A file that exists but can't be opened,
    // for example because access is denied, is reported as Damaged.
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? FileState::Missing
                                                                  : FileState::Damaged;
  }
  FileChecksum sum;
  std::vector<char> buffer(1 << 16);
  DWORD read = 0;
  // A failed read ends the loop just as the end of the file does; the bytes it leaves uncounted
  // then show up in the comparison with the expected size.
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
  // A manifest without entries is treated like an unreadable one, so checkTitle has one case for
  // both.
  return parseManifest(text, entries) && !entries->empty();
}

}  // namespace

TitleCheck checkTitle(const BrandApp& title, const std::wstring& programFolder) {
  TitleCheck check;
  check.name = wide(title.displayName());

  // The settings where the pack's programs wrote them: the machine-wide ones in the 32-bit view.
  const std::unique_ptr<platform::RegistryKey> key = platform::win32::Win32Registry().open(
      title.registryRoot(), title.registryKey(), platform::RegistryAccess::Read);
  const std::vector<SettingTemplate> settings = title.settingTemplates();
  for (const SettingTemplate& setting : settings) {
    std::wstring value;
    const bool present = readSetting(key.get(), setting.name, &value);
    check.settingLines.push_back(fromUtf8(setting.name) + L" = " +
                                 (present ? value : texts::kSettingMissing));
  }

  std::vector<ManifestEntry> manifest;
  const bool haveManifest =
      readManifest(programFolder + L"\\" + fromUtf8(kManifestFileName), &manifest);
  // Starts from the manifest's state and is only ever cleared below. With a manifest and no data
  // files to check it therefore stays true.
  check.allPresent = haveManifest;
  for (const SettingTemplate& setting : settings) {
    const std::string file = dataFileNamedBy(setting);
    // An empty name stands for a setting that names no data file; such a setting appears only
    // among the setting lines.
    if (file.empty()) continue;
    std::wstring line = fromUtf8(file) + L": ";
    std::wstring path;
    // The entry is looked up by the file name from the template, while the file itself is opened
    // at the path stored in the registry. The pointer stays valid because the manifest isn't
    // changed after reading.
    const ManifestEntry* expected = haveManifest ? findManifestEntry(manifest, file) : nullptr;
    if (!readSetting(key.get(), setting.name, &path)) {
      line += texts::kFileNoSetting;
      check.allPresent = false;
    } else if (haveManifest && !expected) {
      line += texts::kFileUnlisted;
      check.allPresent = false;
    } else if (!expected) {
      // Reached only without a manifest, where allPresent is already false. There is nothing to
      // compare with, so a file that exists is reported as unchecked, not as present.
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

  // The manifest is tested first because allPresent is false without one too, and the summary
  // would otherwise blame the data files.
  check.summary = !haveManifest      ? texts::kNoManifest
                  : check.allPresent ? texts::kAllPresent
                                     : texts::kSomeNotPresent;
  return check;
}
