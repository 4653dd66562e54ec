#include "platform/services.h"
#include "platform/win32/named_mutexes.h"
#include "platform/win32/process.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {

void installServices() {
  static Win32NamedMutexes mutexes;
  static Win32Process process;
  Services services;
  services.mutexes = &mutexes;
  services.process = &process;
  install(services);
}

}  // namespace platform::win32
