#include "platform/host/host_platform.h"

#include <random>
#include <string>

namespace platform::host {

class HostHeldMutex : public HeldMutex {
 public:
  HostHeldMutex(HostMutexes& owner, std::string name) : owner_(owner), name_(std::move(name)) {
    owner_.holders_[name_] += 1;
  }
  ~HostHeldMutex() override {
    if (--owner_.holders_[name_] == 0) owner_.holders_.erase(name_);
  }

 private:
  HostMutexes& owner_;
  std::string name_;
};

bool HostMutexes::exists(const DualString& name) { return isHeld(name); }

bool HostMutexes::isHeld(const DualString& name) const {
  return holders_.count(name.toUtf8()) != 0;
}

std::unique_ptr<HeldMutex> HostMutexes::createAndOwn(const DualString& name) {
  if (failCreation_) return nullptr;
  return std::make_unique<HostHeldMutex>(*this, name.toUtf8());
}

void HostMutexes::releaseElsewhere(const DualString& name) {
  auto it = holders_.find(name.toUtf8());
  if (it != holders_.end() && --it->second == 0) holders_.erase(it);
}

void HostProcess::endElsewhere(const DualString& programPath) {
  for (auto it = running_.begin(); it != running_.end(); ++it) {
    if (*it == programPath) {
      running_.erase(it);
      return;
    }
  }
}

namespace {

std::filesystem::path newSandbox() {
  static int counter = 0;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    auto candidate = base / ("pack-sandbox-" + std::to_string(std::random_device{}()) + "-" +
                             std::to_string(++counter));
    if (std::filesystem::create_directory(candidate)) return candidate;
  }
}

}  // namespace

HostPlatform::HostPlatform() : files(newSandbox()), shell(files), drives(files) {
  Services services;
  services.mutexes = &mutexes;
  services.process = &process;
  services.registry = &registry;
  services.files = &files;
  services.shell = &shell;
  services.drives = &drives;
  services.threads = &threads;
  previous_ = install(services);
}

HostPlatform::~HostPlatform() {
  install(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(files.sandbox(), ignored);
}

}  // namespace platform::host
