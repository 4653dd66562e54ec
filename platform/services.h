#pragma once

#include "platform/named_mutexes.h"
#include "platform/process.h"

// The one process-wide place where the logic finds the operating system. `main` installs the
// real implementation (platform/win32); tests install the host one (platform/host) and may
// replace single services with their own.
namespace platform {

struct Services {
  NamedMutexes* mutexes = nullptr;
  Process* process = nullptr;
};

// Installs a set of services and returns the set that was installed before.
Services install(const Services& services);
const Services& installed();

NamedMutexes& mutexes();
Process& process();

}  // namespace platform
