// Benchmark of the check and the repair of an installed title (./x bench repair): the
// full-size title (971 MiB installed) installed once by the unattended installer on the host
// platform into a real folder, then checked (every member read whole and its CRC-32 compared,
// the uninstaller copy, the shortcuts and the registry) beside cksum over the same files, in
// the same run, in alternating order, with a cold cache (the system's page cache dropped before
// each run) and a warm one; medians. `cat` over the same files to /dev/null is the floor: what
// reading them alone takes. Then the title's biggest member is damaged (one byte) and repaired
// by the unattended repair (/repair /silent: the check, then that member extracted alone with
// the verified write), beside unzip extracting that member alone into a file made durable with
// sync, and beside the title's whole install (timed once, at the start).
//
//   repair_bench <work folder> [archive folder] [repetitions] [--small]
//
// --small: the title with 16 MiB of data instead, for a quick run that only shows the bench
// works (the archive folder keeps the size its archive was made with).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/full_size_title.h"
#include "bench/small_option.h"
#include "core/data_volumes.h"
#include "core/title_record.h"
#include "edition/title_content.h"
#include "placer/placer_app.h"
#include "placer/title_check.h"
#include "platform/host/host_platform.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "rapto_garasu";  // 971 MiB installed
const char16_t* kStartMenu = u"C:\\ProgramData\\Programs";

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The installer's world on the host platform with its sandbox in the work folder (a real
// disk), the archive linked into the download folder C:\Pack.
class BenchWorld {
 public:
  BenchWorld(const fs::path& sandbox, const fs::path& archive, const AppInfo& title)
      : files(sandbox), shell(files), drives(files) {
    fs::remove_all(sandbox);
    platform::Services services = platform::installed();
    services.files = &files;
    services.shell = &shell;
    services.drives = &drives;
    previous_ = platform::install(services);

    files.makeDirectories(u"C:\\Pack\\data");
    files.makeDirectories(u"D:\\");
    files.makeDirectories(kStartMenu);
    for (int v = 0; v < kDataVolumeCount; ++v) {
      std::ofstream(files.hostPath(DualString(u"C:\\Pack\\") +
                                   DualString::fromUtf8(dataVolumes()[v].markerFile)))
          << dataVolumes()[v].markerText;
    }
    // The programs the install copies into the pack's own folder (and the title's).
    writeShippedStandIns(files.hostPath(u"C:\\Pack"), std::string(300000, 'r'),
                         std::string(400000, 'p'));
    fs::create_symlink(fs::absolute(archive),
                       files.hostPath(DualString(u"C:\\Pack\\data\\") + title.archiveName()));
    shell.setSpecialFolder(platform::SpecialFolder::CommonPrograms, kStartMenu);
  }
  ~BenchWorld() { platform::install(previous_); }

  // The title installed into D:\Bench by the unattended installer.
  void install(const AppInfo& title) {
    placer(DualString(u"/silent /dir=D:\\Bench /titles=") + title.recordId(), 0);
  }
  // The title repaired by the unattended repair, which must find something to mend.
  void repair(const AppInfo& title) {
    placer(DualString(u"/repair /silent /titles=") + title.recordId(), 9);
  }

  // The installer with the download folder's setup.exe and `switches`; exits when it does not
  // end with `expected`.
  void placer(const DualString& switches, int expected) {
    host.process.setCommandLineArguments(DualString(u"\"C:\\Pack\\setup.exe\" ") + switches);
    int code = -1;
    try {
      PlacerApp().InitInstance();
    } catch (const platform::host::ProcessExit& exit) {
      code = exit.code;
    }
    if (code != expected) {
      std::fprintf(stderr, "the installer ended with %d, not %d\n", code, expected);
      std::exit(1);
    }
  }

  platform::host::HostPlatform host;  // in-memory registry etc.; its own sandbox is unused
  platform::host::HostFileSystem files;
  platform::host::HostShell shell;
  platform::host::HostDrives drives;

 private:
  platform::Services previous_;
};

// Every regular file below a folder, in a stable order.
std::vector<fs::path> filesBelow(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (item.is_regular_file()) found.push_back(item.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Empties the page cache of the files a run reads, so that it reads from the disk: the whole
// cache when this process may (as root), else each file's pages.
class CacheDropper {
 public:
  explicit CacheDropper(std::vector<fs::path> files) : files_(std::move(files)) {
    std::ofstream probe("/proc/sys/vm/drop_caches");
    wholeCache_ = probe.good();
  }
  const char* method() const {
    return wholeCache_ ? "the whole page cache dropped (/proc/sys/vm/drop_caches)"
                       : "each file's pages dropped (posix_fadvise DONTNEED)";
  }
  void drop() const {
    ::sync();
    if (wholeCache_) {
      std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
      return;
    }
    for (const fs::path& file : files_) {
      const int d = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (d < 0) continue;
      ::posix_fadvise(d, 0, 0, POSIX_FADV_DONTNEED);
      ::close(d);
    }
  }

 private:
  std::vector<fs::path> files_;
  bool wholeCache_ = false;
};

// A command over the files, its output discarded; the seconds it took.
double timedCommand(const std::string& command, const fs::path& list) {
  const std::string line = "xargs -0 " + command + " < '" + list.string() + "' > /dev/null";
  const auto start = Clock::now();
  if (std::system(line.c_str()) != 0) {
    std::fprintf(stderr, "%s failed\n", command.c_str());
    std::exit(1);
  }
  return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  std::vector<std::string> args(argv + 1, argv + argc);
  const uint64_t dataBytes = takeSmallOption(&args) ? kSmallTitleData : kFullSize;
  if (args.empty()) {
    std::fprintf(stderr,
                 "usage: repair_bench <work folder> [archive folder] [repetitions] [--small]\n");
    return 2;
  }
  const fs::path work = fs::absolute(args[0]);
  const fs::path archiveFolder = args.size() > 1 ? fs::absolute(args[1]) : work;
  const int repetitions = args.size() > 2 ? std::max(1, std::atoi(args[2].c_str())) : 5;
  fs::create_directories(work);
  AppInfo& title = benchTitle(kTitle);
  const auto& record = static_cast<const AppBase&>(title);
  const fs::path archive = benchArchive(archiveFolder, title, dataBytes);

  BenchWorld world(work / "sandbox", archive, title);
  std::printf("installing %s into %s (once)...\n", kTitle, (work / "sandbox").c_str());
  const auto installStart = Clock::now();
  world.install(title);
  const double installSeconds = secondsSince(installStart);
  const fs::path titleFolder = world.files.hostPath(title.subPath(u"D:\\Bench"));
  const std::vector<fs::path> installed = filesBelow(titleFolder);
  uint64_t bytes = 0;
  const fs::path list = work / "files.list";
  {
    std::ofstream out(list, std::ios::binary | std::ios::trunc);
    for (const fs::path& file : installed) {
      bytes += fs::file_size(file);
      out << file.string() << '\0';
    }
  }
  std::vector<fs::path> everything = installed;
  everything.push_back(fs::canonical(archive));
  everything.push_back(world.files.hostPath(u"C:\\Pack\\remover.exe"));
  everything.push_back(world.files.hostPath(u"C:\\Pack\\placer.exe"));
  const CacheDropper cache(everything);
  std::printf("title %s: %zu files, %.0f MiB installed; archive %.0f MiB\n", kTitle,
              installed.size(), bytes / 1048576.0, fs::file_size(archive) / 1048576.0);
  std::printf("%d repetitions in alternating order, cold: %s; medians below\n", repetitions,
              cache.method());

  const title_check::Sources sources{u"C:\\Pack\\", kStartMenu};
  const auto check = [&] {
    const auto start = Clock::now();
    const title_check::TitleReport report = title_check::check(record, sources);
    const double seconds = secondsSince(start);
    if (report.outcome != title_check::Outcome::kChecked || !report.faults.empty() ||
        report.bytesRead != bytes) {
      std::fprintf(stderr, "the check did not find the title whole (%zu faults, %llu bytes)\n",
                   report.faults.size(), static_cast<unsigned long long>(report.bytesRead));
      std::exit(1);
    }
    return seconds;
  };
  const auto cksum = [&] { return timedCommand("cksum", list); };
  const auto cat = [&] { return timedCommand("cat", list); };

  struct Row {
    const char* name;
    std::function<double()> run;
    std::vector<double> cold, warm;
  };
  Row rows[] = {{"check (title_check::check)", check, {}, {}},
                {"cksum over the same files", cksum, {}, {}},
                {"cat over the same files (reading alone)", cat, {}, {}}};
  constexpr size_t kRows = sizeof rows / sizeof rows[0];
  for (int r = 0; r < repetitions; ++r) {
    for (size_t k = 0; k < kRows; ++k) {
      Row& row = rows[(r % 2 == 0) ? k : kRows - 1 - k];
      cache.drop();
      row.cold.push_back(row.run());
      row.warm.push_back(row.run());  // the files are in the cache now
    }
    std::printf("  %d: check %.2f / %.2f s, cksum %.2f / %.2f s, cat %.2f / %.2f s (cold / warm)\n",
                r + 1, rows[0].cold.back(), rows[0].warm.back(), rows[1].cold.back(),
                rows[1].warm.back(), rows[2].cold.back(), rows[2].warm.back());
  }

  std::printf("\n%-42s %9s %9s %9s %9s %9s %9s\n", "", "cold s", "MiB/s", "vs cksum", "warm s",
              "MiB/s", "vs cksum");
  const double cksumCold = median(rows[1].cold);
  const double cksumWarm = median(rows[1].warm);
  for (const Row& row : rows) {
    const double cold = median(row.cold);
    const double warm = median(row.warm);
    std::printf("%-42s %9.2f %9.0f %8.2fx %9.2f %9.0f %8.2fx\n", row.name, cold,
                bytes / 1048576.0 / cold, cold / cksumCold, warm, bytes / 1048576.0 / warm,
                warm / cksumWarm);
  }
  // Each repetition's two runs follow each other, so their ratio is spared most of what slows
  // a shared machine for a while.
  std::vector<double> coldPairs, warmPairs;
  for (int r = 0; r < repetitions; ++r) {
    coldPairs.push_back(rows[0].cold[r] / rows[1].cold[r]);
    warmPairs.push_back(rows[0].warm[r] / rows[1].warm[r]);
  }
  const double cold = median(rows[0].cold) / cksumCold;
  const double warm = median(rows[0].warm) / cksumWarm;
  std::printf("\nmedian of each repetition's ratio: cold %.2fx, warm %.2fx\n", median(coldPairs),
              median(warmPairs));
  std::printf("check vs cksum: %.2fx (cold), %.2fx (warm); goal at most 1.10x: %s\n", cold, warm,
              cold <= 1.1 && warm <= 1.1 ? "met" : "NOT met");

  // --- The repair of one damaged member, beside extracting that member alone.
  fs::path biggest;
  for (const fs::path& file : installed) {
    if (file.filename() == "remover.exe") continue;
    if (biggest.empty() || fs::file_size(file) > fs::file_size(biggest)) biggest = file;
  }
  const uint64_t memberBytes = fs::file_size(biggest);
  const std::string member = biggest.lexically_relative(titleFolder).generic_string();
  const fs::path alone = work / "member.out";
  const auto damage = [&] {
    std::fstream file(biggest, std::ios::binary | std::ios::in | std::ios::out);
    file.seekg(static_cast<std::streamoff>(memberBytes / 2));
    const char byte = static_cast<char>(file.get() ^ 0x5A);
    file.seekp(static_cast<std::streamoff>(memberBytes / 2));
    file.put(byte);
  };
  const auto repair = [&] {
    damage();
    ::sync();
    const auto start = Clock::now();
    world.repair(title);
    return secondsSince(start);
  };
  const auto extractAlone = [&] {
    fs::remove(alone);
    const std::string line = "unzip -p '" + fs::canonical(archive).string() + "' '" + member +
                             "' > '" + alone.string() + "' && sync '" + alone.string() + "'";
    const auto start = Clock::now();
    if (std::system(line.c_str()) != 0 || fs::file_size(alone) != memberBytes) {
      std::fprintf(stderr, "unzip of %s failed\n", member.c_str());
      std::exit(1);
    }
    return secondsSince(start);
  };
  std::printf("\nrepair of one damaged member: %s, %.0f MiB\n", member.c_str(),
              memberBytes / 1048576.0);
  Row mends[] = {{"repair (/repair /silent: check + member)", repair, {}, {}},
                 {"unzip -p of that member + sync", extractAlone, {}, {}}};
  for (int r = 0; r < repetitions; ++r) {
    for (size_t k = 0; k < 2; ++k) {
      Row& row = mends[(r % 2 == 0) ? k : 1 - k];
      cache.drop();
      row.cold.push_back(row.run());
      row.warm.push_back(row.run());
    }
    std::printf("  %d: repair %.2f / %.2f s, unzip member %.2f / %.2f s (cold / warm)\n", r + 1,
                mends[0].cold.back(), mends[0].warm.back(), mends[1].cold.back(),
                mends[1].warm.back());
  }
  std::printf("\n%-42s %9s %9s\n", "", "cold s", "warm s");
  for (const Row& row : mends) {
    std::printf("%-42s %9.2f %9.2f\n", row.name, median(row.cold), median(row.warm));
  }
  std::printf("%-42s %9.2f %9.2f\n", "check alone (from above)", median(rows[0].cold),
              median(rows[0].warm));
  std::printf("%-42s %9.2f %9s\n", "the title's whole install (once)", installSeconds, "");
  std::printf("repair vs member alone: %.2fx (cold), %.2fx (warm); vs whole install: %.2fx\n",
              median(mends[0].cold) / median(mends[1].cold),
              median(mends[0].warm) / median(mends[1].warm),
              median(mends[0].cold) / installSeconds);
  fs::remove(alone);
  fs::remove_all(work / "sandbox");
  fs::remove(list);
  return 0;
}
