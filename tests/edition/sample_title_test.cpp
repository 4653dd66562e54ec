// The sample title program under Windows: installed by hand as a title's program with the
// title's files and settings, it reports what it finds.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "edition/content_generator.h"
#include "edition/manifest.h"
#include "edition/title_content.h"
#include "edition/title_files.h"
#include "tests/support/win32/process_driver.h"

namespace {

using test_driver::RunningProgram;

// Applies to each of the two waits in runAndRead, for the window and for the exit.
const DWORD kTimeoutMs = 30000;

std::wstring wideOf(const std::string& utf8) {
  return platform::win32::wide(DualString::fromUtf8(utf8.c_str()));
}

bool writeWholeFile(const std::wstring& path, const void* data, size_t size) {
  platform::win32::ScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  DWORD written = 0;
  // With size 0 the file already exists, empty, once CreateFileW has succeeded, so there is
  // nothing to write. Otherwise a short write counts as a failure too.
  return size == 0 || (WriteFile(file.get(), data, static_cast<DWORD>(size), &written, nullptr) &&
                       written == size);
}

// A title installed by hand: the sample program under the title's program name, the files of
// the title's archive, and the settings its templates write, as the installer would leave them.
class InstalledTitle {
 public:
  // The program is copied before the content is planned, because the plan takes the file
  // information read from that copy.
  explicit InstalledTitle(const BrandApp& title) : title_(title) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The path from GetTempPathW ends in a backslash. The process id and the record id keep test
    // runs and titles in separate folders.
    folder_ = std::wstring(temp) + L"sample-title-" + std::to_wstring(GetCurrentProcessId()) +
              L"-" + wideOf(title.recordId().toUtf8());
    CreateDirectoryW(folder_.c_str(), nullptr);
    program_ = folder_ + L"\\" + wideOf(titleProgramName(title));
    EXPECT_TRUE(CopyFileW(test_driver::programBesideTests(L"sample_title.exe").c_str(),
                          program_.c_str(), FALSE));
    // The plan must name a folder before the files in it, since CreateFileW does not create
    // missing folders.
    for (const TitleMember& m :
         planTitleContent(title, 600 << 10, 5, readProgramFileInfo(program_))) {
      std::wstring path = folder_ + L"\\" + wideOf(m.name);
      // Member names use the slash of ZIP archives.
      std::replace(path.begin(), path.end(), L'/', L'\\');
      switch (m.type) {
        case TitleMember::Type::Directory:
          CreateDirectoryW(path.c_str(), nullptr);
          break;
        case TitleMember::Type::Text:
          EXPECT_TRUE(writeWholeFile(path, m.text.data(), m.text.size()));
          break;
        case TitleMember::Type::DataFile: {
          DataFileStream stream(m.data);
          std::string bytes(static_cast<size_t>(m.size), '\0');
          stream.read(&bytes[0], bytes.size());
          EXPECT_TRUE(writeWholeFile(path, bytes.data(), bytes.size()));
          // Kept under the member's name, for the sizes the program is expected to show.
          sizes_[m.name] = m.size;
          break;
        }
        // Already in place: the constructor copied it before the loop.
        case TitleMember::Type::Program:
          break;
      }
    }
    writeSettings();
  }

  // Removes the settings and the files, so the same title can be installed again in this process
  // under the same folder name, as the test of damaged files does for each case.
  ~InstalledTitle() {
    RegDeleteKeyW(HKEY_CURRENT_USER, platform::win32::wide(title_.registryKey()));
    test_driver::deleteTree(folder_);
  }

  const std::wstring& folder() const { return folder_; }
  const std::wstring& program() const { return program_; }
  std::wstring file(const std::string& name) const { return folder_ + L"\\" + wideOf(name); }
  // Knows data files only; at() throws for another name.
  uint64_t sizeOf(const std::string& name) const { return sizes_.at(name); }

 private:
  // The templates' rule: %dir% is the folder; a value that starts with a digit is a number.
  void writeSettings() {
    // This code cannot stand in the constructor, because a failed ASSERT_EQ returns from its
    // function, which a constructor does not allow.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, platform::win32::wide(title_.registryKey()), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (const SettingTemplate& setting : title_.settingTemplates()) {
      const std::wstring name = wideOf(setting.name);
      std::wstring value = wideOf(setting.value);
      const size_t dir = value.find(L"%dir%");
      if (dir != std::wstring::npos) value.replace(dir, 5, folder_);
      // Tested after the replacement; a path begins with its drive letter and so stays text, while
      // a value of 0 is stored as a DWORD.
      if (!value.empty() && value[0] >= L'0' && value[0] <= L'9') {
        const DWORD number = static_cast<DWORD>(std::stoul(value));
        RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                       sizeof number);
      } else {
        // The size is in bytes and includes the terminating zero: DVD takes 4 characters of 2
        // bytes, so 8.
        RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
      }
    }
    RegCloseKey(key);
  }

  // A reference, so the title must outlive this object; the destructor still asks it for the
  // registry key.
  const BrandApp& title_;
  std::wstring folder_;
  std::wstring program_;
  std::map<std::string, uint64_t> sizes_;
};

// Positions count from 0. The cast throws if the title there is not a BrandApp.
const BrandApp& catalogueTitle(int position) {
  return dynamic_cast<const BrandApp&>(*titleCatalogue()[position]);
}

// Starts the installed program, returns what its window shows, and closes it with `close`
// (which must end it with exit code 0).
std::vector<std::wstring> runAndRead(const std::wstring& program, const std::wstring& caption,
                                     const std::function<void(HWND)>& close) {
  const std::wstring folder = program.substr(0, program.find_last_of(L'\\'));
  RunningProgram running(program, L"", folder);
  EXPECT_TRUE(running.started());
  HWND window = running.waitForWindow(
      kTimeoutMs, [&](HWND w) { return test_driver::windowText(w) == caption; });
  EXPECT_NE(window, nullptr) << "no window captioned with the title's name";
  // Without a window the result is empty, so the caller's checks for texts fail as well.
  if (!window) return {};
  // Read before closing, because the child windows disappear with their parent.
  const std::vector<std::wstring> texts = test_driver::childTexts(window);
  close(window);
  // Starts as a value other than 0, so an exit code that was not filled in does not pass for
  // success.
  DWORD exitCode = 99;
  EXPECT_TRUE(running.waitForExit(kTimeoutMs, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  return texts;
}

bool contains(const std::vector<std::wstring>& texts, const std::wstring& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Posted and not sent, so the call returns at once and the keys reach the program through its own
// message loop.
void pressEscape(HWND window) {
  PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessageW(window, WM_KEYUP, VK_ESCAPE, 0);
}

// The command that a click on the close box produces, so the window goes through its ordinary
// closing.
void pressCloseBox(HWND window) { PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

TEST(SampleTitle, ReportsItsSettingsAndEveryDataFileCorrectForEachTemplateSet) {
  for (int position : {0, 1, 4}) {  // template sets R3, R2, R1
    const BrandApp& title = catalogueTitle(position);
    SCOPED_TRACE(title.recordId().toUtf8());
    // Lives for one round of the loop, so each title is removed before the next is installed.
    InstalledTitle installed(title);
    const std::wstring name = wideOf(title.displayName().toUtf8());
    const auto texts = runAndRead(installed.program(), name, pressEscape);

    EXPECT_TRUE(contains(texts, name + L" (" + wideOf(title.recordId().toUtf8()) + L")"));
    EXPECT_TRUE(contains(texts, L"INSTALL_TYPE = 0"));
    // The backslash at the end comes from the template, not from the folder's name.
    EXPECT_TRUE(contains(texts, L"INSTALL_PATH = " + installed.folder() + L"\\"));
    EXPECT_TRUE(contains(texts, L"MEDIA_TYPE = DVD"));
    for (const std::string& file : titleDataFiles(title)) {
      EXPECT_TRUE(contains(texts, wideOf(file) + L": 正常 (" +
                                      std::to_wstring(installed.sizeOf(file)) + L" バイト)"))
          << file;
    }
    EXPECT_TRUE(contains(texts, L"すべてのデータファイルが正常です。"));
  }
}

TEST(SampleTitle, SaysWhichDataFileIsDamagedOrMissing) {
  const BrandApp& title = catalogueTitle(4);  // msg, gra, snd, dat, sys
  const std::wstring name = wideOf(title.displayName().toUtf8());
  const struct {
    const char* file;
    std::function<void(const std::wstring& path)> harm;
    const wchar_t* state;
  } cases[] = {
      {"gra.arc",
       [](const std::wstring& path) {  // one byte changed in the middle
         // The change keeps the file's size, so only its checksum can give it away.
         HANDLE f = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
         SetFilePointer(f, 100000, nullptr, FILE_BEGIN);
         unsigned char byte = 0;
         DWORD n = 0;
         ReadFile(f, &byte, 1, &n, nullptr);
         // Flipping a bit changes the byte whatever its value was, which writing a fixed byte
         // would not guarantee.
         byte ^= 0x01;
         // The read moved the position on by one; without going back, the next byte would be
         // overwritten.
         SetFilePointer(f, 100000, nullptr, FILE_BEGIN);
         WriteFile(f, &byte, 1, &n, nullptr);
         CloseHandle(f);
       },
       L"破損しています"},
      {"dat.arc",
       [](const std::wstring& path) {  // cut short
         HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         // Cuts the file to its first 1000 bytes. The expected state is the same as for a changed
         // byte.
         SetFilePointer(f, 1000, nullptr, FILE_BEGIN);
         SetEndOfFile(f);
         CloseHandle(f);
       },
       L"破損しています"},
      {"snd.arc", [](const std::wstring& path) { DeleteFileW(path.c_str()); }, L"見つかりません"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Installed anew for each case, so damage from one case does not reach the next.
    InstalledTitle installed(title);
    c.harm(installed.file(c.file));
    const auto texts = runAndRead(installed.program(), name, pressCloseBox);
    // contains compares whole texts, so this line must end with the state, without the size that
    // an intact file shows.
    EXPECT_TRUE(contains(texts, wideOf(c.file) + L": " + c.state));
    for (const std::string& other : titleDataFiles(title)) {
      if (other == c.file) continue;
      // One bad file must not change what is reported for the others.
      EXPECT_TRUE(contains(texts, wideOf(other) + L": 正常 (" +
                                      std::to_wstring(installed.sizeOf(other)) + L" バイト)"))
          << other;
    }
    EXPECT_TRUE(contains(texts, L"データファイルに問題があります。インストールし直してください。"));
  }
}

TEST(SampleTitle, UnderANameOfNoTitleSaysSo) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring program =
      std::wstring(temp) + L"no-title-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
  ASSERT_TRUE(CopyFileW(test_driver::programBesideTests(L"sample_title.exe").c_str(),
                        program.c_str(), FALSE));
  // Without a title to take a name from, the window carries a general caption.
  const auto texts = runAndRead(program, L"サンプルタイトル", pressEscape);
  // Windows does not delete a program that is running, so this comes after runAndRead has waited
  // for its end.
  DeleteFileW(program.c_str());
  // The message names the file without its folder.
  EXPECT_TRUE(contains(texts, L"このプログラム名のタイトルはありません: " +
                                  program.substr(program.find_last_of(L'\\') + 1)));
}

}  // namespace
