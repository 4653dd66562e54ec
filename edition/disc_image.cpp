/*
 * Builds an xorriso command line from a disc layout, runs it as a child process and turns the exit
 * code and captured output into success or an error text. The log file beside the image is removed
 * after the run, and so is the image when the run failed.
 */
#include "edition/disc_image.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

extern char** environ;

int runProgram(const std::vector<std::string>& argv, const std::filesystem::path& logFile) {
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which outlive the spawn; argv must not be empty,
  // since args[0] names the program.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // Comes after output 1 is opened, so that errors land in the same log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, and then there is no child to wait for.
  if (started != 0) return -1;
  int status = 0;
  // A signal handled here may interrupt the wait; giving up would leave the child unreaped.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool makeDiscImage(const DiscImageLayout& layout, std::string* error) {
  std::error_code ec;
  std::filesystem::remove(layout.imagePath, ec);
  // -no_rc: no user or system start-up files change what we make; Rock Ridge stays on (it
  // costs nothing on Windows and keeps the names exact for Linux tools reading the image).
  std::vector<std::string> argv = {"xorriso", "-no_rc", "-report_about", "SORRY"};
  argv.insert(argv.end(), {"-outdev", layout.imagePath.string(), "-joliet", "on"});
  argv.insert(argv.end(), {"-volid", layout.volumeId, "-publisher", "HOSHIKAGE"});
  argv.insert(argv.end(), {"-application_id", "HKSET"});
  for (const auto& [disk, onDisc] : layout.files) {
    argv.insert(argv.end(), {"-map", disk.string(), "/" + onDisc});
  }
  argv.push_back("-end");
  const std::filesystem::path log = layout.imagePath.string() + ".log";
  const int code = runProgram(argv, log);
  std::ifstream in(log);
  const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(log, ec);
  if (code != 0) {
    *error = layout.imagePath.string() + ": xorriso " +
             (code < 0 ? std::string("could not be run") : "failed: " + output);
    std::filesystem::remove(layout.imagePath, ec);
    return false;
  }
  return true;
}
