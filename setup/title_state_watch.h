#pragma once

#include <memory>
#include <vector>

#include "core/dual_string.h"
#include "platform/registry.h"

// A registry key whose content decides what the menu shows.
struct WatchedKey {
  platform::RegistryRoot root;
  DualString path;
};

// Tells the menu's refresh whether the titles' state may have changed since it last read it, so
// that an idle menu reads nothing: each read costs a round trip to the system's registry. It
// watches each key, or, while a key does not exist, the nearest key above it that does, for the
// subkey that leads to it; and the parent of each watched key, for its deletion (a deleted key
// reports nothing itself). Once a key cannot be watched it answers yes on every call, so the
// menu then reads on every tick as it would without a watch.
class TitleStateWatch {
 public:
  explicit TitleStateWatch(std::vector<WatchedKey> keys);
  ~TitleStateWatch();

  // True on the first call, after a change to a watched key, after kCallsBetweenReads calls
  // without a read, and on every call once the keys could not be watched. Before it answers true it
  // watches the keys anew, so a change made while the caller reads is reported by the next call.
  bool mustRead();

 private:
  // A new watch of every key; null when one of them cannot be watched.
  std::unique_ptr<platform::RegistryChangeWatch> watchAll() const;

  std::vector<WatchedKey> keys_;
  // A read at least this often all the same (at the menu's 50 ms, every 2 s): should the
  // system ever drop a change signal, the menu is wrong for at most that long.
  static constexpr int kCallsBetweenReads = 40;

  std::unique_ptr<platform::RegistryChangeWatch> watch_;  // null before the first call
  bool watchable_;                                        // false: read on every call
  int callsWithoutRead_ = 0;                              // calls answered false in a row
};

// The keys the titles of the catalogue and the pack's installed-package list are kept in.
std::vector<WatchedKey> titleStateKeys();
