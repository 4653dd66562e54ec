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
  platform::FileSystem& files = platform::files();
  if (files.deleteFile(path)) return true;
  return files.setNormalAttributes(path) && files.deleteFile(path);
}

// Everything below a folder that passed the checks, then the folder itself.
bool deleteBelow(const DualString& path, const std::function<void(const DualString&)>& progress) {
  progress(path);
  bool ok = true;
  platform::files().listDirectory(path, [&](const platform::DirectoryEntry& entry) {
    // Names from a listing hold no separator, so the child's path needs no normalising.
    DualString child = path + DualString(u"\\") + entry.name;
    if (entry.isReparsePoint) {
      // A link is removed as a link: what it points to is not ours.
      ok = entry.isDirectory ? removeFolder(child) : removeFile(child);
    } else if (entry.isDirectory) {
      if (entry.name.wide()[0] == u'.') return true;
      ok = deleteBelow(child, progress);
    } else {
      ok = removeFile(child);
      if (ok) progress(child);
    }
    return ok;
  });
  return ok && removeFolder(path);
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

bool deleteTree(const DualString& path, const std::function<void(const DualString&)>& progress) {
  if (!hasFolderAboveIt(path)) return false;
  const std::vector<DualString> folders = protectedFolders();
  const DualString resolved = platform::files().resolvedPath(path);
  if (resolved.isEmpty() || isAboveProtectedFolder(path, folders) ||
      isAboveProtectedFolder(resolved, folders)) {
    return false;
  }
  const uint32_t attributes = platform::files().attributes(path);
  if (attributes != kInvalid && (attributes & kReparsePoint) != 0) {
    progress(path);
    return removeFolder(path);
  }
  return deleteBelow(path, progress);
}
