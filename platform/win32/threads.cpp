#include "platform/win32/threads.h"

#include "platform/win32/windows_api.h"

namespace platform::win32 {

namespace {

// One thread that sleeps until a job is handed over, runs it and says so. Setting and waiting
// for the events order the memory of both threads, so a job sees what was there when it was
// handed over, and the owner sees what the job left once wait() saw it end.
class Win32Worker : public Worker {
 public:
  // False when the events or the thread could not be made.
  bool begin() {
    handedOver_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    idle_.reset(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    if (!handedOver_.valid() || !idle_.valid()) return false;
    thread_.reset(CreateThread(nullptr, 0, &Win32Worker::serve, this, 0, nullptr));
    return thread_.valid();
  }

  ~Win32Worker() override {
    if (!thread_.valid()) return;
    WaitForSingleObject(idle_.get(), INFINITE);
    ending_ = true;
    SetEvent(handedOver_.get());
    WaitForSingleObject(thread_.get(), INFINITE);
  }

  void start(std::function<void()> job) override {
    job_ = std::move(job);
    ResetEvent(idle_.get());
    SetEvent(handedOver_.get());
  }

  bool wait(uint32_t milliseconds) override {
    static_assert(kWaitForever == INFINITE, "the same wait for ever");
    return WaitForSingleObject(idle_.get(), milliseconds) == WAIT_OBJECT_0;
  }

 private:
  static DWORD WINAPI serve(void* self) {
    auto& worker = *static_cast<Win32Worker*>(self);
    for (;;) {
      WaitForSingleObject(worker.handedOver_.get(), INFINITE);
      if (worker.ending_) return 0;
      worker.job_();
      worker.job_ = nullptr;
      SetEvent(worker.idle_.get());
    }
  }

  ScopedHandle handedOver_;    // auto-reset: a job was handed over, or the thread is to end
  ScopedHandle idle_;          // manual-reset: set while no job is running
  ScopedHandle thread_;
  std::function<void()> job_;  // the job handed over
  bool ending_ = false;        // the owner is done with the worker
};

}  // namespace

std::unique_ptr<Worker> Win32Threads::startWorker() {
  auto worker = std::make_unique<Win32Worker>();
  if (!worker->begin()) return nullptr;
  return worker;
}

}  // namespace platform::win32
