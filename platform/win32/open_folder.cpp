#include "platform/win32/open_folder.h"

#include <vector>

#include <winternl.h>

#include "platform/win32/file_system.h"

namespace platform::win32 {
namespace {

// --- The native calls, looked up once (ntdll has them on every Windows the pack runs on).

using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                        PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                        ULONG, PVOID, ULONG);
using NtQueryDirectoryFileFn = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK,
                                                PVOID, ULONG, FILE_INFORMATION_CLASS, BOOLEAN,
                                                PUNICODE_STRING, BOOLEAN);
using NtFileInformationFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                             FILE_INFORMATION_CLASS);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(NTSTATUS);
using GetFinalPathNameByHandleFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

struct Native {
  NtCreateFileFn createFile = nullptr;
  NtQueryDirectoryFileFn queryDirectory = nullptr;
  NtFileInformationFn setInformation = nullptr;
  NtFileInformationFn queryInformation = nullptr;
  RtlNtStatusToDosErrorFn toError = nullptr;
  GetFinalPathNameByHandleFn finalPath = nullptr;  // Windows Vista and later

  bool ready() const {
    return createFile && queryDirectory && setInformation && queryInformation && toError;
  }
};

template <typename Fn>
Fn lookUpIn(const wchar_t* module, const char* name) {
  return reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(module), name)));
}

const Native& native() {
  static const Native calls = [] {
    Native n;
    n.createFile = lookUpIn<NtCreateFileFn>(L"ntdll.dll", "NtCreateFile");
    n.queryDirectory = lookUpIn<NtQueryDirectoryFileFn>(L"ntdll.dll", "NtQueryDirectoryFile");
    n.setInformation = lookUpIn<NtFileInformationFn>(L"ntdll.dll", "NtSetInformationFile");
    n.queryInformation = lookUpIn<NtFileInformationFn>(L"ntdll.dll", "NtQueryInformationFile");
    n.toError = lookUpIn<RtlNtStatusToDosErrorFn>(L"ntdll.dll", "RtlNtStatusToDosError");
    n.finalPath =
        lookUpIn<GetFinalPathNameByHandleFn>(L"kernel32.dll", "GetFinalPathNameByHandleW");
    return n;
  }();
  return calls;
}

constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006);
constexpr NTSTATUS kCannotDelete = static_cast<NTSTATUS>(0xC0000121);
constexpr ULONG kWriteThrough = 0x00000002;       // FILE_WRITE_THROUGH
constexpr ULONG kDirectoryFile = 0x00000001;      // FILE_DIRECTORY_FILE
constexpr ULONG kNonDirectoryFile = 0x00000040;   // FILE_NON_DIRECTORY_FILE
constexpr ULONG kOpenIf = 0x00000003;             // FILE_OPEN_IF
constexpr ULONG kOverwriteIf = 0x00000005;        // FILE_OVERWRITE_IF
constexpr ULONG kCreate = 0x00000002;             // FILE_CREATE

// What a folder handle is opened for: listing, opening and making entries, reading its rights,
// and deleting it.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE |
                                      FILE_ADD_SUBDIRECTORY | FILE_READ_ATTRIBUTES |
                                      READ_CONTROL | SYNCHRONIZE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileResult failure(const char* step, const DualString& path, NTSTATUS status) {
  return FileResult::failure(step, path, native().toError(status));
}

// Opens the entry `name` of the folder `parent` as it is, a link as itself.
NTSTATUS openRelative(HANDLE parent, const DualString& name, ACCESS_MASK access,
                      ULONG disposition, ULONG options, ULONG attributes,
                      PSECURITY_DESCRIPTOR descriptor, HANDLE* handle,
                      ULONG share = kShareAll) {
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(wide(name));
  text.Length = static_cast<USHORT>(name.length() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, parent, descriptor);
  IO_STATUS_BLOCK io;
  *handle = nullptr;
  return native().createFile(
      handle, access | SYNCHRONIZE, &object, &io, nullptr, attributes, share, disposition,
      options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT |
          FILE_OPEN_FOR_BACKUP_INTENT,
      nullptr, 0);
}

// The attribute bits of an open file or folder; INVALID_FILE_ATTRIBUTES when unreadable.
DWORD attributesOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  return GetFileInformationByHandle(handle, &information) ? information.dwFileAttributes
                                                          : INVALID_FILE_ATTRIBUTES;
}

bool isLinkAttribute(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Deletes what the handle holds when it is closed; a read-only file gets its attribute
// cleared for a second try.
NTSTATUS markForDeletion(HANDLE handle) {
  FILE_DISPOSITION_INFORMATION disposition;
  disposition.DoDeleteFile = TRUE;
  IO_STATUS_BLOCK io;
  NTSTATUS status = native().setInformation(handle, &io, &disposition, sizeof disposition,
                                            FileDispositionInformation);
  if (status != kCannotDelete) return status;
  const DWORD attributes = attributesOf(handle);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return status;
  }
  FILE_BASIC_INFORMATION basic = {};  // times of zero stay as they are
  basic.FileAttributes = (attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
  if (native().setInformation(handle, &io, &basic, sizeof basic, FileBasicInformation) != 0) {
    return status;
  }
  return native().setInformation(handle, &io, &disposition, sizeof disposition,
                                 FileDispositionInformation);
}

class Win32OpenFolder : public OpenFolder {
 public:
  Win32OpenFolder(HANDLE handle, DualString path) : handle_(handle), path_(std::move(path)) {}

  // Whether `child`, opened as the entry `name` of this folder, is that entry and not what a
  // link there leads to. Windows opens a link itself when asked to; Wine follows its links
  // all the same, so the handle's own path is compared with the entry's where the system can
  // tell it. (Windows XP can tell no handle's path, and opens links as asked.)
  bool holdsTheEntry(HANDLE child, const DualString& name) {
    if (isLinkAttribute(attributesOf(child))) return false;
    if (native().finalPath == nullptr) return true;
    if (finalPath_.isEmpty()) finalPath_ = finalPathOf(handle_.get());
    const DualString found = finalPathOf(child);
    // Paths the system cannot tell (Wine's past 260 characters) leave the handle's word.
    if (finalPath_.isEmpty() || found.isEmpty()) return true;
    DualString expected = finalPath_;
    if (expected.wide()[expected.length() - 1] != u'\\') expected.appendChar(u'\\');
    expected.append(name);
    return found.toUpperAscii() == expected.toUpperAscii();
  }

  DualString finalPath() override { return finalPathOf(handle_.get()); }

  bool security(Security* security) override {
    return securityOf(handle_.get(), true, security);
  }

  bool list(const std::function<bool(const DirectoryEntry&)>& visit) override {
    std::vector<DirectoryEntry> entries;
    std::vector<LONGLONG> buffer(8192);  // 64 KiB, aligned for the records
    BOOLEAN restart = TRUE;
    for (;;) {
      IO_STATUS_BLOCK io;
      const NTSTATUS status = native().queryDirectory(
          handle_.get(), nullptr, nullptr, nullptr, &io, buffer.data(),
          static_cast<ULONG>(buffer.size() * sizeof(LONGLONG)), FileDirectoryInformation, FALSE,
          nullptr, restart);
      restart = FALSE;
      if (status == kNoMoreFiles) break;
      if (status != 0) return false;
      const auto* bytes = reinterpret_cast<const BYTE*>(buffer.data());
      for (;;) {
        const auto* record = reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(bytes);
        const DualString name =
            fromWide(record->FileName, static_cast<int>(record->FileNameLength / sizeof(wchar_t)));
        if (name != DualString(u".") && name != DualString(u"..")) {
          entries.push_back({name, (record->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                             (record->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
        }
        if (record->NextEntryOffset == 0) break;
        bytes += record->NextEntryOffset;
      }
    }
    for (const DirectoryEntry& entry : entries) {
      if (!visit(entry)) break;
    }
    return true;
  }

  FileResult openFolder(const DualString& name, std::unique_ptr<OpenFolder>* folder) override {
    folder->reset();
    const DualString path = entryPath(name);
    if (!isEntryName(name)) return FileResult::failure("open folder", path, ERROR_INVALID_NAME);
    HANDLE handle = nullptr;
    NTSTATUS status = openRelative(handle_.get(), name, kFolderAccess | DELETE, FILE_OPEN,
                                   kDirectoryFile, 0, nullptr, &handle);
    // A folder another program holds without sharing its deletion is still listed.
    if (status != 0) {
      status = openRelative(handle_.get(), name, kFolderAccess, FILE_OPEN, kDirectoryFile, 0,
                            nullptr, &handle);
    }
    if (status != 0) return failure("open folder", path, status);
    ScopedHandle opened(handle);
    if (!holdsTheEntry(handle, name)) {
      return FileResult::failure("open folder", path, os_error::kStoppedOnLink);
    }
    *folder = std::make_unique<Win32OpenFolder>(opened.release(), path);
    return {};
  }

  FileResult createFolder(const DualString& name, bool protect,
                          std::unique_ptr<OpenFolder>* folder) override {
    folder->reset();
    const DualString path = entryPath(name);
    if (!isEntryName(name)) return FileResult::failure("create folder", path, ERROR_INVALID_NAME);
    NTSTATUS status = 0;
    HANDLE handle = nullptr;
    for (bool withOwner : {true, false}) {
      PSECURITY_DESCRIPTOR descriptor = protect ? protectedDescriptor(withOwner) : nullptr;
      if (protect && descriptor == nullptr) return FileResult::failure("create folder", path, GetLastError());
      status = openRelative(handle_.get(), name, kFolderAccess | DELETE, kCreate, kDirectoryFile,
                            FILE_ATTRIBUTE_NORMAL, descriptor, &handle);
      if (descriptor != nullptr) LocalFree(descriptor);
      // Only an administrator may name the administrators as owner; anyone else owns it.
      if (!protect || native().toError(status) != ERROR_INVALID_OWNER) break;
    }
    if (status != 0) return failure("create folder", path, status);
    *folder = std::make_unique<Win32OpenFolder>(handle, path);
    return {};
  }

  FileResult openFile(const DualString& name, FileOpening how,
                      std::unique_ptr<OpenFile>* file) override {
    file->reset();
    const DualString path = entryPath(name);
    if (!isEntryName(name)) return FileResult::failure("open", path, ERROR_INVALID_NAME);
    const bool read = how == FileOpening::kRead;
    const ACCESS_MASK access = read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    const ULONG disposition = how == FileOpening::kWriteNew    ? kOverwriteIf
                              : how == FileOpening::kCreateNew ? kCreate
                                                               : FILE_OPEN;
    HANDLE handle = nullptr;
    const NTSTATUS status =
        openRelative(handle_.get(), name, access, disposition,
                     kNonDirectoryFile | (read ? 0 : kWriteThrough), FILE_ATTRIBUTE_NORMAL,
                     nullptr, &handle, FILE_SHARE_READ);
    if (status != 0) return failure("open", path, status);
    ScopedHandle opened(handle);
    if (!holdsTheEntry(handle, name)) {
      return FileResult::failure("open", path, os_error::kStoppedOnLink);
    }
    *file = openFileOf(opened.release(), path);
    return {};
  }

  FileResult deleteEntry(const DualString& name) override {
    const DualString path = entryPath(name);
    if (!isEntryName(name)) return FileResult::failure("delete", path, ERROR_INVALID_NAME);
    HANDLE handle = nullptr;
    NTSTATUS status = openRelative(handle_.get(), name,
                                   DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                   FILE_OPEN, 0, 0, nullptr, &handle);
    if (status != 0) return failure("delete", path, status);
    ScopedHandle opened(handle);
    // A link this system followed: its target is not ours to delete, and the link cannot go.
    if (!isLinkAttribute(attributesOf(handle)) && !holdsTheEntry(handle, name)) {
      return FileResult::failure("delete", path, os_error::kStoppedOnLink);
    }
    status = markForDeletion(handle);
    return status == 0 ? FileResult() : failure("delete", path, status);
  }

  FileResult renameEntry(const DualString& name, const DualString& newName) override {
    const DualString path = entryPath(name);
    if (!isEntryName(name) || !isEntryName(newName)) {
      return FileResult::failure("rename", path, ERROR_INVALID_NAME);
    }
    HANDLE handle = nullptr;
    NTSTATUS status = openRelative(handle_.get(), name, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN,
                                   0, 0, nullptr, &handle);
    if (status != 0) return failure("rename", path, status);
    ScopedHandle opened(handle);
    if (!isLinkAttribute(attributesOf(handle)) && !holdsTheEntry(handle, name)) {
      return FileResult::failure("rename", path, os_error::kStoppedOnLink);
    }
    const ULONG nameBytes = static_cast<ULONG>(newName.length() * sizeof(wchar_t));
    std::vector<LONGLONG> buffer((sizeof(FILE_RENAME_INFORMATION) + nameBytes) / sizeof(LONGLONG) + 1);
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = handle_.get();
    rename->FileNameLength = nameBytes;
    memcpy(rename->FileName, wide(newName), nameBytes);
    IO_STATUS_BLOCK io;
    status = native().setInformation(handle, &io, rename,
                                     static_cast<ULONG>(buffer.size() * sizeof(LONGLONG)),
                                     FileRenameInformation);
    return status == 0 ? FileResult() : failure("rename", path, status);
  }

  FileResult deleteSelf() override {
    const NTSTATUS status = markForDeletion(handle_.get());
    if (status != 0) return failure("delete folder", path_, status);
    handle_.reset();  // the folder goes as its handle closes
    return {};
  }

 private:
  DualString entryPath(const DualString& name) const {
    DualString path = path_;
    if (path.isEmpty() || path.wide()[path.length() - 1] != u'\\') path.appendChar(u'\\');
    return path + name;
  }

  ScopedHandle handle_;
  DualString path_;       // the path it was opened by: its entries' paths start with it
  DualString finalPath_;  // its own path as the system resolves it, once asked for
};

// Opens the file or folder at path as itself (a link not followed), for `access`.
HANDLE openAt(const DualString& path, DWORD access) {
  return CreateFileW(longForm(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool sidIs(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE known[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof known;
  return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
}

// The system's installer service, which owns the Windows and Program Files folders.
bool isTrustedInstaller(PSID sid) {
  static const wchar_t* kTrustedInstaller =
      L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  PSID known = nullptr;
  if (!ConvertStringSidToSidW(kTrustedInstaller, &known)) return false;
  const bool same = EqualSid(sid, known) != FALSE;
  LocalFree(known);
  return same;
}

// Whoever owns the Windows folder can change the system itself: nothing the pack does is safe
// from that account, and nothing needs to be. (Windows has the installer service own it; a
// system that keeps no owners apart, Wine's, names the one user there is.)
bool ownsTheWindowsFolder(PSID sid) {
  static const std::vector<BYTE> owner = [] {
    std::vector<BYTE> found;
    wchar_t folder[MAX_PATH + 1];
    const UINT n = GetSystemWindowsDirectoryW(folder, MAX_PATH);
    if (n == 0 || n > MAX_PATH) return found;
    ScopedHandle handle(CreateFileW(folder, READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    PSID ownerSid = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (handle.valid() &&
        GetSecurityInfo(handle.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &ownerSid,
                        nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS) {
      if (ownerSid != nullptr && IsValidSid(ownerSid)) {
        const BYTE* bytes = static_cast<const BYTE*>(ownerSid);
        found.assign(bytes, bytes + GetLengthSid(ownerSid));
      }
      LocalFree(descriptor);
    }
    return found;
  }();
  return !owner.empty() && EqualSid(sid, const_cast<BYTE*>(owner.data()));
}

bool isTrustedSid(PSID sid) {
  return sidIs(sid, WinBuiltinAdministratorsSid) || sidIs(sid, WinLocalSystemSid) ||
         isTrustedInstaller(sid) || ownsTheWindowsFolder(sid);
}

}  // namespace

DualString finalPathOf(HANDLE handle) {
  if (native().finalPath == nullptr) return DualString(u"");
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = native().finalPath(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    // Wine answers a path longer than the buffer with ERROR_MORE_DATA and no length: then
    // the longest a path can be.
    if (n == 0 && GetLastError() == ERROR_MORE_DATA && buffer.size() < 32768) {
      buffer.resize(32768);
      continue;
    }
    if (n == 0) return DualString(u"");
    if (n < buffer.size()) break;
    buffer.resize(n + 1);
  }
  std::wstring text(buffer.data());
  // "\\?\C:\..." for drives, "\\?\UNC\server\..." for shares.
  if (text.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    text = L"\\" + text.substr(7);
  } else if (text.compare(0, 4, L"\\\\?\\") == 0) {
    text = text.substr(4);
  }
  return fromWide(text.c_str());
}

bool securityOf(HANDLE handle, bool isFolder, Security* security) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  Security found;
  found.ownerTrusted = owner != nullptr && isTrustedSid(owner);
  found.othersMayAdd = false;
  if (dacl == nullptr) {
    // No access list at all (a file system without rights): everyone may do anything.
    found.othersMayAdd = found.othersMayChange = found.othersMayRemoveEntries = true;
    found.entriesInheritOthersRights = true;
  }
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                             FILE_ALL_ACCESS};
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;  // denials only take away
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    PSID sid = &allowed->SidStart;
    // The creator-owner entry speaks for whoever makes an entry here, which the other
    // entries decide; the trusted accounts are ours.
    if (isTrustedSid(sid) || sidIs(sid, WinCreatorOwnerSid)) continue;
    DWORD mask = allowed->Mask;
    MapGenericMask(&mask, &mapping);
    const bool inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
    const bool inherited = (header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) != 0;
    const DWORD writes = FILE_WRITE_DATA | FILE_APPEND_DATA;
    const DWORD changes = DELETE | WRITE_DAC | WRITE_OWNER;
    if (!inheritOnly) {
      if (isFolder && (mask & writes)) found.othersMayAdd = true;
      if ((mask & changes) || (!isFolder && (mask & writes))) found.othersMayChange = true;
      if (isFolder && (mask & FILE_DELETE_CHILD)) found.othersMayRemoveEntries = true;
    }
    if (inherited && (mask & (writes | changes | FILE_DELETE_CHILD))) {
      found.entriesInheritOthersRights = true;
    }
  }
  LocalFree(descriptor);
  *security = found;
  return true;
}

PSECURITY_DESCRIPTOR protectedDescriptor(bool withOwner) {
  // Protected (P), inherited by files and folders below (OICI): administrators (BA) and the
  // system (SY) all access, the users (BU) read and execute.
  const wchar_t* text = withOwner
                            ? L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"
                            : L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return nullptr;
  }
  return descriptor;
}

FileResult openFolderAt(const DualString& path, std::unique_ptr<OpenFolder>* folder) {
  folder->reset();
  if (!native().ready()) return FileResult::failure("open folder", path, ERROR_PROC_NOT_FOUND);
  HANDLE handle = openAt(path, kFolderAccess | DELETE);
  if (handle == INVALID_HANDLE_VALUE) handle = openAt(path, kFolderAccess);
  if (handle == INVALID_HANDLE_VALUE) return FileResult::failure("open folder", path, GetLastError());
  ScopedHandle opened(handle);
  const DWORD attributes = attributesOf(handle);
  // Wine opens the target of its links even when asked not to; its path's attributes still
  // tell the link.
  if (isLinkAttribute(attributes) || isLinkAttribute(GetFileAttributesW(longForm(path).c_str()))) {
    return FileResult::failure("open folder", path, os_error::kStoppedOnLink);
  }
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return FileResult::failure("open folder", path, ERROR_DIRECTORY);
  }
  *folder = std::make_unique<Win32OpenFolder>(opened.release(), path);
  return {};
}

bool securityAt(const DualString& path, Security* security, bool* isLink) {
  ScopedHandle handle(openAt(path, READ_CONTROL | FILE_READ_ATTRIBUTES));
  if (!handle.valid()) return false;
  const DWORD attributes = attributesOf(handle.get());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  *isLink = isLinkAttribute(attributes) ||
            isLinkAttribute(GetFileAttributesW(longForm(path).c_str()));
  return securityOf(handle.get(), (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, security);
}

}  // namespace platform::win32
