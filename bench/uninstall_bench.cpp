// Benchmark of the removal run's tree deletion: in one run and side by side, the uninstaller's
// own deleteTree on the host platform (real files in a sandbox folder) and `rm -rf`, each on an
// identical tree of 100,000 small files in nested folders, as a large title's folder is.
//
//   uninstall_bench [repetitions] [--small]
//
// --small: a tree of 200 files, for a quick run that only shows the bench works.
// Each repetition builds both trees afresh and alternates which one goes first, so that
// neither always meets a warmer cache. Prints each time, the ratio of the medians and the
// median of the ratios of each repetition.
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/small_option.h"
#include "core/dual_string.h"
#include "platform/host/host_platform.h"
#include "remover/tree_deletion.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// 20 folders of 50 folders of 100 files: 100,000 files of 1 to 4 KiB (--small: 2 of 5 of 20).
struct TreeShape {
  int top = 20, middle = 50, files = 100;
} tree;

void makeTree(const fs::path& root) {
  const std::string bytes(4096, 'x');
  for (int a = 0; a < tree.top; ++a) {
    for (int b = 0; b < tree.middle; ++b) {
      const fs::path folder = root / ("data" + std::to_string(a)) / ("part" + std::to_string(b));
      fs::create_directories(folder);
      for (int f = 0; f < tree.files; ++f) {
        std::ofstream out(folder / ("file" + std::to_string(f) + ".dat"), std::ios::binary);
        out.write(bytes.data(), 1024 + (a * 131 + b * 17 + f * 7) % 3072);
      }
    }
  }
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (MB_CUR_MAX == 1) std::setlocale(LC_ALL, "C.UTF-8");
  std::vector<std::string> args(argv + 1, argv + argc);
  if (takeSmallOption(&args)) tree = {2, 5, 20};
  const int repetitions = !args.empty() ? std::max(1, std::atoi(args[0].c_str())) : 3;
  platform::host::HostPlatform host;  // its sandbox is drive D: below the temporary folder
  const DualString title(u"D:\\Games\\rapto_bench");
  const fs::path ours = host.files.hostPath(title);
  const fs::path theirs = host.files.sandbox() / "rm-tree";

  std::printf("tree: %d files in %d folders; %d repetitions\n", tree.top * tree.middle * tree.files,
              tree.top * tree.middle + tree.top, repetitions);
  std::vector<double> deleteTreeTimes, rmTimes;
  for (int r = 0; r < repetitions; ++r) {
    makeTree(ours);
    makeTree(theirs);
    auto runOurs = [&] {
      DualString status;  // what the status line would show
      const auto start = Clock::now();
      const bool ok = deleteTree(
                          title, [](const DualString&) { return true; },
                          [&](const DualString& shown) { status = shown; }) ==
                      DeletionOutcome::kDeleted;
      deleteTreeTimes.push_back(secondsSince(start));
      if (!ok || fs::exists(ours)) {
        std::fprintf(stderr, "deleteTree failed\n");
        std::exit(1);
      }
    };
    auto runRm = [&] {
      const std::string command = "rm -rf '" + theirs.string() + "'";
      const auto start = Clock::now();
      const int status = std::system(command.c_str());
      rmTimes.push_back(secondsSince(start));
      if (status != 0 || fs::exists(theirs)) {
        std::fprintf(stderr, "rm -rf failed\n");
        std::exit(1);
      }
    };
    if (r % 2 == 0) {
      runOurs();
      runRm();
    } else {
      runRm();
      runOurs();
    }
    std::printf("  %d: deleteTree %.3f s   rm -rf %.3f s\n", r + 1, deleteTreeTimes.back(),
                rmTimes.back());
  }
  const double a = median(deleteTreeTimes);
  const double b = median(rmTimes);
  // The two deletions of one repetition follow each other: their ratio is spared most of what
  // slows a shared machine for a while.
  std::vector<double> ratios;
  for (int r = 0; r < repetitions; ++r) ratios.push_back(deleteTreeTimes[r] / rmTimes[r]);
  std::printf("median: deleteTree %.3f s, rm -rf %.3f s, ratio %.2fx; median of the ratios of "
              "each repetition %.2fx (goal <= 1.10x)\n",
              a, b, a / b, median(ratios));
  return 0;
}
