// A title made known to the system: its settings, its uninstall entry, its Start-menu shortcuts.
#include "core/registry_values.h"
#include "core/title_record.h"
#include "placer/format_text.h"
#include "placer/placer_dlg.h"
#include "placer/resource.h"
#include "placer/texts.h"
#include "platform/services.h"

namespace {

using platform::RegistryRoot;

// The values of a title's uninstall entry (HKLM, the 32-bit view, key uninstallKeyPath), in
// the order they are written. Writing and removing both go by this list.
const char16_t* const kUninstallValues[] = {u"DisplayName", u"UninstallString"};

// Windows runs UninstallString as a command line: a path with a blank in it must be quoted,
// or "D:\My Games\..." would start D:\My.exe.
DualString commandLineOf(const DualString& program) {
  if (program.find(u" ") < 0) return program;
  return DualString(u"\"") + program + DualString(u"\"");
}

// Creates the entry and writes every value; false when any of them could not be written.
bool writeUninstallEntry(const AppInfo& title, const DualString& removerPath) {
  const std::unique_ptr<platform::RegistryKey> key =
      regCreateKey(RegistryRoot::LocalMachine, title.uninstallKeyPath());
  if (!key) return false;
  const DualString texts[] = {
      DualString(placer_texts::kUninstallDisplayPrefix) + title.displayName(),
      commandLineOf(removerPath),
  };
  static_assert(sizeof(texts) / sizeof(texts[0]) ==
                sizeof(kUninstallValues) / sizeof(kUninstallValues[0]));
  for (size_t i = 0; i < sizeof(texts) / sizeof(texts[0]); ++i) {
    if (!regSetString(*key, kUninstallValues[i], texts[i])) return false;
  }
  return true;
}

// Deletes the entry's values; the key goes with its last value, and an empty key left by a
// write that failed goes too. Absent values are skipped.
void removeUninstallEntry(const AppInfo& title) {
  for (const char16_t* name : kUninstallValues) {
    regDeleteValue(RegistryRoot::LocalMachine, title.uninstallKeyPath(), name);
  }
  const auto key = platform::registry().open(RegistryRoot::LocalMachine, title.uninstallKeyPath(),
                                             platform::RegistryAccess::All);
  uint32_t subkeys = 0;
  uint32_t values = 0;
  if (key && key->queryCounts(&subkeys, &values) && subkeys == 0 && values == 0) {
    key->deleteSelf();
  }
}

}  // namespace

bool PlacerDlg::registerTitle(AppInfo& title) {
  if (!title.registerInstall(titleDir, sourceRoot)) return false;
  if (!writeUninstallEntry(title, installedRemoverPath)) return false;
  if (commonProgramsPath.isEmpty()) return true;  // no Start menu known: no shortcuts

  DualString startMenuRoot = commonProgramsPath;
  if (startMenuRoot.findLast(u"\\") != startMenuRoot.length() - 1) startMenuRoot.appendChar(u'\\');
  startMenuRoot.append(placer_texts::kProductFolder);
  const DualString folder = startMenuRoot + DualString(u"\\") + title.displayName();
  if (!makeDirectory(folder)) return false;
  const DualString prefix = folder + DualString(u"\\") + title.displayName();
  if (!createShortcut(title.programPath(), u"", prefix + placer_texts::kRunShortcutSuffix, u"")) {
    return false;
  }
  return createShortcut(installedRemoverPath, title.recordId(),
                        prefix + placer_texts::kUninstallShortcutSuffix, u"");
}

bool PlacerDlg::createShortcut(const DualString& target, const DualString& arguments,
                               const DualString& link, const DualString& description) {
  const int slash = link.findLast(u"\\");
  window().setProgressRange(IDC_PROGRESS_TOTAL, 0, 100);
  window().setProgressPosition(IDC_PROGRESS_TOTAL, 0);
  window().setText(IDC_PROGRESS_TOTAL_TEXT,
                   formatText(u"%s", {slash < 0 ? DualString(u"") : link.left(slash + 1)}));
  showFileProgress(0, 0, false);
  pumpMessages();
  showFileProgress(0, 1, true);
  // A shortcut that was there before is replaced but not the run's to delete again.
  const bool existed = platform::files().attributes(link) != platform::file_attribute::kInvalid;
  const platform::FileResult saved =
      platform::shell().createShortcut(link, target, arguments, description);
  if (saved && !existed) createdFiles.append(new DualString(link));
  if (!saved) lastFailure = saved;
  showFileProgress(1, 1, true);
  showFileProgress(0, 0, false);
  return saved.ok();
}

void PlacerDlg::unregisterTitle(AppInfo& title) {
  removeUninstallEntry(title);
  title.unregisterInstall();
}
