#include "platform/host/host_platform.h"

#include <cstdlib>
#include <random>
#include <string>

namespace platform::host {

class HostHeldMutex : public HeldMutex {
 public:
  HostHeldMutex(HostMutexes& owner, std::string name) : owner_(owner), name_(std::move(name)) {
    owner_.holders_[name_] += 1;
  }
  ~HostHeldMutex() override {
    // isHeld looks only for the name's presence, so the last holder has to erase it.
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

// A name already held is no obstacle: a second call raises its count to 2, and the name stays held
// until both are released. Null comes back only when creation is set to fail.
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
      // One entry goes per call, so a program listed twice still runs once more; erase ends the
      // iterator's validity, hence the return.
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
    // create_directory gives false for a folder that already exists, so a name in use leads to
    // another try.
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

namespace {

const char16_t kInstalledComponents[] = u"Software\\Microsoft\\Active Setup\\Installed Components";

// "a,b,c,d" as up to four numbers, for comparing; a missing part is 0.
std::vector<unsigned long> versionParts(const DualString& text) {
  std::vector<unsigned long> parts(4, 0);
  const std::string utf8 = text.toUtf8();
  size_t at = 0;
  for (size_t i = 0; i < parts.size() && at < utf8.size(); ++i) {
    const size_t comma = utf8.find(',', at);
    // Without a further comma the count runs past the end and substr stops there. "5,10" gives 5,
    // 10, 0, 0 and so ranks above "5,9,3", which a comparison of text would reverse.
    parts[i] = std::strtoul(utf8.substr(at, comma - at).c_str(), nullptr, 10);
    at = comma == std::string::npos ? utf8.size() : comma + 1;
  }
  return parts;
}

DualString stringValue(RegistryKey* key, const char16_t* name) {
  RegistryValueType type = RegistryValueType::None;
  std::vector<uint8_t> data;
  if (!key || !key->queryValue(name, &type, &data) || type != RegistryValueType::String) {
    return DualString(u"");
  }
  // Two bytes make one character, low byte first; an odd last byte is dropped.
  std::u16string text(data.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
  return DualString(text.c_str());
}

}  // namespace

void HostPlatform::useAccount(const std::string& account) {
  registry.useAccount(account);
  shell.setUserName(DualString::fromUtf8(account.c_str()));
  shell.setSystemAccount(account == kSystemAccount);
}

void HostPlatform::signIn(const std::string& account) {
  useAccount(account);
  for (const std::string& name : registry.subkeyNames(RegistryRoot::LocalMachine,
                                                      kInstalledComponents)) {
    const DualString path =
        DualString(kInstalledComponents) + u"\\" + DualString::fromUtf8(name.c_str());
    auto machine = registry.open(RegistryRoot::LocalMachine, path, RegistryAccess::Read);
    auto own = registry.open(RegistryRoot::CurrentUser, path, RegistryAccess::Read);
    const DualString version = stringValue(machine.get(), u"Version");
    // A component is skipped only when the user has its key with an equal or higher version;
    // without the key it runs even if the machine gives no version.
    if (own && versionParts(stringValue(own.get(), u"Version")) >= versionParts(version)) continue;
    const DualString stub = stringValue(machine.get(), u"StubPath");
    if (runAtSignIn && !stub.isEmpty()) runAtSignIn(stub);
    auto record = registry.create(RegistryRoot::CurrentUser, path);
    // The terminating null is stored too: "1,0" takes four characters, 8 bytes.
    const std::u16string text(version.wide(), version.length() + 1);
    if (record) {
      record->setValue(u"Version", RegistryValueType::String, text.data(),
                       static_cast<uint32_t>(text.size() * 2));
    }
  }
}

HostPlatform::~HostPlatform() {
  install(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(files.sandbox(), ignored);
}

}  // namespace platform::host
