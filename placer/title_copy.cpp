// One title's files: extraction from its archive with write-through and read-back, the
// uninstaller copy, and the progress display.
#include "placer/placer_dlg.h"

bool PlacerDlg::copyTitleFiles(AppInfo& /*title*/) { return false; }

bool PlacerDlg::openTargetFile(const DualString& /*name*/) { return false; }

uint64_t PlacerDlg::write(const void* /*data*/, uint64_t /*length*/) { return 0; }

bool PlacerDlg::verifyWrite(platform::OpenFile& /*file*/, const void* /*data*/, uint32_t /*length*/,
                            uint32_t /*written*/) {
  return false;
}

bool PlacerDlg::copyFile(bool /*failIfExists*/, const DualString& /*from*/,
                         const DualString& /*to*/) {
  return false;
}

void PlacerDlg::resetProgress() {}

void PlacerDlg::showOverallProgress(bool /*showCount*/, bool /*copying*/,
                                    const DualString& /*name*/) {}

void PlacerDlg::showFileProgress(int32_t /*current*/, int32_t /*total*/, bool /*pump*/) {}

void PlacerDlg::pumpMessages() { window().pumpMessages(); }
