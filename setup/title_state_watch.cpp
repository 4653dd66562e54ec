#include "setup/title_state_watch.h"

#include <algorithm>

#include "core/installed_packages.h"
#include "core/title_catalogue.h"
#include "platform/services.h"

namespace {

using platform::RegistryChanges;

// The path of the key above; the root's own path (empty) for a key directly below the root.
DualString parentPath(const DualString& path) {
  const int backslash = path.findLast(DualString(u"\\"));
  return backslash < 0 ? DualString(u"") : path.left(backslash);
}

// Adds keys to one watch, each once: the titles share their brand's key.
class WatchBuilder {
 public:
  explicit WatchBuilder(platform::RegistryChangeWatch& watch) : watch_(watch) {}

  // The key, or the nearest existing key above it; and that key's parent.
  bool follow(const WatchedKey& key) {
    DualString path = key.path;
    for (;;) {
      // Of a missing key's nearest existing ancestor only the subkey that leads to it matters.
      const RegistryChanges changes =
          path == key.path ? RegistryChanges::Everything : RegistryChanges::SubkeyNames;
      if (add(key.root, path, changes)) break;
      // A key that is there but cannot be watched leaves nothing to rely on.
      if (path.isEmpty() ||
          platform::registry().open(key.root, path, platform::RegistryAccess::Read)) {
        return false;
      }
      path = parentPath(path);
    }
    // The root is never deleted; any other key may be, and only its parent would tell.
    return path.isEmpty() || add(key.root, parentPath(path), RegistryChanges::SubkeyNames);
  }

 private:
  struct Added {
    platform::RegistryRoot root;
    DualString path;
    RegistryChanges changes;
  };

  bool add(platform::RegistryRoot root, const DualString& path, RegistryChanges changes) {
    const bool known = std::any_of(added_.begin(), added_.end(), [&](const Added& a) {
      return a.root == root && a.path == path && a.changes == changes;
    });
    if (known) return true;
    if (!watch_.add(root, path, changes)) return false;
    added_.push_back({root, path, changes});
    return true;
  }

  platform::RegistryChangeWatch& watch_;
  std::vector<Added> added_;
};

}  // namespace

TitleStateWatch::TitleStateWatch(std::vector<WatchedKey> keys)
    : keys_(std::move(keys)), watchable_(!keys_.empty()) {}

TitleStateWatch::~TitleStateWatch() = default;

bool TitleStateWatch::mustRead() {
  if (!watchable_) return true;
  if (watch_ && !watch_->changed() && ++callsWithoutRead_ < kCallsBetweenReads) return false;
  callsWithoutRead_ = 0;
  watch_ = watchAll();
  watchable_ = watch_ != nullptr;
  return true;
}

std::unique_ptr<platform::RegistryChangeWatch> TitleStateWatch::watchAll() const {
  auto watch = platform::registry().watchChanges();
  if (!watch) return nullptr;
  WatchBuilder builder(*watch);
  for (const WatchedKey& key : keys_) {
    if (!builder.follow(key)) return nullptr;
  }
  return watch;
}

std::vector<WatchedKey> titleStateKeys() {
  std::vector<WatchedKey> keys;
  for (const AppInfo* title : titleCatalogue()) {
    const auto* located = dynamic_cast<const AppBase*>(title);
    if (located == nullptr) return {};  // a title kept elsewhere: nothing can be watched
    keys.push_back({located->registryRoot(), located->registryKey()});
    if (located->settingsPerAccount()) {
      keys.push_back({platform::RegistryRoot::LocalMachine, located->machineRecordKey()});
    }
  }
  keys.push_back({platform::RegistryRoot::LocalMachine, installed_packages::kKey});
  return keys;
}
