/*
 * Reads file names out of catalogue records, the ".exe" ending telling programs from data. The
 * reverse lookup derives each title's program name afresh as it walks the records, so no state is
 * kept here.
 */
#include "edition/title_files.h"

#include "core/title_catalogue.h"
#include "core/title_record.h"

namespace {

bool endsWithExe(const std::string& name) {
  // Without this, size() - 4 would wrap around and substr would throw.
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return tail == ".exe";
}

bool equalIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only A-Z is folded, so the bytes of non-ASCII UTF-8 characters must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string dataFileNamedBy(const SettingTemplate& setting) {
  const std::string kDirPrefix = "%dir%\\";
  // A value shorter than the prefix compares unequal, so the substr below stays in range.
  // "%dir%\a.dat" gives "a.dat"; the bare prefix gives an empty name, which titleDataFiles skips.
  if (setting.value.compare(0, kDirPrefix.size(), kDirPrefix) != 0) return std::string();
  const std::string name = setting.value.substr(kDirPrefix.size());
  return endsWithExe(name) ? std::string() : name;
}

std::vector<std::string> titleDataFiles(const AppBase& title) {
  std::vector<std::string> names;
  for (const SettingTemplate& setting : title.settingTemplates()) {
    const std::string name = dataFileNamedBy(setting);
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

std::string titleProgramName(const BrandApp& title) {
  const std::string aux = title.auxName().toUtf8();
  return endsWithExe(aux) ? aux : std::string();
}

const BrandApp* titleByProgramName(const std::string& fileName) {
  const AppInfo* const* records = allTitleRecords();
  for (int i = 0; i < kTitleRecordCount; ++i) {
    const auto* title = dynamic_cast<const BrandApp*>(records[i]);
    if (!title) continue;
    const std::string program = titleProgramName(*title);
    // The empty check keeps an empty fileName from matching a title without a program name; the
    // first match in record order wins.
    if (!program.empty() && equalIgnoringAsciiCase(program, fileName)) return title;
  }
  return nullptr;
}
