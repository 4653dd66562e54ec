// Benchmark of the install run: one title of about 1 GiB (the edition builder's full-size
// content) installed into a real folder, timed side by side in one run:
//   - the run's own code (the installer's window on the host platform, every block written
//     through, flushed, read back and compared),
//   - the limit: a plain loop doing the same work per 64 KiB block (inflate, write-through
//     write, flush, move back, read back, compare) with no window, no records, no platform,
//   - "unzip -o" followed by "sync", what a user would do without verification;
// and the run again without its install journal (the journal's cost), and the time from
// "停止" pressed in the middle of the title's biggest member to the end of the rollback.
//
//   install_bench <work folder> [repetitions]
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
#include <string>
#include <vector>

#include <zlib.h>

#include "archive/zip_file_extractor.h"
#include "bench/full_size_title.h"
#include "core/data_volumes.h"
#include "core/install_journal.h"
#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "placer/format_text.h"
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

// The sandbox's files, timing what the install journal's file costs the run: its opening,
// each record's write and flush, its closing and deletion. Measured directly, as whole runs
// on a shared machine differ by more than the journal's few milliseconds.
class JournalTimingFiles : public platform::host::HostFileSystem {
 public:
  using HostFileSystem::HostFileSystem;
  double seconds = 0;

  platform::FileResult openWriteThrough(const DualString& path,
                                        std::unique_ptr<platform::OpenFile>* file) override {
    const bool journal = isJournal(path);
    const auto start = Clock::now();
    platform::FileResult result = HostFileSystem::openWriteThrough(path, file);
    if (journal) {
      seconds += secondsSince(start);
      if (*file) *file = std::make_unique<Timed>(std::move(*file), seconds);
    }
    return result;
  }
  platform::FileResult deleteFile(const DualString& path) override {
    const auto start = Clock::now();
    platform::FileResult result = HostFileSystem::deleteFile(path);
    if (isJournal(path)) seconds += secondsSince(start);
    return result;
  }

 private:
  static bool isJournal(const DualString& path) {
    const DualString journal = InstallJournal::location();
    return !journal.isEmpty() && path == journal;
  }
  // An open journal file whose calls add their time to `seconds`.
  class Timed : public platform::OpenFile {
   public:
    Timed(std::unique_ptr<platform::OpenFile> file, double& seconds)
        : file_(std::move(file)), seconds_(seconds) {}
    platform::FileResult write(const void* data, uint32_t length, uint32_t* written) override {
      return timed([&] { return file_->write(data, length, written); });
    }
    platform::FileResult flush() override {
      return timed([&] { return file_->flush(); });
    }
    platform::FileResult moveBack(uint32_t length) override {
      return timed([&] { return file_->moveBack(length); });
    }
    platform::FileResult read(void* data, uint32_t length, uint32_t* read) override {
      return timed([&] { return file_->read(data, length, read); });
    }
    platform::FileResult setEndOfFile() override {
      return timed([&] { return file_->setEndOfFile(); });
    }
    platform::FileResult close() override {
      return timed([&] { return file_->close(); });
    }
    ~Timed() override {
      const auto start = Clock::now();
      file_.reset();
      seconds_ += secondsSince(start);
    }

   private:
    template <typename Call>
    platform::FileResult timed(Call call) {
      const auto start = Clock::now();
      platform::FileResult result = call();
      seconds_ += secondsSince(start);
      return result;
    }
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
    std::ofstream(files.hostPath(u"C:\\Pack\\remover.exe")) << "remover";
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
double installWithTheRun(const fs::path& sandbox, const fs::path& archive, AppInfo& title,
                         bool journal, double* journalSeconds) {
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
    const auto start = Clock::now();
    window.click(IDC_EXECUTE);
    seconds = secondsSince(start);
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

// The limit: the same work per 64 KiB block with nothing around it.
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

double installWithUnzip(const fs::path& target, const fs::path& archive) {
  clearAway(target);
  fs::create_directories(target);
  const std::string command =
      "unzip -o -q '" + archive.string() + "' -d '" + target.string() + "' && sync";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "unzip failed\n");
    std::exit(1);
  }
  return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  if (argc < 2) {
    std::fprintf(stderr, "usage: install_bench <work folder> [repetitions]\n");
    return 2;
  }
  const fs::path work = fs::absolute(argv[1]);
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
  fs::create_directories(work);
  AppInfo& title = benchTitle(kTitle);
  const fs::path archive = fullSizeArchive(work, title);
  uint64_t installed = 0;
  DualString biggest;
  uint32_t biggestSize = 0;
  {
    exlib::ZipFileExtractor zip(true, DualString::fromUtf8(archive.string().c_str()));
    for (int i = 0; i < zip.entryCount(); ++i) {
      const exlib::ZipFile::Entry& entry = *zip.entry(i);
      installed += entry.uncompressedSize;
      if (entry.uncompressedSize > biggestSize) {
        biggestSize = entry.uncompressedSize;
        biggest = entry.name.regexReplace(u"/", u"\\");
      }
    }
  }
  std::printf("title %s: archive %.0f MiB, installed %.0f MiB, in %s\n", kTitle,
              fs::file_size(archive) / 1048576.0, installed / 1048576.0, work.c_str());
  std::printf("%d repetitions, the runs with and without the journal in turns; medians below\n",
              repetitions);

  // Each repetition runs all four, the two runs of the installer in alternating order so that
  // neither always meets a warmer cache or a fuller disk.
  std::vector<double> loops, runs, plainRuns, unzips, journalShares;
  for (int r = 0; r < repetitions; ++r) {
    loops.push_back(installWithAPlainLoop(work / "loop", archive));
    for (int k = 0; k < 2; ++k) {
      const bool journal = (k == 0) == (r % 2 == 0);
      double journalSeconds = 0;
      (journal ? runs : plainRuns)
          .push_back(installWithTheRun(work / "sandbox", archive, title, journal, &journalSeconds));
      if (journal) journalShares.push_back(journalSeconds / runs.back());
    }
    unzips.push_back(installWithUnzip(work / "unzip", archive));
    std::printf("  %d: loop %.1f s, run %.1f s, run without journal %.1f s, unzip %.1f s\n", r + 1,
                loops.back(), runs.back(), plainRuns.back(), unzips.back());
  }
  std::vector<double> stops;
  for (int r = 0; r < repetitions; ++r) {
    stops.push_back(stopInTheBiggestMember(work / "sandbox", archive, title, biggest));
  }
  fs::remove_all(work / "loop");
  fs::remove_all(work / "sandbox");
  fs::remove_all(work / "unzip");

  const double loop = median(loops);
  const double run = median(runs);
  const double plainRun = median(plainRuns);
  std::printf("\n%-46s %9s %9s %9s\n", "", "seconds", "MiB/s", "vs loop");
  const struct {
    const char* name;
    double seconds;
  } rows[] = {{"install run (write-through, verify, journal)", run},
              {"install run without the journal", plainRun},
              {"plain loop (same work per 64 KiB, limit)", loop},
              {"unzip -o + sync (no verification)", median(unzips)}};
  for (const auto& row : rows) {
    std::printf("%-46s %9.1f %9.1f %8.2fx\n", row.name, row.seconds,
                installed / 1048576.0 / row.seconds, row.seconds / loop);
  }
  std::printf("\ngoal: the run at most 1.10x the plain loop: %s\n",
              run <= 1.1 * loop ? "met" : "NOT met");
  // Each repetition's two runs follow each other, so their ratio is spared most of what slows
  // a shared machine for a while; its median is the figure.
  std::vector<double> pairs;
  for (int r = 0; r < repetitions; ++r) pairs.push_back(runs[r] / plainRuns[r]);
  const double journalCost = median(pairs);
  const double journalShare = median(journalShares);
  std::printf("the journal's cost: the run / the run without: %.3fx (median of each repetition's "
              "ratio), %.3fx (ratio of the medians);\n  time in the journal's file calls: %.2f%% "
              "of the run, so %.4fx\n",
              journalCost, run / plainRun, 100 * journalShare, 1 + journalShare);
  std::printf("goal: the journal's cost at most 1.02x (the runs' ratio): %s\n",
              journalCost <= 1.02 ? "met" : "NOT met");
  std::printf("\n\"停止\" at half of %s (%.0f MiB) to the end of the rollback:", biggest.toUtf8().c_str(),
              biggestSize / 1048576.0);
  for (double s : stops) std::printf(" %.3f s", s);
  const double stop = median(stops);
  std::printf("\ngoal: under one second (median %.3f s): %s\n", stop, stop < 1.0 ? "met" : "NOT met");
  return 0;
}
