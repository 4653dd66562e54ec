#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace platform::host {

// An in-memory registry with the semantics the pack relies on: key and value names compare
// without regard to ASCII case and keep the case they were created with; a key knows its
// values and subkeys; a key with subkeys cannot be deleted; names are at most 255 units.
class HostRegistry : public Registry {
 public:
  HostRegistry();
  ~HostRegistry() override;

  std::unique_ptr<RegistryKey> open(RegistryRoot root, const DualString& path,
                                    RegistryAccess access) override;
  std::unique_ptr<RegistryKey> create(RegistryRoot root, const DualString& path) override;

  // Makes the n-th value write from now on (1 = the next one) and every later one fail, as a
  // full or locked-down registry would; 0 lets all writes through again.
  void failWritesFrom(int n) { writesUntilFailure_ = n; }
  // Makes key creation fail, as for a key the user may not create.
  void failKeyCreation(bool fail) { failKeyCreation_ = fail; }

  // For tests: whether a key exists, and the names of the values a key holds, as created.
  bool keyExists(RegistryRoot root, const DualString& path);
  std::vector<std::string> valueNames(RegistryRoot root, const DualString& path);

  struct Node;

 private:
  friend class HostRegistryKey;
  bool allowWrite();
  std::shared_ptr<Node> find(RegistryRoot root, const DualString& path, bool createMissing);

  std::shared_ptr<Node> localMachine_;
  std::shared_ptr<Node> currentUser_;
  int writesUntilFailure_ = 0;
  bool failKeyCreation_ = false;
};

}  // namespace platform::host
