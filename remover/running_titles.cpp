#include "remover/running_titles.h"

#include "core/title_record.h"
#include "platform/services.h"
#include "remover/resource.h"
#include "ui/t_dialog.h"

namespace {

bool anyRunning(const PtrList<AppInfo>& titles) {
  for (const AppInfo* title : titles) {
    const DualString program = title->programPath();
    if (!program.isEmpty() && platform::files().isInUse(program)) return true;
  }
  return false;
}

}  // namespace

void askToCloseRunningTitles(const PtrList<AppInfo>& titles) {
  while (anyRunning(titles)) {
    if (TDialog::show(IDD_TITLE_RUNNING) != IDC_RETRY) return;
  }
}
