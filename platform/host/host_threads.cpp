#include "platform/host/host_threads.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform::host {

namespace {

// One thread that sleeps until a job is handed over, runs it and says so.
class HostWorker : public Worker {
 public:
  HostWorker() : thread_([this] { serve(); }) {}
  ~HostWorker() override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !busy_; });
      ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void start(std::function<void()> job) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = std::move(job);
      busy_ = true;
    }
    changed_.notify_all();
  }

  bool wait(uint32_t milliseconds) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (milliseconds == kWaitForever) {
      changed_.wait(lock, [this] { return !busy_; });
      return true;
    }
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return !busy_; });
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return busy_ || ending_; });
      if (!busy_) return;  // ending, with no job in hand
      std::function<void()> job = std::move(job_);
      lock.unlock();
      job();
      lock.lock();
      busy_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;  // a job was handed over, ended, or the thread is to end
  std::function<void()> job_;        // the job handed over, until the thread takes it
  bool busy_ = false;                // a job was handed over and has not ended
  bool ending_ = false;              // the owner is done with the worker
  std::thread thread_;               // last: it starts with the members above in place
};

}  // namespace

std::unique_ptr<Worker> HostThreads::startWorker() { return std::make_unique<HostWorker>(); }

}  // namespace platform::host
