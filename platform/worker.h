#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// What Worker::wait takes for "until the job has ended".
constexpr uint32_t kWaitForever = 0xFFFFFFFF;

// A second thread for work that overlaps its owner's: it runs one job at a time, each handed
// over by the owner's thread once the job before it has ended. A job must not throw, and must
// not touch what the owner's thread uses meanwhile (the window, the log); what it leaves for
// the owner is visible to the owner once wait() has seen the job end.
class Worker {
 public:
  // Waits for the job in hand, then ends the thread.
  virtual ~Worker() = default;

  // Starts `job` on the thread. The job handed over before must have ended (wait() said so).
  virtual void start(std::function<void()> job) = 0;
  // Waits at most `milliseconds` (or kWaitForever) for the job in hand to end; true when no job
  // is running.
  virtual bool wait(uint32_t milliseconds) = 0;
};

// Where workers come from.
class Threads {
 public:
  virtual ~Threads() = default;

  // A new worker with its own thread; null when the system cannot start one (the owner then
  // does the work itself).
  virtual std::unique_ptr<Worker> startWorker() = 0;
};

}  // namespace platform
