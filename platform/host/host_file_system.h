#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace platform::host {

// Thrown by a host service at the call a test picked for a crash: the run is abandoned there,
// without its rollback, as a killed process or a power loss would leave it.
struct Crash {
  std::string step;
  std::string path;  // UTF-8; empty for a registry change
};

// What the accounts other than the administrators and the system may do with an entry of the
// sandbox (bits of HostRights), as far as the elevated programs' trust goes.
namespace others {
constexpr uint8_t kAdd = 1;            // make files and folders in it
constexpr uint8_t kChange = 2;         // write, delete or rename it, or change its rights
constexpr uint8_t kRemoveEntries = 4;  // delete or rename any entry of it
constexpr uint8_t kAll = 7;
}  // namespace others

// Who owns an entry of the sandbox and what other accounts may do with it: the host's model of
// a security descriptor. An entry nobody gave rights to has what the nearest folder above it
// with rights hands on (`inherited`, and that folder's owner when it hands on any), and one
// with no such folder above belongs to the administrators, out of other accounts' reach.
struct HostRights {
  std::string owner = "Administrators";  // or "SYSTEM", "TrustedInstaller", a user's name
  uint8_t self = 0;        // what others may do with the entry itself (others:: bits)
  uint8_t inherited = 0;   // what they may do with an entry made in it without protection
  bool madeProtected = false;  // made with the rights of Program Files in its creating call
};

class HostFileSystem;

// An account without administrator rights at work on the sandbox, each move allowed only where
// the rights allow it, as Windows would: the attacker of the security tests. False when a move
// is refused or fails.
class UserActions {
 public:
  UserActions(HostFileSystem& files, std::string user) : files_(files), user_(std::move(user)) {}
  // A folder of the user's own (the user owns it and may do anything in it).
  bool makeFolder(const DualString& path);
  bool writeFile(const DualString& path, const std::string& bytes);
  // A link (a junction for a folder) at `link` to the Windows path `target`.
  bool makeLink(const DualString& link, const DualString& target);
  // A second name at `link` for the file at `target`, which the user need not be able to
  // write (older Windows versions allow it): only the folder of `link` must take new entries.
  bool makeHardLink(const DualString& link, const DualString& target);
  bool rename(const DualString& from, const DualString& to);
  // Deletes a file, an empty folder or a link.
  bool remove(const DualString& path);

 private:
  // Whether the user may add an entry to the folder, or change or remove the entry at path.
  bool mayAddTo(const std::filesystem::path& folder) const;
  bool mayChange(const std::filesystem::path& entry) const;

  HostFileSystem& files_;
  std::string user_;
};

// Windows paths on a folder of the host: drive X: is the sub-folder "x" of the sandbox, so
// C:\Games\T lives at <sandbox>/c/Games/T; a path that starts with one backslash lies on the
// current drive, C:. Other paths without a drive name nothing.
//
// Paths are resolved as Windows resolves them: "." and ".." as text ("C:\..\x" is "C:\x"),
// trailing dots and blanks of a name dropped, names compared without regard to ASCII case, and
// short names a test gave (setShortName) standing for their long names. A stream name (a colon
// after the drive) and the "\\?\", "\??\" and network forms name nothing here.
//
// The files are real files, written, synced and read back on the host's disk, with Windows'
// rules on top: the read-only attribute (kept as the absence of the owner's write permission,
// so it holds for root too) keeps a file from being opened for writing, deleted or replaced;
// a symbolic link is a reparse point; each entry has an owner and rights (HostRights). Folders
// held open work on descriptors, so that what a test changes between two calls (atEveryCall)
// meets the code as it would on Windows. Tests can make operations fail (see "Fault
// injection").
class HostFileSystem : public FileSystem {
 public:
  explicit HostFileSystem(std::filesystem::path sandbox) : sandbox_(std::move(sandbox)) {}

  bool isDirectory(const DualString& path) override;

  uint32_t attributes(const DualString& path) override;
  FileResult createDirectory(const DualString& path) override;
  FileResult createProtectedDirectory(const DualString& path) override;
  FileResult removeDirectory(const DualString& path) override;
  FileResult deleteFile(const DualString& path) override;
  // One unlink where the host has it: no attribute needs looking at first.
  FileResult deleteFileEvenReadOnly(const DualString& path) override;
  FileResult setNormalAttributes(const DualString& path) override;
  FileResult openWriteThrough(const DualString& path, std::unique_ptr<OpenFile>* file) override;
  // A plain read-only descriptor, read ahead by the host (sequential advice).
  FileResult openForReading(const DualString& path, std::unique_ptr<ReadOnlyFile>* file) override;
  FileResult freeSpace(const DualString& root, uint64_t* bytes) override;
  FileResult copyFile(const DualString& from, const DualString& to, bool failIfExists) override;
  DualString streamPath(const DualString& path) override;

  FileResult openFolder(const DualString& path, std::unique_ptr<OpenFolder>* folder) override;
  bool security(const DualString& path, Security* security, bool* isLink) override;

  // --- Owners and rights (what the security checks read).

  // The rights of the entry at a Windows path (the default ones when nobody set any).
  HostRights rights(const DualString& path) const { return rightsAt(hostPath(path)); }
  void setRights(const DualString& path, const HostRights& rights) {
    rights_[hostPath(path).u8string()] = rights;
  }
  // Gives the sandbox's drives and system folders the rights a fresh Windows gives them: users
  // may make folders at a drive's root and in the all-users application data (and own what
  // they make there), what an administrator makes at a root is open to their changes, the
  // Windows and Program Files folders are nobody's but the system's, and the user `user` owns
  // their profile below C:\Users.
  void giveWindowsRights(const std::string& user = "tester");
  UserActions asUser(const std::string& user) { return UserActions(*this, user); }
  // Makes the short name `shortName` (such as "PROGRA~1") stand for the existing entry at path.
  void setShortName(const DualString& path, const std::string& shortName);

  // Where a Windows path lives in the sandbox; empty for a path without a drive.
  std::filesystem::path hostPath(const DualString& path) const;
  // For tests: makes a folder (and the folders above it) at a Windows path.
  void makeDirectories(const DualString& path);
  // For tests: sets or clears the read-only attribute of a file or folder.
  void setReadOnly(const DualString& path, bool readOnly);
  const std::filesystem::path& sandbox() const { return sandbox_; }

  // --- Fault injection. Every operation above (but not the test helpers) and every operation
  // of an open file counts as one call.

  // The faults and counters may be used by a worker thread's calls meanwhile: each of these
  // takes a lock.

  // The number of calls made so far, of all steps or of one ("write", "read", ...).
  int calls() const;
  int callsOf(const std::string& step) const;
  // The call that failCall made fail (its step and path); success while none has.
  FileResult injectedFailure() const;
  // Makes the n-th call from now (1: the next one) fail with `code`; 0 turns it off.
  void failCall(int n, uint32_t code = os_error::kAccessDenied);
  // The same counting only the calls of one step ("write", "flush", ...).
  void failCallOf(const std::string& step, int n, uint32_t code = os_error::kAccessDenied);
  // Makes the n-th call from now (1: the next one) throw Crash before it does anything; 0
  // turns it off.
  void crashAtCall(int n);
  // Lets only `bytes` more bytes be written over all files; the write that goes beyond
  // writes what fits and fails with kDiskFull. A negative number lifts the limit.
  void fillDiskAfter(int64_t bytes);
  // Makes the n-th read from now (1: the next one) return its bytes with one changed: the
  // byte at `at` (or the last one read, when beyond it or negative); 0 turns it off. Reads
  // of a DiskReader count.
  void corruptRead(int n, int at = 0);
  // Makes the n-th read from now come back one byte short, without an error.
  void shortenRead(int n);
  // A disk that lies: the n-th write from now reaches the disk with its last byte changed,
  // while the system's cache keeps the bytes as written. A read through the open file sees
  // them as written; only a DiskReader, which reads the disk, sees the change. 0 turns it off.
  void loseOnTheWayToTheDisk(int n);
  // Makes opening a file at this path fail with kAccessDenied, as a file locked by another
  // program would (for reading too).
  void refuseOpen(const DualString& path) { refusedOpens_.insert(hostPath(path)); }
  // Keeps a file open as another program would, without sharing it for deletion: deleting or
  // renaming it fails with kSharingViolation and isInUse is true until release.
  void holdOpen(const DualString& path) { heldOpen_.insert(hostPath(path)); }
  void release(const DualString& path) { heldOpen_.erase(hostPath(path)); }
  // How many of the program's own files are open now (OpenFile handles, which share a file
  // for reading only: while one is open the file cannot be deleted, renamed or replaced, nor
  // opened again but for reading beside a reader).
  int openFiles() const;

  // --- Power loss. From dropUnflushedAtCrash(true) on, what is written to a file and not yet
  // flushed (a write, an end of file set, a copy's bytes) is kept apart from what its last
  // flush made durable; a crash (crashAtCall) then drops it, as a power loss would: the file
  // holds what it held at its last flush, or nothing when it was made since. Folders made,
  // names changed and entries deleted stay as they are (the file system's own journal keeps
  // them). loseUnflushedWrites does the same at once, after a crash elsewhere (the registry's).
  void dropUnflushedAtCrash(bool drop) { dropsUnflushed_ = drop; }
  void loseUnflushedWrites();
  // Calls `hook` at the start of every counted call (its step and path), before the call does
  // anything: a test changes the tree there, between two calls of the code under test. The
  // hook's own calls are not counted. An empty hook turns it off.
  void atEveryCall(std::function<void(const std::string& step, const DualString& path)> hook) {
    hook_ = std::move(hook);
  }

  // --- What the uninstaller uses.

  bool listDirectory(const DualString& folder,
                     const std::function<bool(const DirectoryEntry&)>& visit) override;
  DualString resolvedPath(const DualString& path) override;
  DualString temporaryFolder() override { return temporaryFolder_; }
  bool deleteAtRestart(const DualString& path) override;
  bool isInUse(const DualString& path) override;

  // For tests: what temporaryFolder answers, and the paths given to deleteAtRestart (UTF-8),
  // in their order.
  void setTemporaryFolder(const DualString& folder) { temporaryFolder_ = folder; }
  const std::vector<std::string>& deletedAtRestart() const { return deletedAtRestart_; }
  // The free space reported for a drive letter, instead of the host disk's; the bytes written
  // to the drive from then on are taken off it.
  void setFreeSpace(char drive, uint64_t bytes);

 private:
  friend class HostOpenFile;
  friend class HostOpenFolder;
  friend class UserActions;
  // The rights of the entry at a host path: its own, or the default ones.
  HostRights rightsAt(const std::filesystem::path& host) const;
  // Records the rights of an entry the elevated program made in `folder`: protected ones, or
  // what the folder hands on.
  void madeByProgram(const std::filesystem::path& entry, const std::filesystem::path& folder,
                     bool protect);
  // Forgets the rights of an entry that is gone, and of everything that was below it.
  void forgetRights(const std::filesystem::path& entry);
  // The rights of an entry and everything below it go with it to its new place.
  void moveRights(const std::filesystem::path& from, const std::filesystem::path& to);
  // The Windows path of a host path inside the sandbox; empty outside it.
  DualString windowsPathOf(const std::filesystem::path& host) const;
  friend class HostReadOnlyFile;
  friend class HostDiskReader;
  // Takes written bytes off the free space set for the path's drive.
  void useSpace(const DualString& path, uint64_t bytes);
  // The part of a write of `length` bytes that fits on the disk (fillDiskAfter).
  uint32_t spaceFor(uint32_t length);
  // Accounts for `length` bytes written to the file at offset `at`: the space they took and
  // what the disk lost of them on the way.
  void wrote(const DualString& path, int64_t at, uint32_t length);
  // The bytes read from the disk at `offset` of the file as the lying disk holds them.
  void changeOnTheDisk(const DualString& path, uint64_t offset, uint8_t* bytes, uint32_t length);
  // The faults of the read just made (corruptRead, shortenRead).
  void changeRead(uint8_t* bytes, uint32_t* read);
  // The part of a Windows path below the sandbox as text (drive letter first); empty for a
  // path without a drive or one that would lead out.
  std::string sandboxRelative(const DualString& path) const;
  // Counts one call; a failure when fault injection picked this one.
  FileResult countCall(const char* step, const DualString& path);
  // Counts one call that nothing was armed for (no hook, no failure or crash to come): then
  // the caller goes on without naming its path. False, counting nothing, otherwise.
  bool countsOnly(const char* step);
  // Whether none of the program's own files is open and no unflushed bytes are kept: then a
  // deletion need not look at either.
  bool keepsNoOwnFiles() const;
  // Whether one of the program's own open files is at the host path: then it cannot be
  // deleted, renamed or replaced, as Windows refuses a file open without shared deletion.
  bool isOwnOpen(const std::filesystem::path& host) const;
  // Whether the file at the host path may be opened (for writing, or for reading) beside the
  // program's own handles on it.
  bool mayOpenBesideOwn(const std::filesystem::path& host, bool writing) const;
  // The open files' bookkeeping.
  void ownOpened(const std::filesystem::path& host, bool writing);
  void ownClosed(const std::filesystem::path& host, bool writing);
  // Power loss: the file is about to change, it was made durable, it went, it was renamed.
  void beforeChange(const std::filesystem::path& host, bool isNew = false);
  void flushed(const std::filesystem::path& host);
  void gone(const std::filesystem::path& host);
  void renamed(const std::filesystem::path& from, const std::filesystem::path& to);
  // The host path of a Windows path, or a failure for a path without a drive.
  FileResult resolve(const char* step, const DualString& path, std::filesystem::path* host);

  std::filesystem::path sandbox_;
  mutable std::mutex faults_;  // over the counters and faults below, which workers use too
  int calls_ = 0;
  std::map<std::string, int, std::less<>> callsByStep_;  // found by a step's text as it is
  int callsUntilFailure_ = 0;
  std::string failedStep_;  // failCallOf's step; empty: failCall counts every call
  int callsUntilCrash_ = 0;
  uint32_t injectedCode_ = os_error::kAccessDenied;
  FileResult injected_;
  int64_t bytesUntilFull_ = -1;
  int readsUntilCorruption_ = 0;
  int corruptedByte_ = 0;
  int readsUntilShort_ = 0;
  int writesUntilLoss_ = 0;
  // Per file (its Windows path), the offsets of bytes the disk holds changed.
  std::map<std::string, std::set<uint64_t>> lostOnTheWay_;
  std::set<std::filesystem::path> refusedOpens_;
  std::set<std::filesystem::path> heldOpen_;
  // The program's own open files by host path: their handles and how many of them write.
  struct OwnOpen {
    int handles = 0;
    int writers = 0;
  };
  // Over the open files and the unflushed bytes below, which a worker's writes change too.
  mutable std::mutex own_;
  std::map<std::filesystem::path, OwnOpen> ownOpen_;
  bool dropsUnflushed_ = false;
  // Files with unflushed changes (by host path, UTF-8): what each held at its last flush.
  std::map<std::string, std::string> unflushed_;
  std::map<std::string, HostRights> rights_;       // by host path
  std::map<std::string, std::string> shortNames_;  // "<host folder>/<SHORT NAME>" -> long name
  std::function<void(const std::string&, const DualString&)> hook_;
  bool inHook_ = false;
  DualString temporaryFolder_ = u"C:\\Users\\tester\\AppData\\Local\\Temp\\";
  std::vector<std::string> deletedAtRestart_;
  std::map<char, uint64_t> freeSpace_;
};

}  // namespace platform::host
