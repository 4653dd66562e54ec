#include "remover/remover_paths.h"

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
  const DualString program = normalizePath(title.programPath());
  const int backslash = program.findLast(DualString(u"\\"));
  const DualString settingFolder = backslash >= 1 ? program.left(backslash) : DualString(u"");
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
  path.makeUpperAscii();
  return path;
}
