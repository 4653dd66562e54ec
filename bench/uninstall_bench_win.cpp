// Benchmark of the removal run's tree deletion in the Windows build, run under Wine by
// `./x bench uninstall`: the uninstaller's own deleteTree on the real Win32 file calls against
// `cmd /c rd /s /q`, each on an identical tree of 100,000 small files (the host benchmark's).
//
//   uninstall_bench_win <folder> [repetitions] [--small]
//
// --small: a tree of 200 files, for a quick run that only shows the bench works.
// The trees are made in <folder> with plain Win32 calls. Each repetition alternates which one
// goes first. The time of rd includes starting cmd.exe, measured alone as well and printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/small_option.h"
#include "platform/services.h"
#include "platform/win32/windows_api.h"
#include "remover/tree_deletion.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TreeShape {
  int top = 20, middle = 50, files = 100;
} tree;

bool makeTree(const std::wstring& root) {
  const std::string bytes(4096, 'x');
  if (!CreateDirectoryW(root.c_str(), nullptr)) return false;
  for (int a = 0; a < tree.top; ++a) {
    const std::wstring top = root + L"\\data" + std::to_wstring(a);
    if (!CreateDirectoryW(top.c_str(), nullptr)) return false;
    for (int b = 0; b < tree.middle; ++b) {
      const std::wstring folder = top + L"\\part" + std::to_wstring(b);
      if (!CreateDirectoryW(folder.c_str(), nullptr)) return false;
      for (int f = 0; f < tree.files; ++f) {
        const std::wstring path = folder + L"\\file" + std::to_wstring(f) + L".dat";
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        DWORD written = 0;
        WriteFile(file, bytes.data(), 1024 + (a * 131 + b * 17 + f * 7) % 3072, &written, nullptr);
        CloseHandle(file);
      }
    }
  }
  return true;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs a command line to its end; its time in seconds, negative when it did not start.
double runCommand(std::wstring commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  const auto start = Clock::now();
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &started)) {
    return -1;
  }
  WaitForSingleObject(started.hProcess, INFINITE);
  const double seconds = secondsSince(start);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return seconds;
}

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + 1, argv + argc);
  if (takeSmallOption(&args)) tree = {2, 5, 20};
  if (args.empty()) {
    std::fprintf(stderr, "usage: uninstall_bench_win <folder> [repetitions] [--small]\n");
    return 2;
  }
  platform::win32::installServices();
  const std::wstring folder = args[0];
  const int repetitions = args.size() > 1 ? std::max(1, _wtoi(args[1].c_str())) : 3;
  const std::wstring ours = folder + L"\\ours";
  const std::wstring theirs = folder + L"\\rd";
  CreateDirectoryW(folder.c_str(), nullptr);

  std::printf("tree: %d files in %d folders; %d repetitions\n", tree.top * tree.middle * tree.files,
              tree.top * tree.middle + tree.top, repetitions);
  std::vector<double> deleteTreeTimes, rdTimes, cmdTimes;
  for (int r = 0; r < repetitions; ++r) {
    if (!makeTree(ours) || !makeTree(theirs)) {
      std::fprintf(stderr, "cannot make the trees in %ls\n", folder.c_str());
      return 1;
    }
    auto runOurs = [&] {
      const DualString title = platform::win32::fromWide(ours.c_str());
      DualString status;  // what the status line would show
      const auto start = Clock::now();
      const DeletionOutcome outcome =
          deleteTree(title, [](const DualString&) { return true; },
                     [&](const DualString& shown) { status = shown; });
      deleteTreeTimes.push_back(secondsSince(start));
      if (outcome != DeletionOutcome::kDeleted || exists(ours)) {
        std::fprintf(stderr, "deleteTree failed\n");
        std::exit(1);
      }
    };
    auto runRd = [&] {
      rdTimes.push_back(runCommand(L"cmd.exe /c rd /s /q \"" + theirs + L"\""));
      if (rdTimes.back() < 0 || exists(theirs)) {
        std::fprintf(stderr, "rd /s /q failed\n");
        std::exit(1);
      }
    };
    if (r % 2 == 0) {
      runOurs();
      runRd();
    } else {
      runRd();
      runOurs();
    }
    cmdTimes.push_back(runCommand(L"cmd.exe /c exit"));
    std::printf("  %d: deleteTree %.3f s   cmd /c rd /s /q %.3f s   (cmd /c exit %.3f s)\n", r + 1,
                deleteTreeTimes.back(), rdTimes.back(), cmdTimes.back());
  }
  const double a = median(deleteTreeTimes);
  const double b = median(rdTimes);
  std::printf("median: deleteTree %.3f s, cmd /c rd /s /q %.3f s, ratio %.2fx (goal <= 1.10x)\n", a,
              b, a / b);
  std::printf("        cmd.exe start alone %.3f s\n", median(cmdTimes));
  RemoveDirectoryW(folder.c_str());
  return 0;
}
