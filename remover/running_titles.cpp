#include "remover/running_titles.h"

#include "core/title_record.h"
#include "platform/services.h"

bool anyTitleRunning(const PtrList<AppInfo>& titles) {
  for (const AppInfo* title : titles) {
    const DualString program = title->programPath();
    if (!program.isEmpty() && platform::files().isInUse(program)) return true;
  }
  return false;
}
