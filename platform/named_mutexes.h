#pragma once

#include <memory>

#include "core/dual_string.h"

namespace platform {

// A named mutex this process owns. Destroying it releases and closes the mutex; when the
// process ends first, the system releases it.
class HeldMutex {
 public:
  virtual ~HeldMutex() = default;
};

// Machine-wide named mutexes: the only coordination between the pack's programs.
class NamedMutexes {
 public:
  virtual ~NamedMutexes() = default;

  // True when some process holds or has created the mutex, including one this process
  // is not allowed to open (an elevated installer seen from the unelevated launcher).
  virtual bool exists(const DualString& name) = 0;

  // Creates the mutex (or opens the existing one) and waits without time limit until this
  // process owns it. Null when it cannot be created; the caller then runs without it.
  virtual std::unique_ptr<HeldMutex> createAndOwn(const DualString& name) = 0;
};

}  // namespace platform
