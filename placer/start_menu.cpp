/*
 * Works out a title's shortcut paths and commands purely as text; nothing is looked up or created
 * here.
 */
#include "placer/start_menu.h"

#include "core/title_record.h"
#include "placer/texts.h"

TitleStartMenu titleStartMenu(const AppInfo& title, const DualString& commonProgramsPath,
                              const DualString& programPath, const DualString& removerPath) {
  DualString root = commonProgramsPath;
  // A drive root such as "D:\" keeps its single backslash; an empty path gets none either, since
  // -1 equals -1.
  if (root.findLast(u"\\") != root.length() - 1) root.appendChar(u'\\');
  root.append(placer_texts::kProductFolder);
  TitleStartMenu menu;
  menu.folder = root + DualString(u"\\") + title.displayName();
  // The display name comes twice: "X" gives "...\X\X", then the suffix.
  const DualString prefix = menu.folder + DualString(u"\\") + title.displayName();
  menu.start = {prefix + placer_texts::kRunShortcutSuffix, programPath, DualString(u"")};
  menu.uninstall = {prefix + placer_texts::kUninstallShortcutSuffix, removerPath,
                    title.recordId()};
  return menu;
}
