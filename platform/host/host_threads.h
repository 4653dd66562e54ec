#pragma once

#include "platform/worker.h"

namespace platform::host {

// Workers on threads of the C++ library (also in the Windows build of the tests).
class HostThreads : public Threads {
 public:
  std::unique_ptr<Worker> startWorker() override;
};

}  // namespace platform::host
