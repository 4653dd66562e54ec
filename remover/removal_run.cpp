#include "remover/removal_run.h"

#include "core/registry_values.h"
#include "core/title_record.h"
#include "core/uninstall_entry.h"
#include "remover/remover_paths.h"
#include "remover/texts.h"

namespace {

void appendSection(DualString& text, const char16_t* header, const PtrList<DualString>& dirs) {
  if (dirs.count() == 0) return;
  text.append(DualString(header));
  for (const DualString* dir : dirs) {
    text.append(*dir);
    text.append(DualString(u"\n"));
  }
  text.append(DualString(u"\n"));
}

}  // namespace

DualString confirmationText(const PtrList<DualString>& programDirs,
                            const PtrList<DualString>& startMenuDirs,
                            const PtrList<DualString>& userDirs, const DualString& userName) {
  using namespace remover_texts;
  DualString text(u"");
  appendSection(text, kProgramDirsHeader, programDirs);
  appendSection(text, kStartMenuDirsHeader, startMenuDirs);
  appendSection(text, kUserDirsHeader, userDirs);
  text.append(DualString(text.isEmpty() ? kDeleteRegistryOnly : kDeleteFolders));
  if (userDirs.count() > 0) {
    text.append(DualString(kUserWarningStart));
    text.append(DualString(u"\""));
    text.append(userName);
    text.append(DualString(u"\""));
    text.append(DualString(kUserWarningMiddle));
    text.append(DualString(kUserWarningEnd));
  }
  text.append(DualString(kQuestion));
  return text.regexReplace(u"\n", u"\r\n");
}

DualString perUserDirectory(const AppInfo& title) {
  const DualString dir = title.userDataDir();
  return dir.isEmpty() ? DualString(u"") : existingDirectoryOf(dir);
}

bool removeUninstallEntry(AppInfo& title) {
  uninstall_entry::remove(title);
  return title.unregisterInstall();
}
