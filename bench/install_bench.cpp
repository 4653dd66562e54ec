// Benchmark of the install run: one title of about 1 GiB (the edition builder's full-size
// content) installed into a real folder, side by side in one run, each row in a process of its
// own, on two disks: this machine's, and the same with every durability point (a flush, or a
// write-through write) made to cost 8 ms more, as on a spinning disk (libslow_flush, preloaded).
// The rows:
//   - "unzip -o" followed by "sync", what a user would do without verification,
//   - the same followed by reading every written file back from the device (O_DIRECT): the
//     least that a copy checked on the disk itself can take, the limit,
//   - the copy as it used to be checked: per 64 KiB block a write-through write, a flush and a
//     read-back through the same handle (from the cache), with nothing around it,
//   - the run's own code (the installer's window on the host platform; every file in blocks
//     written through, read back from the device and compared on a worker thread while the
//     next is inflated, then flushed), with what it read from the device meanwhile
//     (/proc/self/io), which must be at least the title's size;
// and on this disk the run without its install journal (the journal's cost). Then the time
// from "停止" pressed in the middle of the title's biggest member to the end of the rollback.
//
//   install_bench <work folder> [repetitions]   the table; 4 repetitions unless told
//   install_bench <work folder> --only-run      the install run alone, once, in this process,
//                                               so that an outside tool sees what it reads
//   install_bench <work folder> --row <row>     one row, once, reporting to the table's run
// With --small (before the other options) the title has 16 MiB of data instead, for a quick
// run that only shows the bench works: give it a work folder of its own, as the title is made
// there once and kept.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <zlib.h>

#include "archive/zip_file_extractor.h"
#include "bench/full_size_title.h"
#include "bench/small_option.h"
#include "core/data_volumes.h"
#include "core/install_journal.h"
#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "edition/title_archive.h"
#include "edition/title_content.h"
#include "placer/format_text.h"
#include "placer/install_run.h"
#include "placer/placer_dlg.h"
#include "placer/resource.h"
#include "placer/texts.h"
#include "placer_resources.h"
#include "platform/host/host_platform.h"
#include "ui/host/host_dialog_runner.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "rapto_garasu";  // 971 MiB installed
constexpr uint32_t kBlock = 65536;
constexpr double kMiB = 1048576.0;

// The bytes this process (all its threads) caused to be read from storage so far.
uint64_t deviceReadBytes() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "read_bytes:") return value;
  }
  return 0;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Deletes what an earlier run left at path and lets the disk finish that deletion (the freed
// blocks, their discards) before the next run is timed, so that no run pays for another's.
void clearAway(const fs::path& path) {
  fs::remove_all(path);
  ::sync();
}

// The sandbox's files, timing what the install journal costs the run: every call on the
// pack's folder that holds it (its check, the journal's opening, each record's write and
// flush, its closing and deletion). Measured directly, as whole runs on a shared machine
// differ by more than the journal's few milliseconds.
class JournalTimingFiles : public platform::host::HostFileSystem {
 public:
  using HostFileSystem::HostFileSystem;
  double seconds = 0;

  platform::FileResult openFolder(const DualString& path,
                                  std::unique_ptr<platform::OpenFolder>* folder) override {
    const DualString common = InstallJournal::location();
    const bool above = !common.isEmpty() &&
                       path == common.left(common.left(common.findLast(u"\\")).findLast(u"\\"));
    const auto start = Clock::now();
    platform::FileResult result = HostFileSystem::openFolder(path, folder);
    if (above) {
      seconds += secondsSince(start);
      if (*folder) *folder = std::make_unique<TimedFolder>(std::move(*folder), seconds);
    }
    return result;
  }

 private:
  template <typename Call>
  static platform::FileResult timed(double& seconds, Call call) {
    const auto start = Clock::now();
    platform::FileResult result = call();
    seconds += secondsSince(start);
    return result;
  }

  // A folder on the journal's way whose calls, and those of what is opened through it, add
  // their time to `seconds`.
  class TimedFolder : public platform::OpenFolder {
   public:
    TimedFolder(std::unique_ptr<platform::OpenFolder> folder, double& seconds)
        : folder_(std::move(folder)), seconds_(seconds) {}
    DualString finalPath() override { return folder_->finalPath(); }
    bool security(platform::Security* security) override {
      const auto start = Clock::now();
      const bool read = folder_->security(security);
      seconds_ += secondsSince(start);
      return read;
    }
    bool list(const std::function<bool(const platform::DirectoryEntry&)>& visit) override {
      return folder_->list(visit);
    }
    platform::FileResult openFolder(const DualString& name,
                                    std::unique_ptr<platform::OpenFolder>* folder) override {
      platform::FileResult result = timed(seconds_, [&] { return folder_->openFolder(name, folder); });
      if (*folder) *folder = std::make_unique<TimedFolder>(std::move(*folder), seconds_);
      return result;
    }
    platform::FileResult createFolder(const DualString& name, bool protect,
                                      std::unique_ptr<platform::OpenFolder>* folder) override {
      platform::FileResult result =
          timed(seconds_, [&] { return folder_->createFolder(name, protect, folder); });
      if (*folder) *folder = std::make_unique<TimedFolder>(std::move(*folder), seconds_);
      return result;
    }
    platform::FileResult openFile(const DualString& name, platform::FileOpening how,
                                  std::unique_ptr<platform::OpenFile>* file) override {
      platform::FileResult result = timed(seconds_, [&] { return folder_->openFile(name, how, file); });
      if (*file) *file = std::make_unique<TimedFile>(std::move(*file), seconds_);
      return result;
    }
    platform::FileResult deleteEntry(const DualString& name) override {
      return timed(seconds_, [&] { return folder_->deleteEntry(name); });
    }
    platform::FileResult renameEntry(const DualString& name, const DualString& newName) override {
      return timed(seconds_, [&] { return folder_->renameEntry(name, newName); });
    }
    platform::FileResult deleteSelf() override {
      return timed(seconds_, [&] { return folder_->deleteSelf(); });
    }

   private:
    std::unique_ptr<platform::OpenFolder> folder_;
    double& seconds_;
  };

  // An open journal file whose calls add their time to `seconds`.
  class TimedFile : public platform::OpenFile {
   public:
    TimedFile(std::unique_ptr<platform::OpenFile> file, double& seconds)
        : file_(std::move(file)), seconds_(seconds) {}
    platform::FileResult write(const void* data, uint32_t length, uint32_t* written) override {
      return timed(seconds_, [&] { return file_->write(data, length, written); });
    }
    platform::FileResult flush() override {
      return timed(seconds_, [&] { return file_->flush(); });
    }
    platform::FileResult moveBack(uint32_t length) override {
      return timed(seconds_, [&] { return file_->moveBack(length); });
    }
    platform::FileResult read(void* data, uint32_t length, uint32_t* read) override {
      return timed(seconds_, [&] { return file_->read(data, length, read); });
    }
    platform::FileResult setEndOfFile() override {
      return timed(seconds_, [&] { return file_->setEndOfFile(); });
    }
    platform::FileResult close() override {
      return timed(seconds_, [&] { return file_->close(); });
    }
    ~TimedFile() override {
      const auto start = Clock::now();
      file_.reset();
      seconds_ += secondsSince(start);
    }

   private:
    std::unique_ptr<platform::OpenFile> file_;
    double& seconds_;
  };
};

// The installer's world on the host platform with its sandbox in the work folder (a real
// disk), the archive linked into the download folder C:\Pack. With `journal` the system names
// an all-users folder (C:\ProgramData) and the run keeps its install journal there; without,
// the run has no place for it and goes on without, as it does on such a system.
class BenchWorld {
 public:
  BenchWorld(const fs::path& sandbox, const fs::path& archive, const AppInfo& title, bool journal)
      : files(sandbox), shell(files), drives(files) {
    clearAway(sandbox);
    platform::Services services = platform::installed();
    services.files = &files;
    services.shell = &shell;
    services.drives = &drives;
    previous_ = platform::install(services);

    files.makeDirectories(u"C:\\Pack\\data");
    files.makeDirectories(u"D:\\");
    for (int v = 0; v < kDataVolumeCount; ++v) {
      std::ofstream(files.hostPath(DualString(u"C:\\Pack\\") +
                                   DualString::fromUtf8(dataVolumes()[v].markerFile)))
          << dataVolumes()[v].markerText;
    }
    // The programs the install copies into the pack's own folder (and the title's).
    writeShippedStandIns(files.hostPath(u"C:\\Pack"), "remover", "placer");
    fs::create_symlink(fs::absolute(archive),
                       files.hostPath(DualString(u"C:\\Pack\\data\\") + title.archiveName()));
    host.process.setCommandLineArguments(u"C:\\Pack\\setup.exe");
    if (journal) {
      files.makeDirectories(u"C:\\ProgramData");
      shell.setSpecialFolder(platform::SpecialFolder::CommonAppData, u"C:\\ProgramData");
    }
  }
  ~BenchWorld() { platform::install(previous_); }

  // Whether the journal's file is there now.
  bool journalExists() {
    const DualString journal = InstallJournal::location();
    return !journal.isEmpty() && fs::exists(files.hostPath(journal));
  }

  platform::host::HostPlatform host;  // in-memory registry etc.; its own sandbox is unused
  JournalTimingFiles files;
  platform::host::HostShell shell;
  platform::host::HostDrives drives;

 private:
  platform::Services previous_;
};

// The run's own code: the installer's window, the title ticked and installed into D:\Bench.
// What it read from the device meanwhile goes to `deviceBytes`.
double installWithTheRun(const fs::path& sandbox, const fs::path& archive, AppInfo& title,
                         bool journal, double* journalSeconds, uint64_t* deviceBytes) {
  BenchWorld world(sandbox, archive, title, journal);
  ui::host::HostDialogRunner runner(placerResources());
  PlacerDlg dialog;
  double seconds = 0;
  int shown = 0;
  bool journalSeen = false;
  runner.expect(IDD_PLACER, [&](ui::host::HostWindow& window) {
    window.click(title.controlId());
    window.setText(IDC_TARGET_DIR, u"D:\\Bench");
    runner.expect(IDD_INSTALL_DONE, [&](ui::host::HostWindow& done) {
      shown = IDD_INSTALL_DONE;
      done.endDialog(2);
    });
    // Once, at the first pump: the journal is there while the title goes in.
    window.pendingDuringWork.push_back(
        [&](ui::host::HostWindow&) { journalSeen = world.journalExists(); });
    const uint64_t readBefore = deviceReadBytes();
    const auto start = Clock::now();
    window.click(IDC_EXECUTE);
    seconds = secondsSince(start);
    *deviceBytes = deviceReadBytes() - readBefore;
    window.endDialog(0);
  });
  dialog.DoModal();
  if (shown != IDD_INSTALL_DONE) {
    std::fprintf(stderr, "the run did not end with 172\n");
    std::exit(1);
  }
  if (journalSeen != journal || world.journalExists()) {
    std::fprintf(stderr, "the journal was not kept as asked, or was left behind\n");
    std::exit(1);
  }
  *journalSeconds = world.files.seconds;
  return seconds;
}

// "停止" pressed once half of the title's biggest member is written: the seconds from the
// press to the end of the rollback (the run's message comes right after it). The title's
// folder and the journal must be gone then.
double stopInTheBiggestMember(const fs::path& sandbox, const fs::path& archive, AppInfo& title,
                              const DualString& member) {
  BenchWorld world(sandbox, archive, title, true);
  ui::host::HostDialogRunner runner(placerResources());
  PlacerDlg dialog;
  const DualString copying = formatText(placer_texts::kCopyingFormat, {member});
  Clock::time_point pressed{};
  double seconds = -1;
  int shown = 0;
  runner.expect(IDD_PLACER, [&](ui::host::HostWindow& window) {
    window.click(title.controlId());
    window.setText(IDC_TARGET_DIR, u"D:\\Bench");
    runner.expect(IDD_INSTALL_STOPPED, [&](ui::host::HostWindow& stopped) {
      seconds = secondsSince(pressed);
      shown = IDD_INSTALL_STOPPED;
      stopped.endDialog(1);
    });
    // The file bar shows whole percents of the member being written.
    window.atEveryPump = [&](ui::host::HostWindow& w) {
      if (pressed != Clock::time_point{} || w.text(IDC_PROGRESS_TOTAL_TEXT) != copying ||
          w.progressPosition(IDC_PROGRESS_FILE) < 50) {
        return;
      }
      pressed = Clock::now();
      w.click(IDC_STOP);
    };
    window.click(IDC_EXECUTE);
    window.atEveryPump = nullptr;
    window.endDialog(0);
  });
  dialog.DoModal();
  if (shown != IDD_INSTALL_STOPPED) {
    std::fprintf(stderr, "the stopped run did not end with its message\n");
    std::exit(1);
  }
  if (fs::exists(world.files.hostPath(u"D:\\Bench")) || world.journalExists()) {
    std::fprintf(stderr, "the stopped run left its folder or its journal\n");
    std::exit(1);
  }
  return seconds;
}

// The copy as it used to be checked: per 64 KiB block inflate, write-through write, flush,
// move back, read back (from the cache) and compare, with nothing around it.
double installWithAPlainLoop(const fs::path& target, const fs::path& archivePath) {
  clearAway(target);
  fs::create_directories(target);
  exlib::ZipFileExtractor archive(true, DualString::fromUtf8(archivePath.string().c_str()));
  std::vector<unsigned char> in(kBlock), out(kBlock), back(kBlock);
  const auto start = Clock::now();
  FILE* source = std::fopen(archivePath.c_str(), "rb");
  for (int i = 0; i < archive.entryCount(); ++i) {
    const exlib::ZipFile::Entry& entry = *archive.entry(i);
    const std::string name = entry.name.toUtf8();
    const fs::path path = target / fs::u8path(name);
    if (!name.empty() && name.back() == '/') {
      fs::create_directories(path);
      continue;
    }
    const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_DSYNC, 0666);
    if (file < 0) std::exit(1);
    z_stream z{};
    inflateInit2(&z, -15);
    fseeko(source, static_cast<off_t>(entry.dataOffset), SEEK_SET);
    uint64_t left = entry.compressedSize;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      if (z.avail_in == 0 && left > 0) {
        const size_t n = std::fread(in.data(), 1, std::min<uint64_t>(left, kBlock), source);
        left -= n;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
      }
      z.next_out = out.data();
      z.avail_out = kBlock;
      status = inflate(&z, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END) std::exit(1);
      const uint32_t length = kBlock - z.avail_out;
      if (length == 0) continue;
      if (::write(file, out.data(), length) != static_cast<ssize_t>(length) || ::fsync(file) != 0 ||
          ::lseek(file, -static_cast<off_t>(length), SEEK_CUR) < 0 ||
          ::read(file, back.data(), length) != static_cast<ssize_t>(length) ||
          std::memcmp(back.data(), out.data(), length) != 0) {
        std::exit(1);
      }
    }
    inflateEnd(&z);
    ::close(file);
  }
  std::fclose(source);
  return secondsSince(start);
}

// "unzip -o" and "sync", what a user would do without verification; with `readBack`, every
// file it wrote read back from the device afterwards (O_DIRECT), the least that a copy checked
// on the disk can take.
double installWithUnzip(const fs::path& target, const fs::path& archive, bool readBack,
                        uint64_t* deviceBytes) {
  clearAway(target);
  fs::create_directories(target);
  const std::string command =
      "unzip -o -q '" + archive.string() + "' -d '" + target.string() + "' && sync";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "unzip failed\n");
    std::exit(1);
  }
  const uint64_t readBefore = deviceReadBytes();
  if (readBack) {
    constexpr size_t kChunk = 8 << 20;
    void* buffer = std::aligned_alloc(4096, kChunk);
    for (const auto& item : fs::recursive_directory_iterator(target)) {
      if (!item.is_regular_file()) continue;
      const int file = ::open(item.path().c_str(), O_RDONLY | O_DIRECT);
      if (file < 0) {
        std::fprintf(stderr, "%s cannot be read past the cache\n", item.path().c_str());
        std::exit(1);
      }
      for (off_t at = 0;;) {
        const ssize_t n = ::pread(file, buffer, kChunk, at);
        if (n < 0) std::exit(1);
        at += n;
        if (static_cast<size_t>(n) < kChunk) break;
      }
      ::close(file);
    }
    std::free(buffer);
  }
  const double seconds = secondsSince(start);
  *deviceBytes = deviceReadBytes() - readBefore;
  return seconds;
}

// The title's data: the archive, its installed size and its biggest member.
struct Title {
  AppInfo* record = nullptr;
  fs::path archive;
  uint64_t installed = 0;
  DualString biggest;
  uint32_t biggestSize = 0;
};

Title prepareTitle(const fs::path& work, uint64_t dataBytes) {
  Title title;
  title.record = &benchTitle(kTitle);
  title.archive = benchArchive(work, *title.record, dataBytes);
  exlib::ZipFileExtractor zip(true, DualString::fromUtf8(title.archive.string().c_str()));
  for (int i = 0; i < zip.entryCount(); ++i) {
    const exlib::ZipFile::Entry& entry = *zip.entry(i);
    title.installed += entry.uncompressedSize;
    if (entry.uncompressedSize > title.biggestSize) {
      title.biggestSize = entry.uncompressedSize;
      title.biggest = entry.name.regexReplace(u"/", u"\\");
    }
  }
  return title;
}

// What one row's run measured.
struct Measure {
  double seconds = 0;
  uint64_t deviceBytes = 0;     // read from storage during the timed part
  double journalSeconds = 0;    // in the journal's file calls (the run with its journal)
  long points = 0;              // durability points the slow disk made slow
  double pointSeconds = 0;      // and what their waits took
};

// The slow disk's durability points in this process so far, when it is preloaded.
void slowPoints(long* count, double* seconds) {
  using Statistics = void (*)(long*, double*);
  const auto statistics = reinterpret_cast<Statistics>(dlsym(RTLD_DEFAULT, "slow_flush_points"));
  *count = 0;
  *seconds = 0;
  if (statistics != nullptr) statistics(count, seconds);
}

// One row, once, in this process.
Measure runRow(const std::string& row, const fs::path& work, Title& title) {
  Measure m;
  long pointsBefore = 0;
  double pointSecondsBefore = 0;
  slowPoints(&pointsBefore, &pointSecondsBefore);
  if (row == "unzip") {
    m.seconds = installWithUnzip(work / "unzip", title.archive, false, &m.deviceBytes);
  } else if (row == "unzip-read-back") {
    m.seconds = installWithUnzip(work / "unzip", title.archive, true, &m.deviceBytes);
  } else if (row == "loop") {
    const uint64_t before = deviceReadBytes();
    m.seconds = installWithAPlainLoop(work / "loop", title.archive);
    m.deviceBytes = deviceReadBytes() - before;
  } else if (row == "run" || row == "run-without-journal") {
    m.seconds = installWithTheRun(work / "sandbox", title.archive, *title.record, row == "run",
                                  &m.journalSeconds, &m.deviceBytes);
  } else if (row == "stop") {
    m.seconds = stopInTheBiggestMember(work / "sandbox", title.archive, *title.record,
                                       title.biggest);
  } else {
    std::fprintf(stderr, "no row %s\n", row.c_str());
    std::exit(2);
  }
  slowPoints(&m.points, &m.pointSeconds);
  m.points -= pointsBefore;
  m.pointSeconds -= pointSecondsBefore;
  return m;
}

// The two disks: this machine's, and the same with 8 ms more per durability point.
enum Disk { kThisDisk, kSlowFlushes };

// Runs one row in a process of its own (this program with --row), on the disk asked for.
Measure runRowApart(const std::string& row, const fs::path& work, Disk disk) {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  std::string command;
  if (disk == kSlowFlushes) {
    command = "LD_PRELOAD='" + (self.parent_path() / "libslow_flush.so").string() + "' ";
  }
  command += "'" + self.string() + "' '" + work.string() + "' --row " + row;
  FILE* out = ::popen(command.c_str(), "r");
  Measure m;
  unsigned long long bytes = 0;
  if (out == nullptr ||
      std::fscanf(out, "%lf %llu %lf %ld %lf", &m.seconds, &bytes, &m.journalSeconds, &m.points,
                  &m.pointSeconds) != 5 ||
      ::pclose(out) != 0) {
    std::fprintf(stderr, "the row %s failed\n", row.c_str());
    std::exit(1);
  }
  m.deviceBytes = bytes;
  return m;
}

// Reads the archive once, so that every row finds it in the cache and what the rows read
// from the device is what they read back.
void warm(const fs::path& archive) {
  std::ifstream in(archive, std::ios::binary);
  std::vector<char> buffer(8 << 20);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
  }
}

double medianOf(const std::vector<Measure>& measures, double Measure::*field) {
  std::vector<double> values;
  for (const Measure& m : measures) values.push_back(m.*field);
  return values.empty() ? 0 : median(values);
}

double medianBytes(const std::vector<Measure>& measures) {
  std::vector<double> values;
  for (const Measure& m : measures) values.push_back(static_cast<double>(m.deviceBytes));
  return values.empty() ? 0 : median(values);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  std::vector<std::string> args(argv + 1, argv + argc);
  const uint64_t dataBytes = takeSmallOption(&args) ? kSmallTitleData : kFullSize;
  if (args.empty()) {
    std::fprintf(stderr,
                 "usage: install_bench <work folder> [--small] [repetitions | --only-run "
                 "| --row <row>]\n");
    return 2;
  }
  const fs::path work = fs::absolute(args[0]);
  const std::string option = args.size() > 1 ? args[1] : "";
  fs::create_directories(work);
  Title title = prepareTitle(work, dataBytes);

  if (option == "--row" && args.size() > 2) {
    const Measure m = runRow(args[2], work, title);
    std::printf("%.6f %llu %.6f %ld %.6f\n", m.seconds,
                static_cast<unsigned long long>(m.deviceBytes), m.journalSeconds, m.points,
                m.pointSeconds);
    return 0;
  }
  if (option == "--only-run") {
    warm(title.archive);
    const Measure m = runRow("run", work, title);
    fs::remove_all(work / "sandbox");
    std::printf("install run: %.1f s, %.0f MiB read from the device (the title: %.0f MiB)\n",
                m.seconds, m.deviceBytes / kMiB, title.installed / kMiB);
    return 0;
  }
  const int repetitions = option.empty() ? 4 : std::max(1, std::atoi(option.c_str()));

  std::printf("title %s: archive %.0f MiB, installed %.0f MiB, in %s\n", kTitle,
              fs::file_size(title.archive) / kMiB, title.installed / kMiB, work.c_str());
  std::printf("the run's blocks: %u MiB; %d repetitions, the rows and the disks in turns; medians "
              "below\n",
              InstallRun::kCopyBlockBytes >> 20, repetitions);

  // Each repetition runs every row on both disks, starting with another row each time and
  // with either disk first in turn. The 64 KiB loop takes minutes on the slow disk: once.
  const std::vector<std::string> rows = {"unzip", "unzip-read-back", "loop", "run",
                                         "run-without-journal"};
  std::map<std::string, std::vector<Measure>> measured[2];
  for (int r = 0; r < repetitions; ++r) {
    warm(title.archive);
    for (size_t k = 0; k < rows.size(); ++k) {
      const std::string& row = rows[(k + static_cast<size_t>(r)) % rows.size()];
      for (int d = 0; d < 2; ++d) {
        const Disk disk = (d == 0) == (r % 2 == 0) ? kThisDisk : kSlowFlushes;
        if (disk == kSlowFlushes && (row == "run-without-journal" || (row == "loop" && r > 0))) {
          continue;
        }
        measured[disk][row].push_back(runRowApart(row, work, disk));
      }
    }
    std::printf("  %d:", r + 1);
    for (int disk : {kThisDisk, kSlowFlushes}) {
      std::printf(disk == kThisDisk ? " this disk:" : "; 8 ms flushes:");
      for (const std::string& row : rows) {
        const auto it = measured[disk].find(row);
        if (it != measured[disk].end() && static_cast<int>(it->second.size()) > r) {
          std::printf(" %s %.1f s", row.c_str(), it->second[r].seconds);
        }
      }
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::vector<Measure> stops[2];
  for (int r = 0; r < repetitions; ++r) {
    for (int disk : {kThisDisk, kSlowFlushes}) {
      stops[disk].push_back(runRowApart("stop", work, static_cast<Disk>(disk)));
    }
  }
  fs::remove_all(work / "loop");
  fs::remove_all(work / "sandbox");
  fs::remove_all(work / "unzip");

  const struct {
    const char* row;
    const char* name;
  } table[] = {
      {"unzip", "unzip -o + sync (no verification)"},
      {"unzip-read-back", "unzip -o + sync + read back from the device"},
      {"loop", "64 KiB loop (write-through, flush, cache read)"},
      {"run", "install run (read back from the device)"},
      {"run-without-journal", "install run without its journal"},
  };
  std::printf("\n%-48s %24s %24s\n", "", "this disk", "8 ms flushes");
  std::printf("%-48s %8s %7s %8s %8s %7s %8s\n", "", "seconds", "MiB/s", "device", "seconds",
              "MiB/s", "device");
  for (const auto& line : table) {
    std::printf("%-48s", line.name);
    for (int disk : {kThisDisk, kSlowFlushes}) {
      const auto it = measured[disk].find(line.row);
      if (it == measured[disk].end()) {
        std::printf(" %8s %7s %8s", "-", "", "");
        continue;
      }
      const double seconds = medianOf(it->second, &Measure::seconds);
      std::printf(" %8.1f %7.1f %4.0f MiB", seconds, title.installed / kMiB / seconds,
                  medianBytes(it->second) / kMiB);
    }
    std::printf("%s\n", measured[kSlowFlushes]["loop"].size() == 1 && std::string(line.row) == "loop"
                             ? "  (slow disk: 1 run)"
                             : "");
  }
  std::printf("(device: MiB the row read from storage, /proc/self/io; the archive is in the "
              "cache)\n");
  // What the slow disk's 8 ms took here: a busy machine wakes a sleeper late.
  for (const auto& line : table) {
    const auto it = measured[kSlowFlushes].find(line.row);
    if (it == measured[kSlowFlushes].end() || it->second.empty()) continue;
    const Measure& m = it->second.front();
    std::printf("8 ms flushes, %s: %ld durability points, each %.1f ms\n", line.row, m.points,
                m.points > 0 ? 1000 * m.pointSeconds / m.points : 0.0);
  }

  // The proof that the run's read-back reached the device: at least the title's size read.
  for (int disk : {kThisDisk, kSlowFlushes}) {
    uint64_t least = UINT64_MAX;
    for (const Measure& m : measured[disk]["run"]) least = std::min(least, m.deviceBytes);
    std::printf("read from the device during each install run (%s): at least %.0f MiB of %.0f "
                "MiB installed: %s\n",
                disk == kThisDisk ? "this disk" : "8 ms flushes", least / kMiB,
                title.installed / kMiB,
                least >= title.installed ? "every byte read back from the disk" : "NOT from the disk");
  }

  // Each repetition's two runs of the journal pair follow each other closely, so their ratio is
  // spared most of what slows a shared machine for a while; its median is the figure.
  std::vector<double> pairs, shares;
  const auto& runs = measured[kThisDisk]["run"];
  const auto& plainRuns = measured[kThisDisk]["run-without-journal"];
  for (size_t r = 0; r < runs.size() && r < plainRuns.size(); ++r) {
    pairs.push_back(runs[r].seconds / plainRuns[r].seconds);
    shares.push_back(runs[r].journalSeconds / runs[r].seconds);
  }
  const double journalCost = median(pairs);
  std::printf("\nthe journal's cost: the run / the run without: %.3fx (median of each "
              "repetition's ratio), %.3fx (ratio of the medians);\n  time in the journal's file "
              "calls: %.2f%% of the run, so %.4fx\n",
              journalCost, medianOf(runs, &Measure::seconds) / medianOf(plainRuns, &Measure::seconds),
              100 * median(shares), 1 + median(shares));
  std::printf("goal: the journal's cost at most 1.02x (the runs' ratio): %s\n",
              journalCost <= 1.02 ? "met" : "NOT met");

  std::printf("\n\"停止\" at half of %s (%.0f MiB) to the end of the rollback:",
              title.biggest.toUtf8().c_str(), title.biggestSize / kMiB);
  double slowestStop = 0;
  for (int disk : {kThisDisk, kSlowFlushes}) {
    std::printf(disk == kThisDisk ? " this disk" : "; 8 ms flushes");
    for (const Measure& m : stops[disk]) {
      std::printf(" %.3f s", m.seconds);
      slowestStop = std::max(slowestStop, m.seconds);
    }
  }
  std::printf("\ngoal: under one second (the slowest %.3f s): %s\n", slowestStop,
              slowestStop < 1.0 ? "met" : "NOT met");

  // The run over the limit, per disk: the median of each repetition's ratio (the two rows of a
  // repetition run close together) beside the ratio of the medians.
  double ratio[2] = {0, 0};
  for (int disk : {kThisDisk, kSlowFlushes}) {
    const auto& run = measured[disk]["run"];
    const auto& limit = measured[disk]["unzip-read-back"];
    std::vector<double> each;
    for (size_t r = 0; r < run.size() && r < limit.size(); ++r) {
      each.push_back(run[r].seconds / limit[r].seconds);
    }
    ratio[disk] = median(each);
    std::printf("%s: the run / unzip + sync + read back: %.3fx (median of each repetition's "
                "ratio), %.3fx (ratio of the medians)\n",
                disk == kThisDisk ? "this disk" : "8 ms flushes", ratio[disk],
                medianOf(run, &Measure::seconds) / medianOf(limit, &Measure::seconds));
  }
  std::printf("goal: both at most 1.10x: %s\n",
              ratio[0] <= 1.10 && ratio[1] <= 1.10 ? "met" : "NOT met");
  std::printf("install vs limit: %.2fx (this disk), %.2fx (8 ms flushes)\n", ratio[0], ratio[1]);
  return 0;
}
