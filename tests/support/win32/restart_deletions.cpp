/*
 * Reads the session manager's list of pending file operations from the registry and can write it
 * back shortened. Both public functions start from operations(), which returns a flat vector with
 * a path at each even index and its new name right after it. One picks the pairs whose new name is
 * empty, the other copies the pairs it keeps into a new value. When the key cannot be opened, the
 * list counts as empty or stays as it was.
 */
#include "tests/support/win32/restart_deletions.h"

#include "platform/win32/windows_api.h"

namespace test_driver {
namespace {

constexpr wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPending[] = L"PendingFileRenameOperations";
constexpr wchar_t kNtPrefix[] = L"\\??\\";

// The list as pairs: the path, then its new name (empty for a deletion).
std::vector<std::wstring> operations() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return {};
  }
  DWORD bytes = 0;
  std::vector<wchar_t> data;
  if (RegQueryValueExW(key, kPending, nullptr, nullptr, nullptr, &bytes) == ERROR_SUCCESS) {
    // The two extra zeros end the last string and the list even if the stored value lacks its
    // terminators.
    data.resize(bytes / sizeof(wchar_t) + 2, L'\0');
    RegQueryValueExW(key, kPending, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &bytes);
  }
  RegCloseKey(key);
  // Strings one after the other; a second empty string in a row only where a pair's new name
  // is empty, so the list is read pair by pair up to the first empty path.
  std::vector<std::wstring> texts;
  size_t at = 0;
  while (at < data.size() && data[at] != 0) {
    for (int part = 0; part < 2 && at < data.size(); ++part) {
      texts.emplace_back(&data[at]);
      at += texts.back().size() + 1;
    }
  }
  if (texts.size() % 2 == 1) texts.emplace_back();
  return texts;
}

std::wstring dosPath(const std::wstring& path) {
  return path.compare(0, 4, kNtPrefix) == 0 ? path.substr(4) : path;
}

}  // namespace

std::vector<std::wstring> deletionsAtRestart() {
  const std::vector<std::wstring> texts = operations();
  std::vector<std::wstring> paths;
  for (size_t i = 0; i + 1 < texts.size(); i += 2) {
    if (texts[i + 1].empty()) paths.push_back(dosPath(texts[i]));
  }
  return paths;
}

void forgetDeletionsAtRestartBelow(const std::wstring& folder) {
  const std::vector<std::wstring> texts = operations();
  std::vector<wchar_t> kept;
  bool changed = false;
  for (size_t i = 0; i + 1 < texts.size(); i += 2) {
    const std::wstring path = dosPath(texts[i]);
    // The next character must be a backslash or the end, so C:\t\a takes in C:\t\a\x but not
    // C:\t\ab. The folder must therefore come without a trailing backslash.
    const bool below = _wcsnicmp(path.c_str(), folder.c_str(), folder.size()) == 0 &&
                       (path.size() == folder.size() || path[folder.size()] == L'\\');
    if (below) {
      changed = true;
      continue;
    }
    for (size_t j = i; j < i + 2; ++j) {
      // The strings go back as they were read, prefix included; dosPath serves only the
      // comparison.
      kept.insert(kept.end(), texts[j].begin(), texts[j].end());
      kept.push_back(L'\0');
    }
  }
  if (!changed) return;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
    return;
  }
  if (kept.empty()) {
    RegDeleteValueW(key, kPending);
  } else {
    // A multi-string value ends with one more zero after the last string's own.
    kept.push_back(L'\0');
    RegSetValueExW(key, kPending, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()),
                   static_cast<DWORD>(kept.size() * sizeof(wchar_t)));
  }
  RegCloseKey(key);
}

}  // namespace test_driver
