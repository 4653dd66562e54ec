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
// Change watches report as Windows does: once per key added, nothing for a deleted key itself.
class HostRegistry : public Registry {
 public:
  HostRegistry();
  ~HostRegistry() override;

  std::unique_ptr<RegistryKey> open(RegistryRoot root, const DualString& path,
                                    RegistryAccess access) override;
  std::unique_ptr<RegistryKey> create(RegistryRoot root, const DualString& path) override;
  std::unique_ptr<RegistryChangeWatch> watchChanges() override;

  // Makes the n-th value write from now on (1 = the next one) and every later one fail, as a
  // full or locked-down registry would; 0 lets all writes through again.
  void failWritesFrom(int n) { writesUntilFailure_ = n; }
  // Makes the n-th change from now (1: the next one; a value set or deleted, a key created or
  // deleted) throw Crash (host_file_system.h) before it is made; 0 turns it off.
  void crashAtChange(int n) { changesUntilCrash_ = n; }
  // The number of changes made or tried so far.
  int changes() const { return changes_; }
  // Makes key creation fail, as for a key the user may not create.
  void failKeyCreation(bool fail) { failKeyCreation_ = fail; }
  // Makes every key added to a change watch fail, as where the registry cannot be watched.
  void failWatches(bool fail) { failWatches_ = fail; }
  // How many keys were opened and values queried so far: for tests that check what is read.
  int readCount() const { return readCount_; }
  // Whether the key or a key below it changed (a value set or deleted, a subkey made or
  // deleted) since a flush of it or of a key above it; false for a key that does not exist.
  bool hasUnflushedChanges(RegistryRoot root, const DualString& path);
  // How many flushes were asked for so far.
  int flushes() const { return flushes_; }

  // Accounts: each has a hive of its own, which HKCU is while the account is the current one.
  // The first account, "tester", is current at the start; useAccount makes another account's
  // hive current, creating an empty one for a new account.
  void useAccount(const std::string& account);
  const std::string& currentAccount() const { return currentAccount_; }
  std::vector<std::string> accounts() const;

  // For tests: whether a key exists, and the names of the values a key holds, as created.
  bool keyExists(RegistryRoot root, const DualString& path);
  std::vector<std::string> valueNames(RegistryRoot root, const DualString& path);
  // The names of a key's direct subkeys, as created.
  std::vector<std::string> subkeyNames(RegistryRoot root, const DualString& path);

  struct Node;
  struct Watched;

 private:
  friend class HostRegistryKey;
  friend class HostRegistryChangeWatch;
  bool allowWrite();
  // Counts one change; throws Crash when it is the one picked.
  void countChange();
  std::shared_ptr<Node> find(RegistryRoot root, const DualString& path, bool createMissing);
  // Tells the watches of a change in a key: of its subkey names, or else of its values.
  void reportChange(const std::shared_ptr<Node>& node, bool subkeyNames);

  std::shared_ptr<Node> localMachine_;
  std::shared_ptr<Node> currentUser_;  // the current account's hive
  std::map<std::string, std::shared_ptr<Node>> hives_;  // by account
  std::string currentAccount_ = "tester";
  int writesUntilFailure_ = 0;
  int changesUntilCrash_ = 0;
  int changes_ = 0;
  bool failKeyCreation_ = false;
  bool failWatches_ = false;
  int readCount_ = 0;
  int flushes_ = 0;
  std::vector<std::weak_ptr<Watched>> watched_;  // owned by the watches
};

}  // namespace platform::host
