/*
 * Keeps the registry as trees of shared nodes under two roots, and hands out key objects and
 * change watches that work directly on those nodes. A path is walked one component at a time, and
 * create adds what is missing where open gives up. A key object shares ownership of its node, so
 * it can outlast the node's place in the tree and must check the deleted mark. Changes are counted
 * before they are made, which is where a picked crash strikes, and reported afterwards, which
 * marks the node unflushed and sets off the armed watches.
 */
#include "platform/host/host_registry.h"

#include "platform/host/host_file_system.h"

#include <utility>

namespace platform::host {

namespace {

// Names compare without regard to ASCII case: the map key is the lower-cased UTF-8 text.
std::string foldCase(const DualString& name) { return name.toLowerAscii().toUtf8(); }

std::vector<DualString> components(const DualString& path) {
  std::vector<DualString> parts;
  PtrList<DualString> pieces;
  path.split(pieces, DualString(u"\\"));
  for (const DualString* piece : pieces)
    parts.push_back(DualString(piece->wide(), piece->length()));
  return parts;
}

}  // namespace

struct HostRegistry::Node {
  struct Value {
    std::string name;  // as created
    RegistryValueType type;
    std::vector<uint8_t> data;
  };
  std::string name;  // as created
  // Weak, because the parent owns this node through subkeys and a strong pointer back would form a
  // cycle that is never freed. It is empty for a root, which is why deleteSelf refuses one.
  std::weak_ptr<Node> parent;
  // Set when the node leaves its parent's subkeys. Key objects that still hold the node test it,
  // so they fail instead of working on a node no path reaches.
  bool deleted = false;
  std::map<std::string, std::shared_ptr<Node>> subkeys;
  std::map<std::string, Value> values;
  bool unflushed = false;  // changed since the last flush of it or a key above it
};

// A key added to a watch, armed until it reports one change.
struct HostRegistry::Watched {
  std::weak_ptr<Node> node;
  RegistryChanges changes;
  std::shared_ptr<bool> changed;  // the watch's flag
  bool armed = true;
};

// The registry holds its watched entries weakly and keys_ owns them, so destroying the watch ends
// its reports. The registry must outlive the watch, which keeps a plain reference to it.
class HostRegistryChangeWatch : public RegistryChangeWatch {
 public:
  explicit HostRegistryChangeWatch(HostRegistry& registry) : registry_(registry) {}

  // The key must exist already. Each call makes a separate armed entry, so a key that has reported
  // is watched again by adding it again.
  bool add(RegistryRoot root, const DualString& path, RegistryChanges changes) override {
    if (registry_.failWatches_) return false;
    auto node = registry_.find(root, path, false);
    if (!node) return false;
    auto watched = std::make_shared<HostRegistry::Watched>();
    watched->node = node;
    watched->changes = changes;
    watched->changed = changed_;
    registry_.watched_.push_back(watched);
    keys_.push_back(watched);
    return true;
  }

  // Reads and clears the flag in one step: several reports since the last call give a single true.
  // Entries that reported stay disarmed.
  bool changed() override { return std::exchange(*changed_, false); }

 private:
  HostRegistry& registry_;
  std::shared_ptr<bool> changed_ = std::make_shared<bool>(false);
  std::vector<std::shared_ptr<HostRegistry::Watched>> keys_;
};

class HostRegistryKey : public RegistryKey {
 public:
  HostRegistryKey(HostRegistry& registry, std::shared_ptr<HostRegistry::Node> node, bool writable)
      : registry_(registry), node_(std::move(node)), writable_(writable) {}

  bool queryValue(const DualString& name, RegistryValueType* type,
                  std::vector<uint8_t>* data) override {
    // Counted before the checks, so a query for a missing value counts as a read too.
    ++registry_.readCount_;
    if (node_->deleted) return false;
    auto it = node_->values.find(foldCase(name));
    if (it == node_->values.end()) return false;
    if (type) *type = it->second.type;
    if (data) *data = it->second.data;
    return true;
  }

  bool setValue(const DualString& name, RegistryValueType type, const void* data,
                uint32_t size) override {
    registry_.countChange();
    // allowWrite stands last because it counts down: a write refused for its key or its name must
    // not use up a place before the picked failure.
    if (!writable_ || node_->deleted || name.length() > 16383 || !registry_.allowWrite()) {
      return false;
    }
    auto& value = node_->values[foldCase(name)];
    // Only a new entry takes the given spelling; setting "PATH" over an existing "Path" changes
    // the data and leaves the name "Path".
    if (value.name.empty()) value.name = name.toUtf8();
    value.type = type;
    const auto* bytes = static_cast<const uint8_t*>(data);
    value.data.assign(bytes, bytes + size);
    registry_.reportChange(node_, false);
    return true;
  }

  bool deleteValue(const DualString& name) override {
    registry_.countChange();
    if (!writable_ || node_->deleted || node_->values.erase(foldCase(name)) != 1) return false;
    registry_.reportChange(node_, false);
    return true;
  }

  bool queryCounts(uint32_t* subkeys, uint32_t* values) override {
    if (node_->deleted) return false;
    *subkeys = static_cast<uint32_t>(node_->subkeys.size());
    *values = static_cast<uint32_t>(node_->values.size());
    return true;
  }

  bool deleteSelf() override {
    registry_.countChange();
    auto parent = node_->parent.lock();
    if (!writable_ || node_->deleted || !parent || !node_->subkeys.empty()) return false;
    node_->deleted = true;
    // The entry is found by folding the created name, just as find stored it. node_ keeps the node
    // itself alive past the erase.
    parent->subkeys.erase(foldCase(DualString::fromUtf8(node_->name.c_str())));
    // Reported as a change to the parent's subkey names, after the deleted mark is set, so a watch
    // on the deleted key itself stays silent.
    registry_.reportChange(parent, true);
    return true;
  }

  bool flush() override {
    ++registry_.flushes_;
    if (node_->deleted) return false;
    // Clears the marks of this key and everything below it, but none above. Creating A\B marks A
    // as well as any later change marks B, so flushing B alone leaves A unflushed.
    std::vector<HostRegistry::Node*> pending{node_.get()};
    while (!pending.empty()) {
      HostRegistry::Node* node = pending.back();
      pending.pop_back();
      node->unflushed = false;
      for (auto& entry : node->subkeys) pending.push_back(entry.second.get());
    }
    return true;
  }

 private:
  HostRegistry& registry_;
  std::shared_ptr<HostRegistry::Node> node_;
  bool writable_;
};

HostRegistry::HostRegistry()
    : localMachine_(std::make_shared<Node>()), currentUser_(std::make_shared<Node>()) {
  localMachine_->name = "HKEY_LOCAL_MACHINE";
  currentUser_->name = "HKEY_CURRENT_USER";
  // The hive map and currentUser_ share one node, so returning to the first account later finds
  // its values again.
  hives_[currentAccount_] = currentUser_;
}

void HostRegistry::useAccount(const std::string& account) {
  auto& hive = hives_[account];
  if (!hive) {
    hive = std::make_shared<Node>();
    hive->name = "HKEY_CURRENT_USER";
  }
  currentUser_ = hive;
  currentAccount_ = account;
}

std::vector<std::string> HostRegistry::accounts() const {
  std::vector<std::string> names;
  for (const auto& entry : hives_) names.push_back(entry.first);
  return names;
}

HostRegistry::~HostRegistry() = default;

void HostRegistry::countChange() {
  ++changes_;
  // With crashAtChange(2) the first change lowers the counter to 1, and the second lowers it to 0
  // and throws. At 0 the check is off, so changes after the crash go through.
  if (changesUntilCrash_ > 0 && --changesUntilCrash_ == 0) throw Crash{"registry change", ""};
}

bool HostRegistry::allowWrite() {
  if (writesUntilFailure_ == 0) return true;
  // With failWritesFrom(3) two writes pass, taking the counter to 2 and then 1, and the third is
  // refused.
  if (writesUntilFailure_ > 1) {
    --writesUntilFailure_;
    return true;
  }
  return false;  // stays at 1: every later write fails too
}

std::shared_ptr<HostRegistry::Node> HostRegistry::find(RegistryRoot root, const DualString& path,
                                                       bool createMissing) {
  std::shared_ptr<Node> node = root == RegistryRoot::LocalMachine ? localMachine_ : currentUser_;
  for (const DualString& part : components(path)) {
    if (part.isEmpty() || part.length() > 255) return nullptr;
    auto it = node->subkeys.find(foldCase(part));
    if (it != node->subkeys.end()) {
      node = it->second;
      continue;
    }
    if (!createMissing) return nullptr;
    auto child = std::make_shared<Node>();
    child->name = part.toUtf8();
    child->parent = node;
    node->subkeys[foldCase(part)] = child;
    // Each key made is reported to its own parent: creating A\B\C where only A exists reports A
    // and then B.
    reportChange(node, true);
    node = child;
  }
  return node;
}

std::unique_ptr<RegistryKey> HostRegistry::open(RegistryRoot root, const DualString& path,
                                                RegistryAccess access) {
  ++readCount_;
  auto node = find(root, path, false);
  if (!node) return nullptr;
  return std::make_unique<HostRegistryKey>(*this, node, access == RegistryAccess::All);
}

std::unique_ptr<RegistryKey> HostRegistry::create(RegistryRoot root, const DualString& path) {
  // One call counts as one change, however many keys it makes and even if the key exists already.
  countChange();
  if (failKeyCreation_) return nullptr;
  auto node = find(root, path, true);
  if (!node) return nullptr;
  return std::make_unique<HostRegistryKey>(*this, node, true);
}

std::unique_ptr<RegistryChangeWatch> HostRegistry::watchChanges() {
  return std::make_unique<HostRegistryChangeWatch>(*this);
}

void HostRegistry::reportChange(const std::shared_ptr<Node>& node, bool subkeyNames) {
  node->unflushed = true;
  // Follows the parent links upwards from the key; a key does not count as below itself.
  auto below = [](std::shared_ptr<Node> key, const std::shared_ptr<Node>& ancestor) {
    for (key = key->parent.lock(); key; key = key->parent.lock()) {
      if (key == ancestor) return true;
    }
    return false;
  };
  for (auto it = watched_.begin(); it != watched_.end();) {
    auto watched = it->lock();
    if (!watched) {
      // Entries of destroyed watches are dropped here, during the next report.
      it = watched_.erase(it);
      continue;
    }
    ++it;
    auto key = watched->node.lock();
    if (!watched->armed || !key || key->deleted) continue;
    const bool everything = watched->changes == RegistryChanges::Everything;
    // In the watched key itself, a subkey change sets off either kind of watch and a value change
    // only an Everything watch. Further down only Everything reacts: a value set in A\B reaches
    // such a watch on A.
    if (key == node ? subkeyNames || everything : everything && below(node, key)) {
      watched->armed = false;
      *watched->changed = true;
    }
  }
}

bool HostRegistry::hasUnflushedChanges(RegistryRoot root, const DualString& path) {
  const auto found = find(root, path, false);
  if (!found) return false;
  std::vector<Node*> pending{found.get()};
  while (!pending.empty()) {
    Node* node = pending.back();
    pending.pop_back();
    if (node->unflushed) return true;
    for (auto& entry : node->subkeys) pending.push_back(entry.second.get());
  }
  return false;
}

bool HostRegistry::keyExists(RegistryRoot root, const DualString& path) {
  return find(root, path, false) != nullptr;
}

std::vector<std::string> HostRegistry::valueNames(RegistryRoot root, const DualString& path) {
  std::vector<std::string> names;
  if (auto node = find(root, path, false)) {
    for (const auto& entry : node->values) names.push_back(entry.second.name);
  }
  return names;
}

std::vector<std::string> HostRegistry::subkeyNames(RegistryRoot root, const DualString& path) {
  std::vector<std::string> names;
  if (auto node = find(root, path, false)) {
    for (const auto& entry : node->subkeys) names.push_back(entry.second->name);
  }
  return names;
}

}  // namespace platform::host
