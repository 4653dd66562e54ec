#include "platform/win32/named_mutexes.h"

namespace platform::win32 {
namespace {

class Win32HeldMutex : public HeldMutex {
 public:
  explicit Win32HeldMutex(HANDLE handle) : handle_(handle) {}
  ~Win32HeldMutex() override { ReleaseMutex(handle_.get()); }

 private:
  ScopedHandle handle_;
};

}  // namespace

bool Win32NamedMutexes::exists(const DualString& name) {
  // Only SYNCHRONIZE is asked for: a probe needs no more, and a mutex made by an elevated
  // program denies wider rights to an unelevated one. Access denied still means it exists.
  ScopedHandle probe(OpenMutexW(SYNCHRONIZE, FALSE, wide(name)));
  return probe.valid() || GetLastError() == ERROR_ACCESS_DENIED;
}

std::unique_ptr<HeldMutex> Win32NamedMutexes::createAndOwn(const DualString& name) {
  HANDLE handle = CreateMutexW(nullptr, FALSE, wide(name));
  if (handle == nullptr) return nullptr;
  // A mutex left by a process that died while holding it is ours as well (WAIT_ABANDONED).
  const DWORD wait = WaitForSingleObject(handle, INFINITE);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    CloseHandle(handle);
    return nullptr;
  }
  return std::make_unique<Win32HeldMutex>(handle);
}

}  // namespace platform::win32
