#pragma once

#include <functional>
#include <memory>

#include "platform/services.h"
#include "platform/worker.h"

// Workers that hold each job until their owner has waited for it a given number of times, then
// run it on the owner's thread: a test meets every stage of a pipeline (a job in flight while
// the owner goes on, the owner waiting for it) at a moment of its choosing, the same in every
// run. Installed as the platform's threads for the object's lifetime.
class HeldThreads : public platform::Threads {
 public:
  explicit HeldThreads(int waitsBeforeRunning) : waitsBeforeRunning_(waitsBeforeRunning) {
    platform::Services services = platform::installed();
    services.threads = this;
    previous_ = platform::install(services);
  }
  ~HeldThreads() override { platform::install(previous_); }

  std::unique_ptr<platform::Worker> startWorker() override {
    return std::make_unique<HeldWorker>(*this);
  }

  // Jobs handed over so far, by every worker.
  int jobsStarted() const { return started_; }
  // A job was handed over and has not run yet.
  bool jobPending() const { return pending_; }
  // The waits for the pending job so far: 0 while its owner goes on with other work.
  int waitsForPendingJob() const { return waits_; }

 private:
  class HeldWorker : public platform::Worker {
   public:
    explicit HeldWorker(HeldThreads& threads) : threads_(threads) {}
    ~HeldWorker() override { run(); }

    void start(std::function<void()> job) override {
      job_ = std::move(job);
      ++threads_.started_;
      threads_.pending_ = true;
      threads_.waits_ = 0;
    }
    bool wait(uint32_t milliseconds) override {
      if (!job_) return true;
      if (milliseconds != platform::kWaitForever &&
          ++threads_.waits_ < threads_.waitsBeforeRunning_) {
        return false;
      }
      run();
      return true;
    }

   private:
    void run() {
      if (!job_) return;
      const std::function<void()> job = std::move(job_);
      job_ = nullptr;
      threads_.pending_ = false;
      threads_.waits_ = 0;
      job();
    }

    HeldThreads& threads_;
    std::function<void()> job_;
  };

  const int waitsBeforeRunning_;
  int started_ = 0;
  bool pending_ = false;
  int waits_ = 0;
  platform::Services previous_;
};
