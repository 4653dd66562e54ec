// The edition builder against the real tools: libzip writes, unzip and xorriso read back.

#include "edition/edition_builder.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>

#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "core/data_volumes.h"
#include "edition/disc_image.h"
#include "edition/manifest.h"
#include "edition/readme_document.h"

namespace fs = std::filesystem;

namespace {

using Paths = std::set<std::string>;

// Binary mode keeps line breaks as they are stored. A file that cannot be opened reads as an empty
// string, so a missing file fails the comparison with its expected text.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// mkdtemp replaces the X's in the buffer it is given, so the pattern is a writable string and
// holds the real folder name afterwards.
fs::path makeTempDir() {
  std::string pattern = (fs::temp_directory_path() / "edition-test-XXXXXX").string();
  EXPECT_NE(mkdtemp(&pattern[0]), nullptr);
  return pattern;
}

// Every file and folder below root, relative, with '/' and folders ending in '/'.
Paths treeOf(const fs::path& root) {
  Paths paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) rel += "/";
    paths.insert(rel);
  }
  // As a set, the result does not depend on the order in which the file system lists its entries.
  return paths;
}

// Runs a tool; its exit code, and its output in *output.
int run(const std::vector<std::string>& argv, std::string* output, const fs::path& scratch) {
  // The log lies directly in the scratch folder, beside the folders that tests extract into, so it
  // does not turn up in their treeOf.
  const fs::path log = scratch / "tool.log";
  const int code = runProgram(argv, log);
  *output = readFile(log);
  return code;
}

// Splits at each line feed and drops it. Text after the last line feed is not returned: "a\nb\n"
// gives a and b, but "a\nb" gives only a.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(text.substr(start, end - start));
  }
  return out;
}

// The members of each template set's archive, as the catalogue's templates name them.
Paths expectedMembers(const AppInfo& title) {
  // Keyed by control id and looked up with at(), which throws for an id without a row, so a title
  // added to the catalogue needs a row here too.
  const std::map<int, std::pair<const char*, Paths>> byTitle = {
      {1017, {"hoshioka.exe", {"script.arc", "pict.arc", "bgm.arc", "voice.arc", "se.arc"}}},
      {1018, {"soukyu.exe", {"msg.arc", "gra.arc", "snd.arc", "dat.arc", "system.arc"}}},
      {1019, {"tsukikage.exe", {"msg.arc", "gra.arc", "snd.arc", "dat.arc", "system.arc"}}},
      {1020, {"byakuya.exe", {"msg.arc", "gra.arc", "snd.arc", "dat.arc", "system.arc"}}},
      {1021, {"kazemachi.exe", {"msg.arc", "gra.arc", "snd.arc", "dat.arc", "sys.arc"}}},
      {1022, {"garasu.exe", {"msg.arc", "gra.arc", "snd.arc", "dat.arc", "sys.arc"}}},
      {1023, {"shiosai.exe", {"msg.arc", "gra.arc", "snd.arc", "dat.arc", "sys.arc"}}},
  };
  const auto& [program, data] = byTitle.at(title.controlId());
  Paths members = data;
  // With the five data files these four make nine members, the count the test of the archive
  // records expects.
  members.insert({program, "manifest.txt", "doc/", "doc/はじめにお読みください.txt"});
  return members;
}

// Indexed from 0 while the volumes count from 1: disc_s1 holds kMarkers[0]. The texts are written
// out here instead of being read from dataVolumes(), so the files are compared with fixed text.
const char* const kMarkers[] = {
    "hkset.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.disc.s1",
    "hkset.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.disc.s2",
    "hkset.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.disc.s3",
};

// The program's name is part of the content, so two programs copied under each other's names would
// fail the comparison.
std::string standIn(const std::string& program) { return "MZ stand-in for " + program + "\n"; }

// One central directory record of an archive, as the installer's reader sees it.
struct CentralRecord {
  std::string name;
  uint16_t flags, method;
  std::vector<uint16_t> extraIds;
};

// Reads n bytes (at most 4) as a little-endian number, from the highest byte down: the bytes 50 4B
// give 0x4B, then 0x4B50. The cast to unsigned char keeps bytes from 0x80 up from being
// sign-extended. The caller keeps at + n within the string.
uint32_t le(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// Walks the directory at the end of a ZIP archive by hand, to show raw flags and extra fields as
// they are stored. Returns no records if the end record is not found.
std::vector<CentralRecord> centralDirectory(const std::string& zip) {
  std::vector<CentralRecord> records;
  // The end record closes the archive, so the search runs backwards; the same four bytes could
  // turn up earlier in compressed data.
  const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) return records;
  // In the end record, offset 16 holds where the directory starts, counted from the start of the
  // archive, and offset 10 holds the number of its entries.
  size_t at = le(zip, end + 16, 4);
  // A directory record has 46 fixed bytes, and the loop stops if fewer are left.
  for (uint32_t i = 0, n = le(zip, end + 10, 2); i < n && at + 46 <= zip.size(); ++i) {
    CentralRecord r;
    r.flags = static_cast<uint16_t>(le(zip, at + 8, 2));
    r.method = static_cast<uint16_t>(le(zip, at + 10, 2));
    // The name, the extra field and the comment follow the fixed part in this order, each with its
    // own length.
    const size_t nameLen = le(zip, at + 28, 2), extraLen = le(zip, at + 30, 2),
                 commentLen = le(zip, at + 32, 2);
    r.name = zip.substr(at + 46, nameLen);
    // The extra field is a chain of blocks: two bytes of id, two bytes of length, then the data. A
    // block with 5 bytes of data therefore takes 9, and the next id follows it.
    for (size_t x = at + 46 + nameLen; x + 4 <= at + 46 + nameLen + extraLen;
         x += 4 + le(zip, x + 2, 2)) {
      r.extraIds.push_back(static_cast<uint16_t>(le(zip, x, 2)));
    }
    records.push_back(r);
    // A record with a 7-byte name and nothing else variable takes 53 bytes; leaving out any of the
    // three lengths would put the next record at a wrong offset.
    at += 46 + nameLen + extraLen + commentLen;
  }
  return records;
}

// Builds one edition for the whole suite and lets the tests read it, so a test must not change
// anything below root_. What a test extracts or logs goes to scratch_, which is made anew for each
// test.
class EditionBuilderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Must come first: programs(), download() and discs() dereference root_.
    root_ = new fs::path(makeTempDir());
    fs::create_directories(programs());
    // The first three are expected again, unchanged, in the download folder and on the discs;
    // sample_title.exe is not expected there under its own name.
    for (const char* program : {"setup.exe", "placer.exe", "remover.exe", "sample_title.exe"}) {
      writeFile(programs() / program, standIn(program));
    }
    EditionOptions options;
    options.programDir = programs();
    options.downloadDir = download();
    options.discDir = discs();
    options.dataBytes = 384 << 10;
    report_ = new EditionReport;
    // The result is only kept here; SetUp asserts it, so after a failed build each test stops with
    // the builder's message before its body runs.
    ok_ = buildEdition(options, report_);
  }
  static void TearDownTestSuite() {
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // disturb the test results.
    std::error_code ec;
    fs::remove_all(*root_, ec);
    delete root_;
    delete report_;
  }
  void SetUp() override {
    ASSERT_TRUE(ok_) << report_->error;
    scratch_ = makeTempDir();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }

  // Functions instead of constants, because root_ is known only once SetUpTestSuite has run.
  static fs::path programs() { return *root_ / "programs"; }
  static fs::path download() { return *root_ / "download"; }
  static fs::path discs() { return *root_ / "discs"; }

  // Owned from SetUpTestSuite to TearDownTestSuite. As plain pointers they need no constructor to
  // run before main.
  static fs::path* root_;
  static EditionReport* report_;
  static bool ok_;
  fs::path scratch_;
};

fs::path* EditionBuilderTest::root_ = nullptr;
EditionReport* EditionBuilderTest::report_ = nullptr;
bool EditionBuilderTest::ok_ = false;

TEST_F(EditionBuilderTest, DownloadFolderHoldsExactlyTheEdition) {
  EXPECT_TRUE(report_->missingPrograms.empty());
  Paths expected = {"setup.exe", "placer.exe", "remover.exe", "readme.htm",
                    "disc_s1",   "disc_s2",    "disc_s3",     "data/"};
  for (const AppInfo* title : titleCatalogue()) {
    expected.insert("data/" + title->recordId().toUtf8() + ".zip");
  }
  // Eight fixed entries and seven archives. Two titles with the same record id would collapse into
  // one entry of the set and fail here.
  EXPECT_EQ(expected.size(), 15u);
  EXPECT_EQ(treeOf(download()), expected);
  for (int v = 0; v < kDataVolumeCount; ++v) {
    // Exactly the marker text: no line break, no byte-order mark.
    EXPECT_EQ(readFile(download() / ("disc_s" + std::to_string(v + 1))), kMarkers[v]);
  }
  for (const char* program : {"setup.exe", "placer.exe", "remover.exe"}) {
    EXPECT_EQ(readFile(download() / program), standIn(program));
  }
}

TEST_F(EditionBuilderTest, EveryArchivePassesUnzipAndListsTheTitleProgramAndItsDataFiles) {
  for (const AppInfo* title : titleCatalogue()) {
    SCOPED_TRACE(title->recordId().toUtf8());
    const fs::path zip = download() / "data" / (title->recordId().toUtf8() + ".zip");
    std::string output;
    // The -t option makes unzip decompress each member and check its CRC.
    EXPECT_EQ(run({"unzip", "-tq", zip.string()}, &output, scratch_), 0) << output;
    // -Z1 prints bare member names, one per line, which is the form lines() takes apart. A failure
    // is fatal because the output would then not be a list.
    ASSERT_EQ(run({"unzip", "-Z1", zip.string()}, &output, scratch_), 0) << output;
    const std::vector<std::string> listed = lines(output);
    EXPECT_EQ(Paths(listed.begin(), listed.end()), expectedMembers(*title));
  }
}

TEST_F(EditionBuilderTest, ArchiveRecordsAreDeflatedUtf8NamedAndFreeOfZip64) {
  for (const fs::path& zip : report_->archives) {
    SCOPED_TRACE(zip.string());
    const std::string bytes = readFile(zip);
    // The signature is that of a local file header, so the archive must begin directly with its
    // first member.
    ASSERT_EQ(bytes.compare(0, 4, std::string("PK\x03\x04", 4)), 0);  // nothing before it
    const std::vector<CentralRecord> records = centralDirectory(bytes);
    ASSERT_EQ(records.size(), 9u);
    int folders = 0;
    for (const CentralRecord& r : records) {
      SCOPED_TRACE(r.name);
      EXPECT_EQ(r.name.find('\\'), std::string::npos);
      // ZIP marks a folder only by the slash at the end of its name. A folder has no content to
      // deflate, so the check of the method leaves it out.
      const bool folder = r.name.back() == '/';
      folders += folder;
      if (!folder) {
        EXPECT_EQ(r.method, 8);  // deflated
      }
      EXPECT_EQ(r.flags & 0x8, 0);  // sizes in the local header, no data descriptor
      // An ASCII name reads the same in UTF-8, so the flag is demanded only for names with other
      // characters, here the Japanese text in doc/.
      const bool ascii = std::all_of(r.name.begin(), r.name.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      if (!ascii) {
        EXPECT_NE(r.flags & 0x800, 0);  // flagged as UTF-8
      }
      EXPECT_EQ(std::count(r.extraIds.begin(), r.extraIds.end(), 0x0001), 0);  // no ZIP64
    }
    // The one folder is doc/.
    EXPECT_EQ(folders, 1);
  }
}

// Sizes and checksums are computed from the decompressed bytes, not taken from the archive's own
// records, and then compared with what the manifest lists.
TEST_F(EditionBuilderTest, ManifestAgreesWithTheArchiveContents) {
  for (const fs::path& path : report_->archives) {
    SCOPED_TRACE(path.string());
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
    ASSERT_NE(zip, nullptr);
    std::vector<ManifestEntry> actual;
    std::string manifestText;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
      // Raw means the name as stored, without conversion by libzip, so it can be compared with the
      // UTF-8 names of the manifest.
      const std::string name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
      if (name.back() == '/') continue;
      zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
      ASSERT_NE(file, nullptr) << name;
      FileChecksum sum;
      std::string content;
      char buffer[65536];
      // zip_fread returns 0 at the end and a negative number on an error. Both end the loop, and a
      // broken read then shows as a wrong size or checksum.
      for (zip_int64_t n; (n = zip_fread(file, buffer, sizeof buffer)) > 0;) {
        sum.update(buffer, static_cast<size_t>(n));
        if (name == kManifestFileName) content.append(buffer, static_cast<size_t>(n));
      }
      zip_fclose(file);
      // The manifest cannot list its own checksum, since writing it in would change it, so it is
      // kept apart from the members to compare.
      if (name == kManifestFileName) {
        manifestText = content;
      } else {
        actual.push_back({name, sum.size(), sum.crc32()});
      }
    }
    zip_close(zip);
    std::vector<ManifestEntry> listed;
    ASSERT_TRUE(parseManifest(manifestText, &listed));
    auto byName = [](const ManifestEntry& a, const ManifestEntry& b) { return a.name < b.name; };
    // Sorted on both sides, because the order of the lines need not be that of the members.
    std::sort(actual.begin(), actual.end(), byName);
    std::sort(listed.begin(), listed.end(), byName);
    EXPECT_EQ(listed, actual);
  }
}

TEST_F(EditionBuilderTest, EachDiscImageHoldsItsVolumeAndTheProgramsInJolietNames) {
  ASSERT_EQ(report_->discImages.size(), 3u);
  // The seven archives are divided among the volumes as three, two and two.
  const std::vector<Paths> archivesOf = {
      {"data/rapto_hoshioka.zip", "data/rapto_soukyu.zip", "data/rapto_tsukikage.zip"},
      {"data/rapto_byakuya.zip", "data/rapto_kazemachi.zip"},
      {"data/rapto_garasu.zip", "data/rapto_shiosai.zip"},
  };
  for (int v = 0; v < kDataVolumeCount; ++v) {
    const std::string volume = "s" + std::to_string(v + 1);
    SCOPED_TRACE(volume);
    const fs::path image = discs() / ("hkset_" + volume + ".iso");
    EXPECT_EQ(report_->discImages[static_cast<size_t>(v)], image);
    const fs::path extracted = scratch_ / volume;
    std::string output;
    // In xorriso, -osirrox on permits copying files out of an image, and -no_rc keeps the user's
    // startup files from altering the run.
    ASSERT_EQ(run({"xorriso", "-no_rc", "-osirrox", "on", "-indev", image.string(), "-extract", "/",
                   extracted.string()},
                  &output, scratch_),
              0)
        << output;
    Paths expected = {"setup.exe",  "placer.exe",     "remover.exe",
                      "readme.htm", "disc_" + volume, "data/"};
    expected.insert(archivesOf[static_cast<size_t>(v)].begin(),
                    archivesOf[static_cast<size_t>(v)].end());
    // Only the first disc starts by itself. The download folder has no autorun.inf to compare
    // with, so the loop below skips it; its content has a test of its own.
    if (v == 0) expected.insert("autorun.inf");
    EXPECT_EQ(treeOf(extracted), expected);
    for (const std::string& rel : expected) {
      if (rel.back() == '/' || rel == "autorun.inf") continue;
      // Compared inside EXPECT_TRUE, so a mismatch prints the file's name and not the whole binary
      // content.
      EXPECT_TRUE(readFile(extracted / rel) == readFile(download() / rel)) << rel;
    }

    // A Joliet volume descriptor (type 2, UCS-2 escape) and the names in UTF-16, as Windows
    // reads them; and the volume id.
    const std::string iso = readFile(image);
    bool joliet = false;
    // ISO 9660 puts its volume descriptors from sector 16 on, one to a sector of 2048 bytes, so
    // the first lies at byte 32768.
    for (size_t sector = 16; (sector + 1) * 2048 <= iso.size(); ++sector) {
      const std::string d = iso.substr(sector * 2048, 2048);
      // Byte 0 is the descriptor's type and CD001 follows it; type 255 ends the series.
      if (d.compare(1, 5, "CD001") != 0 || static_cast<unsigned char>(d[0]) == 255) break;
      // The escape sequences of the three Joliet levels differ only in their third character, so
      // two are enough to recognise each of them.
      if (d[0] == 2 && d.compare(88, 2, "%/") == 0) joliet = true;
      if (d[0] == 1) {
        // The volume id field at offset 40 is longer and padded with blanks, so only its first 8
        // characters are compared.
        EXPECT_EQ(d.substr(40, 8), "HKSET_S" + std::to_string(v + 1));
      }
    }
    EXPECT_TRUE(joliet);
    std::string utf16Marker;
    // Joliet names are big-endian, so each ASCII character has a zero byte before it: disc_s1
    // becomes 14 bytes.
    for (char c : "disc_" + volume) utf16Marker += {'\0', c};
    EXPECT_NE(iso.find(utf16Marker), std::string::npos);
  }
}

TEST_F(EditionBuilderTest, AutorunStartsTheLauncherWithTheEditionsLabelAndIcon) {
  const fs::path extracted = scratch_ / "s1";
  std::string output;
  ASSERT_EQ(
      run({"xorriso", "-no_rc", "-osirrox", "on", "-indev", (discs() / "hkset_s1.iso").string(),
           "-extract", "/autorun.inf", (scratch_ / "autorun.inf").string()},
          &output, scratch_),
      0)
      << output;
  std::string label;
  ASSERT_TRUE(toCodePage932("ほしかげ堂スペシャルパック データ(s1)", &label));
  // The whole file is compared, so an extra line, a bare line feed or a label in UTF-8 would fail.
  EXPECT_EQ(readFile(scratch_ / "autorun.inf"),
            "[autorun]\r\nopen=setup.exe\r\nicon=setup.exe,0\r\nlabel=" + label + "\r\n");
}

TEST_F(EditionBuilderTest, ReadmeIsShiftJisJapaneseAboutThisEdition) {
  const std::string bytes = readFile(download() / "readme.htm");
  EXPECT_NE(
      bytes.find("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">"),
      std::string::npos);
  std::string expected;
  ASSERT_TRUE(toCodePage932(readmeHtmlUtf8(), &expected));
  EXPECT_EQ(bytes, expected);
  // The searches below use the UTF-8 page, since the literals in this source are UTF-8 and would
  // not match the code page 932 bytes.
  const std::string page = readmeHtmlUtf8();
  for (const AppInfo* title : titleCatalogue()) {
    EXPECT_NE(page.find(title->displayName().toUtf8()), std::string::npos)
        << title->displayName().toUtf8();
  }
  for (const char* text : {"動作環境", "インストール", "アンインストール",
                           "現在のユーザー用の個別ディレクトリを削除する。", "VirtualStore",
                           "support&#64;hoshikage.example", "https://www.hoshikage.example/"}) {
    EXPECT_NE(page.find(text), std::string::npos) << text;
  }
  // No address outside the reserved example domain, and no placeholder left.
  const std::regex address(R"(([a-z0-9-]+\.)+(com|net|org|jp|co|info|io)\b)");
  // The pattern wants one of the listed endings at a word boundary: a.com matches, a.command and
  // names ending in .example do not.
  EXPECT_FALSE(std::regex_search(page, address));
  EXPECT_EQ(page.find("{{"), std::string::npos);
}

TEST(EditionBuilder, MissingProgramsAreNamedAndEverythingElseIsMade) {
  const fs::path root = makeTempDir();
  fs::create_directories(root / "programs");
  writeFile(root / "programs" / "placer.exe", standIn("placer.exe"));
  writeFile(root / "programs" / "sample_title.exe", standIn("sample_title.exe"));
  EditionOptions options;
  options.programDir = root / "programs";
  options.downloadDir = root / "download";
  options.discDir = root / "discs";
  options.dataBytes = 320 << 10;
  // A stale program from an earlier edition in the same folder must not survive.
  fs::create_directories(options.downloadDir);
  // A folder that is not empty can be refused, as the next test shows. With an earlier edition's
  // marker in it, the build must go ahead.
  writeFile(options.downloadDir / "disc_s1", kMarkers[0]);
  writeFile(options.downloadDir / "setup.exe", "old");

  EditionReport report;
  ASSERT_TRUE(buildEdition(options, &report)) << report.error;
  EXPECT_EQ(report.missingPrograms, (std::vector<std::string>{"setup.exe", "remover.exe"}));
  const Paths tree = treeOf(options.downloadDir);
  EXPECT_EQ(tree.count("setup.exe") + tree.count("remover.exe"), 0u);
  // The fifteen entries of a complete edition less the two missing programs.
  EXPECT_EQ(tree.size(), 13u);
  EXPECT_EQ(report.archives.size(), 7u);
  EXPECT_EQ(report.discImages.size(), 3u);
  // The working folder must be gone after a successful build, or it would be left beside the
  // images.
  EXPECT_FALSE(fs::exists(options.discDir / ".edition-work"));
  std::error_code ec;
  fs::remove_all(root, ec);
}

TEST(EditionBuilder, RefusesAFolderThatHoldsSomethingElse) {
  const fs::path root = makeTempDir();
  writeFile(root / "precious.txt", "keep me");
  EditionOptions options;
  options.programDir = root;
  options.downloadDir = root;
  options.dataBytes = 320 << 10;
  EditionReport report;
  EXPECT_FALSE(buildEdition(options, &report));
  EXPECT_NE(report.error.find("not empty"), std::string::npos) << report.error;
  // The refusal must come before anything in the folder is deleted or overwritten.
  EXPECT_EQ(readFile(root / "precious.txt"), "keep me");

  // discDir was not set either, so neither output is requested now.
  options.downloadDir.clear();
  EXPECT_FALSE(buildEdition(options, &report));  // nothing asked for
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
