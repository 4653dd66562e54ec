/*
 * Makes one Windows object for each platform service and hands their addresses to install() in a
 * single table.
 */
#include "platform/services.h"
#include "platform/win32/drives.h"
#include "platform/win32/file_system.h"
#include "platform/win32/named_mutexes.h"
#include "platform/win32/process.h"
#include "platform/win32/registry.h"
#include "platform/win32/shell.h"
#include "platform/win32/threads.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {

void installServices() {
  // Static, because the table carries bare pointers that must outlive this call; the table itself
  // is a local.
  static Win32NamedMutexes mutexes;
  static Win32Process process;
  static Win32Registry registry;
  static Win32FileSystem files;
  static Win32Shell shell;
  static Win32Drives drives;
  static Win32Threads threads;
  Services services;
  services.mutexes = &mutexes;
  services.process = &process;
  services.registry = &registry;
  services.files = &files;
  services.shell = &shell;
  services.drives = &drives;
  services.threads = &threads;
  install(services);
}

}  // namespace platform::win32
