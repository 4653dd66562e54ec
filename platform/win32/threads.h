#pragma once

#include "platform/worker.h"

namespace platform::win32 {

// Workers on threads of the system's own (CreateThread), with nothing of the C++ library's
// threads: the shipped programs' run time has none.
class Win32Threads : public Threads {
 public:
  std::unique_ptr<Worker> startWorker() override;
};

}  // namespace platform::win32
