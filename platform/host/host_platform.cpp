#include "platform/host/host_platform.h"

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

HostPlatform::HostPlatform() {
  Services services;
  services.mutexes = &mutexes;
  services.process = &process;
  previous_ = install(services);
}

HostPlatform::~HostPlatform() { install(previous_); }

}  // namespace platform::host
