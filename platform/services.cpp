/*
 * Keeps one process-wide set of service pointers, which install() swaps whole and the accessors
 * dereference, aborting on a null one.
 */
#include "platform/services.h"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

Services current;

template <class T>
T& require(T* service, const char* name) {
  if (service == nullptr) {
    std::fprintf(stderr, "platform service '%s' used before it was installed\n", name);
    std::abort();
  }
  return *service;
}

}  // namespace

// Copies pointers only, so the services must outlive their use; installing the returned set again
// undoes a replacement.
Services install(const Services& services) {
  const Services previous = current;
  current = services;
  return previous;
}

// Refers to the live set, so a later install() shows through it.
const Services& installed() { return current; }

NamedMutexes& mutexes() { return require(current.mutexes, "mutexes"); }
Process& process() { return require(current.process, "process"); }
Registry& registry() { return require(current.registry, "registry"); }
FileSystem& files() { return require(current.files, "files"); }
Shell& shell() { return require(current.shell, "shell"); }
Drives& drives() { return require(current.drives, "drives"); }
Threads& threads() { return require(current.threads, "threads"); }

}  // namespace platform
