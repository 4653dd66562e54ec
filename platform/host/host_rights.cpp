// Owners and rights of the sandbox's entries, and the account without administrator rights
// that the security tests attack with.
#include "platform/host/host_file_system_parts.h"

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#include <fstream>
#include <map>
#include <string>

namespace platform::host {

namespace fs = std::filesystem;

HostRights HostFileSystem::rightsAt(const fs::path& host) const {
  if (rights_.empty()) return HostRights();
  // An entry nobody gave rights to has what the nearest folder above it with rights hands
  // on, as Windows' inheritance gives it.
  for (fs::path at = host; !at.empty() && at != sandbox_; at = at.parent_path()) {
    const auto found = rights_.find(at.u8string());
    if (found == rights_.end()) {
      // A file system root is its own parent, so without this stop a path outside the sandbox
      // would loop forever.
      if (at == at.parent_path()) break;
      continue;
    }
    if (at == host) return found->second;
    HostRights handed;
    handed.self = found->second.inherited;
    handed.inherited = found->second.inherited;
    // The owner comes along only with inherited rights; otherwise the default owner stays.
    if (handed.self != 0) handed.owner = found->second.owner;
    return handed;
  }
  return HostRights();
}

void HostFileSystem::madeByProgram(const fs::path& entry, const fs::path& folder, bool protect) {
  HostRights made;  // the administrators own what the elevated program makes
  made.madeProtected = protect;
  if (!protect) {
    made.self = rightsAt(folder).inherited;
    made.inherited = made.self;
  }
  // With nothing to inherit, any record left from an earlier entry at this path is erased, and a
  // lookup climbs to the folder instead. A protected entry needs its record even without rights,
  // because that record is what stops the climb.
  if (made.self == 0 && !protect) {
    rights_.erase(entry.u8string());  // the default ones
  } else {
    rights_[entry.u8string()] = made;
  }
}

void HostFileSystem::forgetRights(const fs::path& entry) {
  if (rights_.empty()) return;
  const std::string key = entry.u8string();
  rights_.erase(key);
  // In the sorted map, all keys starting with the folder and a slash are adjacent, so the loop
  // ends at the first other key. The slash keeps siblings apart: forgetting a/b leaves a/bc alone.
  for (auto it = rights_.lower_bound(key + "/");
       it != rights_.end() && it->first.compare(0, key.size() + 1, key + "/") == 0;) {
    it = rights_.erase(it);
  }
}

// Carries the records of an entry and of everything below it to the new path: moving a/x to a/y
// turns a/x/f into a/y/f. The target's old records go first, since insert would not replace them.
void HostFileSystem::moveRights(const fs::path& from, const fs::path& to) {
  forgetRights(to);
  const std::string key = from.u8string();
  // Collected apart, so the loop cannot meet a key it has just renamed.
  std::map<std::string, HostRights> moved;
  for (auto it = rights_.begin(); it != rights_.end();) {
    if (it->first == key || it->first.compare(0, key.size() + 1, key + "/") == 0) {
      moved[to.u8string() + it->first.substr(key.size())] = it->second;
      it = rights_.erase(it);
    } else {
      ++it;
    }
  }
  rights_.insert(moved.begin(), moved.end());
}

void HostFileSystem::giveWindowsRights(const std::string& user) {
  // A drive's root: users may make folders there, and what an administrator makes there
  // without protection is open to their changes (the rights a fresh volume gives).
  for (const char16_t* root : {u"C:\\", u"D:\\"}) {
    makeDirectories(root);
    setRights(root, HostRights{"TrustedInstaller", others::kAdd, others::kAdd | others::kChange});
  }
  // Users may make files and folders in the all-users application data, and own them.
  makeDirectories(u"C:\\ProgramData");
  setRights(u"C:\\ProgramData", HostRights{"SYSTEM", others::kAdd, others::kAdd});
  for (const char16_t* system :
       {u"C:\\Windows", u"C:\\Program Files", u"C:\\Program Files (x86)", u"C:\\Users"}) {
    makeDirectories(system);
    setRights(system, HostRights{"TrustedInstaller", 0, 0});
  }
  const DualString profile = DualString(u"C:\\Users\\") + DualString::fromUtf8(user.c_str());
  makeDirectories(profile);
  // The profile needs its own record, as C:\Users above it gives the user nothing.
  setRights(profile, HostRights{user, others::kAll, others::kAll});
}

// Reduces the right bits to yes or no answers. The owner must match one of the three names
// exactly, and a single inherited bit of any kind is enough for entriesInheritOthersRights.
Security securityOf(const HostRights& rights) {
  Security security;
  security.ownerTrusted = rights.owner == "Administrators" || rights.owner == "SYSTEM" ||
                          rights.owner == "TrustedInstaller";
  security.othersMayAdd = (rights.self & others::kAdd) != 0;
  security.othersMayChange = (rights.self & others::kChange) != 0;
  security.othersMayRemoveEntries = (rights.self & others::kRemoveEntries) != 0;
  security.entriesInheritOthersRights = rights.inherited != 0;
  return security;
}

// When this returns false, neither output has been written.
bool HostFileSystem::security(const DualString& path, Security* security, bool* isLink) {
  fs::path host;
  if (!resolve("read rights", path, &host)) return false;
  const Entry entry = lookUp(host);
  if (!entry.exists) return false;
  *isLink = entry.link;
  *security = securityOf(rightsAt(host));
  return true;
}

// --- An account without administrator rights.

bool UserActions::mayAddTo(const fs::path& folder) const {
  const HostRights rights = files_.rightsAt(folder);
  return rights.owner == user_ || (rights.self & others::kAdd) != 0;
}

// Rights over the folder are enough by themselves: an entry that grants nothing can still be
// changed if the user owns its folder or the folder grants kRemoveEntries.
bool UserActions::mayChange(const fs::path& entry) const {
  const HostRights own = files_.rightsAt(entry);
  const HostRights folder = files_.rightsAt(entry.parent_path());
  return own.owner == user_ || (own.self & others::kChange) != 0 || folder.owner == user_ ||
         (folder.self & others::kRemoveEntries) != 0;
}

bool UserActions::makeFolder(const DualString& path) {
  const fs::path host = files_.hostPath(path);
  std::error_code error;
  // Creating comes last, after the right to do it is established. It also yields false when the
  // folder exists already, so an existing folder never gets the user as its new owner.
  if (host.empty() || !mayAddTo(host.parent_path()) || !fs::create_directory(host, error)) {
    return false;
  }
  files_.rights_[host.u8string()] = HostRights{user_, others::kAll, others::kAll};
  return true;
}

bool UserActions::writeFile(const DualString& path, const std::string& bytes) {
  const fs::path host = files_.hostPath(path);
  const Entry entry = lookUp(host);
  if (host.empty() || entry.directory || entry.readOnly ||
      (entry.exists ? !mayChange(host) : !mayAddTo(host.parent_path()))) {
    return false;
  }
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Only a new file gets a record; overwriting keeps the owner and rights it had. A file hands on
  // nothing, hence the 0.
  if (!entry.exists) files_.rights_[host.u8string()] = HostRights{user_, others::kAll, 0};
  return static_cast<bool>(out);
}

bool UserActions::makeLink(const DualString& link, const DualString& target) {
  const fs::path host = files_.hostPath(link);
  const fs::path to = files_.hostPath(target);
  std::error_code error;
  if (host.empty() || to.empty() || !mayAddTo(host.parent_path())) return false;
  // Windows has separate links for folders and files, so the target decides the kind; a missing
  // target gets a file link. The create call then replaces whatever error this check left.
  if (fs::is_directory(to, error)) {
    fs::create_directory_symlink(to, host, error);
  } else {
    fs::create_symlink(to, host, error);
  }
  if (error) return false;
  files_.rights_[host.u8string()] = HostRights{user_, others::kAll, 0};
  return true;
}

// Asks only for the right to add to the folder that receives the link, none over the target.
bool UserActions::makeHardLink(const DualString& link, const DualString& target) {
  const fs::path host = files_.hostPath(link);
  const fs::path to = files_.hostPath(target);
  std::error_code error;
  if (host.empty() || to.empty() || !mayAddTo(host.parent_path())) return false;
  fs::create_hard_link(to, host, error);
  if (error) return false;
  // One file under two names: the rights are the file's.
  files_.rights_[host.u8string()] = files_.rightsAt(to);
  return true;
}

bool UserActions::rename(const DualString& from, const DualString& to) {
  const fs::path source = files_.hostPath(from);
  const fs::path target = files_.hostPath(to);
  std::error_code error;
  // A target that exists is refused here, because fs::rename could replace it.
  if (source.empty() || target.empty() || !lookUp(source).exists || lookUp(target).exists ||
      !mayChange(source) || !mayAddTo(target.parent_path())) {
    return false;
  }
  fs::rename(source, target, error);
  if (error) return false;
  files_.moveRights(source, target);
  return true;
}

bool UserActions::remove(const DualString& path) {
  const fs::path host = files_.hostPath(path);
  std::error_code error;
  // fs::remove takes a file, a link or an empty folder; a folder with entries fails and keeps its
  // records.
  if (host.empty() || !lookUp(host).exists || !mayChange(host) || !fs::remove(host, error)) {
    return false;
  }
  files_.forgetRights(host);
  return true;
}

}  // namespace platform::host
