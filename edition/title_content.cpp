/*
 * Plans what a title's archive holds: names, sizes, checksums and texts, with data files kept as
 * plans instead of bytes. planTitleContent collects the doc folder, the read-me, the program and
 * the data files, derives the manifest from them, and sorts the result by name. Each data file is
 * generated once here just for its CRC-32, so a DataFileStream has to give the same bytes whenever
 * it is made from the same plan.
 */
#include "edition/title_content.h"

#include <algorithm>
#include <fstream>

#include "core/title_record.h"
#include "edition/title_files.h"

ProgramFileInfo readProgramFileInfo(const std::filesystem::path& path) {
  ProgramFileInfo info;
  std::ifstream in(path, std::ios::binary);
  if (!in) return info;
  FileChecksum sum;
  char buffer[1 << 16];
  // The last, partial block makes read fail although bytes have arrived, hence the test of gcount.
  // A file of 100,000 bytes gives 65,536, then 34,464, then 0.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    sum.update(buffer, static_cast<size_t>(in.gcount()));
  }
  info.present = true;
  info.size = sum.size();
  info.crc32 = sum.crc32();
  return info;
}

namespace {

// Room kept for the manifest when sharing out the title's size; a manifest is far smaller.
constexpr uint64_t kManifestAllowance = 4096;

std::string docText(const BrandApp& title, const std::string& program) {
  // UTF-8 with a byte-order mark and CR LF, so Notepad shows it right on any system.
  std::string text = "\xEF\xBB\xBF";
  text += "\xE3\x80\x8C" + title.displayName().toUtf8() + "\xE3\x80\x8D\r\n\r\n";  // 「」
  text +=
      "このフォルダーには、ほしかげ堂スペシャルパックの動作確認用サンプルタイトルが入って"
      "います。\r\n";
  if (!program.empty()) text += "起動するには " + program + " を実行してください。\r\n";
  text += "データファイルの一覧と検査値は manifest.txt にあります。\r\n";
  return text;
}

uint32_t crcOf(const std::string& bytes) {
  FileChecksum sum;
  sum.update(bytes.data(), bytes.size());
  return sum.crc32();
}

}  // namespace

uint64_t fullSizeDataBytes(const BrandApp& title, const ProgramFileInfo& program) {
  const uint64_t others = docText(title, titleProgramName(title)).size() +
                          (program.present ? program.size : 0) + kManifestAllowance;
  // Keeps at least one block for each data file, however small the title's size is.
  const uint64_t minimum = titleDataFiles(title).size() * DataFileStream::kBlockSize;
  // The comparison also keeps the unsigned subtraction from wrapping. With an installSize of 100
  // MB and 1 MB of other files the data gets 99 MB.
  return title.installSize() > others + minimum ? title.installSize() - others : minimum;
}

std::vector<TitleMember> planTitleContent(const BrandApp& title, uint64_t dataBytes, uint64_t seed,
                                          const ProgramFileInfo& program) {
  const std::string programName = titleProgramName(title);
  // kFullSize is 0, so a request for zero data bytes means a full-size title, not one without
  // data.
  if (dataBytes == kFullSize) dataBytes = fullSizeDataBytes(title, program);
  std::vector<TitleMember> members;

  TitleMember folder;
  folder.name = kTitleDocFolder;
  folder.type = TitleMember::Type::Directory;
  members.push_back(folder);

  TitleMember doc;
  doc.name = std::string(kTitleDocFolder) + "はじめにお読みください.txt";
  doc.type = TitleMember::Type::Text;
  doc.text = docText(title, programName);
  doc.size = doc.text.size();
  doc.crc32 = crcOf(doc.text);
  members.push_back(doc);

  // Without a program file or a name for it the archive simply has no program, and neither has the
  // manifest.
  if (program.present && !programName.empty()) {
    TitleMember exe;
    exe.name = programName;
    exe.type = TitleMember::Type::Program;
    exe.size = program.size;
    exe.crc32 = program.crc32;
    members.push_back(exe);
  }

  std::vector<uint8_t> buffer(1 << 20);
  for (const DataFilePlan& plan :
       planDataFiles(title.recordId().toUtf8(), titleDataFiles(title), dataBytes, seed)) {
    TitleMember file;
    file.name = plan.name;
    file.type = TitleMember::Type::DataFile;
    file.data = plan;
    file.size = plan.size;
    DataFileStream stream(plan);
    FileChecksum sum;
    for (size_t n; (n = stream.read(buffer.data(), buffer.size())) > 0;) {
      sum.update(buffer.data(), n);
    }
    file.crc32 = sum.crc32();
    members.push_back(file);
  }

  TitleMember manifest;
  manifest.name = kManifestFileName;
  manifest.type = TitleMember::Type::Text;
  // Has to come after all other members are complete, since their sizes and checksums are copied
  // into the text.
  manifest.text = formatManifest(title.recordId().toUtf8(), manifestEntriesOf(members));
  manifest.size = manifest.text.size();
  manifest.crc32 = crcOf(manifest.text);
  members.push_back(manifest);

  // Names compare byte by byte and a prefix sorts first, so the entry "doc/" comes before the
  // files inside it.
  std::sort(members.begin(), members.end(),
            [](const TitleMember& a, const TitleMember& b) { return a.name < b.name; });
  return members;
}

std::vector<ManifestEntry> manifestEntriesOf(const std::vector<TitleMember>& members) {
  std::vector<ManifestEntry> entries;
  for (const TitleMember& m : members) {
    // A directory has no content to check, and the manifest can't contain its own checksum.
    if (m.type == TitleMember::Type::Directory || m.name == kManifestFileName) continue;
    ManifestEntry e;
    e.name = m.name;
    e.size = m.size;
    e.crc32 = m.crc32;
    entries.push_back(e);
  }
  // Sorted here as well, because planTitleContent calls this before it sorts its members.
  std::sort(entries.begin(), entries.end(),
            [](const ManifestEntry& a, const ManifestEntry& b) { return a.name < b.name; });
  return entries;
}
