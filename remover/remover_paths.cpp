/*
 * Finds the folders that belong to a title and makes the rules that say which of them may be
 * deleted. Each rule resolves its reference folders once, when it is made, and keeps them by
 * value, so it can be called later without the title. The path it then judges has to be resolved
 * already, since the rules compare text only.
 */
#include "remover/remover_paths.h"

#include "core/pack_folder.h"
#include "core/paths.h"
#include "core/title_record.h"
#include "core/uninstall_entry.h"
#include "platform/services.h"
#include "remover/texts.h"

bool isDirectory(const DualString& path) { return platform::files().isDirectory(path); }

DualString existingDirectoryOf(const DualString& path) {
  DualString normal = normalizePath(path);
  if (isDirectory(normal)) return normal;
  const bool isFile = platform::files().attributes(normal) != platform::file_attribute::kInvalid;
  const int backslash = normal.findLast(DualString(u"\\"));
  // For C:\a\b.exe the last backslash is at index 4, which leaves C:\a. A path whose only
  // backslash is its first character yields no folder.
  if (isFile && backslash >= 1) {
    DualString folder = normalizePath(normal.left(backslash));
    if (isDirectory(folder)) return folder;
  }
  return DualString(u"");
}

int samePath(const DualString& a, const DualString& b) {
  return normalizePath(a).toUpperAscii().compare(normalizePath(b).toUpperAscii());
}

DualString installDirectory(const AppInfo& title) {
  // The program file is no guide: an earlier removal that was cut off or a virus scanner's
  // quarantine may have taken it, and the folder must go all the same.
  const DualString program = normalizePath(title.machineProgramPath());
  const int backslash = program.findLast(DualString(u"\\"));
  const DualString settingFolder = backslash >= 1 ? program.left(backslash) : DualString(u"");
  // The uninstall entry is tried first. A recorded folder that no longer exists does not end the
  // search; the setting's folder is tried next.
  for (const DualString& recorded : {uninstall_entry::titleDirectory(title), settingFolder}) {
    if (recorded.isEmpty()) continue;
    DualString folder = normalizePath(recorded);
    if (isDirectory(folder)) return folder;
  }
  return DualString(u"");
}

DualString temporaryCopyPath(const DualString& temporaryFolder) {
  // Every step works on the UTF-16 form, so a user name in any script survives.
  DualString folder(temporaryFolder.wide(), temporaryFolder.length());
  folder.slashesToBackslashes();
  DualString path = folder.trimmed();
  if (path.isEmpty() || path.wide()[path.length() - 1] != u'\\') path.appendChar(u'\\');
  path.append(DualString(remover_texts::kTemporaryCopyName));
  // InitInstance compares this with its own path in upper case to tell whether it is the copy. In
  // mixed case the copy would not recognise itself and would launch again.
  path.makeUpperAscii();
  return path;
}

namespace {

// The folder as it resolves (links and short names followed), without a trailing backslash.
DualString resolved(const DualString& folder) {
  if (folder.isEmpty()) return folder;
  const DualString path = platform::files().resolvedPath(folder);
  // When the folder cannot be resolved, its normalised spelling stands in. Only an empty input is
  // sure to come back empty, which the rules take as unknown.
  return normalizePath(path.isEmpty() ? folder : path);
}

bool sameFolder(const DualString& a, const DualString& b) {
  // An unknown folder matches nothing, not even an empty path.
  return !b.isEmpty() && a.toUpperAscii() == b.toUpperAscii();
}

}  // namespace

PlaceRule titleFolderRule(const AppInfo& title) {
  using platform::SpecialFolder;
  std::vector<DualString> programFiles;
  platform::Shell& shell = platform::shell();
  for (SpecialFolder folder : {SpecialFolder::ProgramFiles, SpecialFolder::ProgramFilesX86,
                               SpecialFolder::ProgramFiles64}) {
    const DualString path = shell.specialFolder(folder);
    if (path.isEmpty()) continue;
    programFiles.push_back(normalizePath(path));
    // Both spellings are kept, so a Program Files folder reached through a link is recognised
    // either way.
    programFiles.push_back(resolved(path));
  }
  const DualString id = title.recordId();
  const bool mayBeInProgramFiles = title.allowsProgramFiles();
  return [programFiles, id, mayBeInProgramFiles](const DualString& path) {
    const int slash = path.findLast(u"\\");
    // Only the last part of the path counts: C:\Games\abc has its last backslash at index 8, so
    // "abc" is compared with the id, ignoring ASCII case.
    if (slash < 0 || !sameFolder(path.mid(slash + 1), id)) return false;
    if (mayBeInProgramFiles) return true;
    for (const DualString& folder : programFiles) {
      if (isPathBelow(path, folder)) return false;
    }
    return true;
  };
}

PlaceRule startMenuFolderRule(const DualString& startMenuRoot) {
  const DualString root = resolved(startMenuRoot);
  // With an unknown root every path is refused.
  return [root](const DualString& path) { return !root.isEmpty() && isPathBelow(path, root); };
}

PlaceRule userFolderRule(const AppInfo& title) {
  const DualString root = resolved(title.userDataRoot());
  const DualString profile =
      resolved(platform::shell().specialFolder(platform::SpecialFolder::Profile));
  return [root, profile](const DualString& path) {
    // Both conditions are needed: a data root that lies outside the profile allows nothing, and
    // neither does an unknown root or profile.
    return !root.isEmpty() && !profile.isEmpty() && isPathBelow(path, root) &&
           isPathBelow(path, profile);
  };
}

PlaceRule packCopyFolderRule(const AppInfo& title) {
  const DualString folder = resolved(pack_folder::uninstallerFolder(title.recordId()));
  // Requires the very folder, not one below it.
  return [folder](const DualString& path) { return sameFolder(path, folder); };
}
