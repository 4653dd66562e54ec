/*
 * Gathers the titles' install folders as upper-case prefixes, then tests the path of each running
 * program against them; without a folder to test, the system is not asked for its processes.
 */
#include "remover/running_titles.h"

#include "core/paths.h"
#include "platform/services.h"
#include "remover/remover_paths.h"
#include "remover/texts.h"

std::vector<DualString> programsRunningFrom(const PtrList<AppInfo>& titles) {
  // Each folder in ASCII upper case with one backslash after it, as the system's paths are
  // compared: without regard to case.
  std::vector<DualString> folders;
  for (const AppInfo* title : titles) {
    DualString folder = installDirectory(*title).toUpperAscii();
    if (folder.isEmpty()) continue;
    // The closing backslash keeps C:\GAME from matching C:\GAME2\A.EXE.
    if (folder.wide()[folder.length() - 1] != u'\\') folder.appendChar(u'\\');
    folders.push_back(std::move(folder));
  }
  std::vector<DualString> running;
  if (folders.empty()) return running;
  const DualString uninstaller = DualString(remover_texts::kUninstallerFile).toUpperAscii();
  for (const DualString& program : platform::process().runningProgramPaths()) {
    const DualString upper = normalizePath(program).toUpperAscii();
    for (const DualString& folder : folders) {
      if (upper.left(folder.length()) != folder) continue;
      // Only a copy directly in the folder is passed over; SUB\REMOVER.EXE still counts.
      if (upper.mid(folder.length()) == uninstaller) continue;
      running.push_back(program);
      // Nested or repeated folders must not list one process twice.
      break;
    }
  }
  return running;
}
