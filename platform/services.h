#pragma once

#include "platform/drives.h"
#include "platform/file_system.h"
#include "platform/named_mutexes.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/worker.h"

// The one process-wide place where the logic finds the operating system. `main` installs the
// real implementation (platform/win32); tests install the host one (platform/host) and may
// replace single services with their own.
namespace platform {

struct Services {
  NamedMutexes* mutexes = nullptr;
  Process* process = nullptr;
  Registry* registry = nullptr;
  FileSystem* files = nullptr;
  Shell* shell = nullptr;
  Drives* drives = nullptr;
  Threads* threads = nullptr;
};

// Installs a set of services and returns the set that was installed before.
Services install(const Services& services);
const Services& installed();

NamedMutexes& mutexes();
Process& process();
Registry& registry();
FileSystem& files();
Shell& shell();
Drives& drives();
Threads& threads();

}  // namespace platform
