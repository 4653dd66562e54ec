#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/host/host_drives.h"
#include "platform/host/host_file_system.h"
#include "platform/host/host_registry.h"
#include "platform/host/host_shell.h"
#include "platform/host/host_threads.h"
#include "platform/services.h"

// The platform on Linux and in tests: everything in memory, every outside effect visible to
// the test. Constructing a HostPlatform installs it; destroying it restores what was before.
namespace platform::host {

// Thrown by HostProcess::exit so that a test can see the exit code of a code path that
// would end the process on Windows.
struct ProcessExit {
  int code;
};

class HostMutexes : public NamedMutexes {
 public:
  bool exists(const DualString& name) override;
  std::unique_ptr<HeldMutex> createAndOwn(const DualString& name) override;

  // Marks a mutex as created by another process.
  void holdElsewhere(const DualString& name) { holders_[name.toUtf8()] += 1; }
  void releaseElsewhere(const DualString& name);
  bool isHeld(const DualString& name) const;
  // Makes createAndOwn fail, as when the system refuses to create the mutex.
  void failCreation(bool fail) { failCreation_ = fail; }

 private:
  friend class HostHeldMutex;
  std::map<std::string, int> holders_;
  bool failCreation_ = false;
};

class HostProcess : public Process {
 public:
  [[noreturn]] void exit(int code) override { throw ProcessExit{code}; }
  DualString modulePath() override { return modulePath_; }
  DualString commandLineArguments() override { return arguments_; }
  bool start(const DualString& commandLine,
             const DualString& workingDirectory = DualString(u"")) override {
    started_.push_back(commandLine.toUtf8());
    startedIn_.push_back(workingDirectory.toUtf8());
    return startSucceeds_;
  }
  // Records the command line like start(); the exit code is the one set for waited starts.
  bool startAndWait(const DualString& commandLine, int* exitCode,
                    const DualString& workingDirectory = DualString(u"")) override {
    started_.push_back(commandLine.toUtf8());
    startedIn_.push_back(workingDirectory.toUtf8());
    *exitCode = waitedExitCode_;
    return startSucceeds_;
  }
  // A fixed text naming the code, so tests see which code a log line carries.
  DualString errorText(uint32_t code) override {
    return DualString::fromUtf8(("system text " + std::to_string(code)).c_str());
  }
  std::vector<DualString> runningProgramPaths() override { return running_; }

  void setModulePath(const DualString& path) { modulePath_ = path; }
  void setCommandLineArguments(const DualString& text) { arguments_ = text; }
  // The command lines given to start (UTF-8), and what start answers from now on.
  const std::vector<std::string>& started() const { return started_; }
  // The working directory given with each of them (empty: the caller's own).
  const std::vector<std::string>& startedIn() const { return startedIn_; }
  void setStartSucceeds(bool succeeds) { startSucceeds_ = succeeds; }
  void setWaitedExitCode(int code) { waitedExitCode_ = code; }
  // Programs that run now, as another process started them: listed by runningProgramPaths
  // until ended.
  void startElsewhere(const DualString& programPath) { running_.push_back(programPath); }
  void endElsewhere(const DualString& programPath);

 private:
  DualString modulePath_ = u"C:\\program.exe";
  DualString arguments_ = u"";
  std::vector<std::string> started_;
  std::vector<std::string> startedIn_;
  bool startSucceeds_ = true;
  int waitedExitCode_ = 0;
  std::vector<DualString> running_;
};

// Every host service, installed for the lifetime of the object. The file system is a fresh
// sandbox folder, removed again at the end.
class HostPlatform {
 public:
  HostPlatform();
  ~HostPlatform();
  HostPlatform(const HostPlatform&) = delete;
  HostPlatform& operator=(const HostPlatform&) = delete;

  // --- Accounts. The platform starts as the account "tester"; each account has a hive of its
  // own (HostRegistry::useAccount), and the shell says who runs. kSystemAccount is the
  // system's own account, as deployment tools run programs.
  static constexpr const char* kSystemAccount = "SYSTEM";
  // Makes the account the one that runs from now on (a new account gets an empty hive).
  void useAccount(const std::string& account);
  // Signs the account in as Windows does: makes it the current one, then runs, as it, the
  // StubPath of every Active Setup component whose Version is newer than the one the account
  // recorded (or that it never ran), and records the version in the account's hive. The
  // command line goes to the runner the test set; without one nothing runs.
  void signIn(const std::string& account);
  std::function<void(const DualString& commandLine)> runAtSignIn;

  HostMutexes mutexes;
  HostProcess process;
  HostRegistry registry;
  HostFileSystem files;
  HostShell shell;
  HostDrives drives;
  HostThreads threads;

 private:
  Services previous_;
};

}  // namespace platform::host
