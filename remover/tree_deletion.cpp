#include "remover/tree_deletion.h"

#include "core/paths.h"
#include "platform/services.h"

namespace {

using platform::file_attribute::kInvalid;
using platform::file_attribute::kReparsePoint;

// Removes an empty folder, or a link to a folder, clearing its attributes for a second try.
bool removeFolder(const DualString& path) {
  platform::FileSystem& files = platform::files();
  if (files.removeDirectory(path)) return true;
  return files.setNormalAttributes(path) && files.removeDirectory(path);
}

bool removeFile(const DualString& path) {
  return platform::files().deleteFileEvenReadOnly(path).ok();
}

// Everything below a folder that passed the checks, then the folder itself. What cannot be
// removed lands in `left`, each folder after its contents; false when a folder could not be
// listed and so its contents are unknown.
bool deleteBelow(const DualString& path, const std::function<void(const DualString&)>& progress,
                 std::vector<DualString>& left) {
  progress(path);
  bool known = true;
  const DualString prefix = path + DualString(u"\\");
  const bool listed =
      platform::files().listDirectory(path, [&](const platform::DirectoryEntry& entry) {
        // Names from a listing hold no separator, so the child's path needs no normalising.
        // Only "." and ".." are left out of a listing: ".cache" and the like go too.
        const DualString child = prefix + entry.name;
        if (entry.isReparsePoint) {
          // A link is removed as a link: what it points to is not ours.
          if (!(entry.isDirectory ? removeFolder(child) : removeFile(child))) left.push_back(child);
        } else if (entry.isDirectory) {
          known = deleteBelow(child, progress, left) && known;
        } else if (removeFile(child)) {
          progress(child);
        } else {
          left.push_back(child);
        }
        return true;
      });
  if (removeFolder(path)) return known;
  left.push_back(path);
  return known && listed;
}

bool hasFolderAboveIt(const DualString& path) {
  const int first = path.find(DualString(u"\\"));
  return first >= 0 && first < path.findLast(DualString(u"\\"));
}

void addFolder(std::vector<DualString>& folders, const DualString& folder) {
  if (folder.isEmpty()) return;
  folders.push_back(normalizePath(folder));
  const DualString resolved = platform::files().resolvedPath(folder);
  if (!resolved.isEmpty()) folders.push_back(normalizePath(resolved));
}

}  // namespace

std::vector<DualString> protectedFolders() {
  using platform::SpecialFolder;
  std::vector<DualString> folders;
  for (SpecialFolder folder :
       {SpecialFolder::Windows, SpecialFolder::ProgramFiles, SpecialFolder::ProgramFilesX86,
        SpecialFolder::ProgramFiles64, SpecialFolder::Profile, SpecialFolder::ProfilesRoot,
        SpecialFolder::LocalAppData, SpecialFolder::RoamingAppData, SpecialFolder::CommonAppData,
        SpecialFolder::Programs, SpecialFolder::CommonPrograms}) {
    addFolder(folders, platform::shell().specialFolder(folder));
  }
  addFolder(folders, platform::files().temporaryFolder());
  return folders;
}

bool isAboveProtectedFolder(const DualString& path, const std::vector<DualString>& folders) {
  DualString above = normalizePath(path).toUpperAscii();
  if (above.isEmpty()) return false;
  if (above.wide()[above.length() - 1] != u'\\') above.appendChar(u'\\');
  for (const DualString& folder : folders) {
    const DualString inside = folder.toUpperAscii() + DualString(u"\\");
    if (inside.length() >= above.length() && inside.left(above.length()) == above) return true;
  }
  return false;
}

DeletionOutcome deleteTree(const DualString& path,
                           const std::function<void(const DualString&)>& progress) {
  if (!hasFolderAboveIt(path)) return DeletionOutcome::kFailed;
  const std::vector<DualString> folders = protectedFolders();
  const DualString resolved = platform::files().resolvedPath(path);
  if (resolved.isEmpty() || isAboveProtectedFolder(path, folders) ||
      isAboveProtectedFolder(resolved, folders)) {
    return DeletionOutcome::kFailed;
  }
  std::vector<DualString> left;
  bool known = true;
  const uint32_t attributes = platform::files().attributes(path);
  if (attributes != kInvalid && (attributes & kReparsePoint) != 0) {
    progress(path);
    if (!removeFolder(path)) left.push_back(path);
  } else {
    known = deleteBelow(path, progress, left);
  }
  if (left.empty()) return DeletionOutcome::kDeleted;
  // Scheduled even when some folder could not be listed: whatever can go at restart goes.
  bool scheduled = true;
  for (const DualString& entry : left) {
    scheduled = platform::files().deleteAtRestart(entry) && scheduled;
  }
  return known && scheduled ? DeletionOutcome::kAtRestart : DeletionOutcome::kFailed;
}
