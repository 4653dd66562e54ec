#pragma once

// The end of the session as the system brings it to a window that holds up nothing.

#include <gtest/gtest.h>

#include "ui/dialog.h"
#include "ui/host/host_dialog_runner.h"

namespace session_end_test {

// The log-off is asked for and let go at once, with no reason left to show; then it happens,
// and the window ends the process (a host ProcessExit leaves this function).
inline void endSessionAt(ui::host::HostWindow& window) {
  EXPECT_EQ(window.sendMessage(ui::kMessageQueryEndSession), 1) << "the log-off is held up";
  EXPECT_EQ(window.sessionEndBlockReason(), "");
  window.sendMessage(ui::kMessageEndSession, 1);
  ADD_FAILURE() << "the session ended and the process went on";
}

}  // namespace session_end_test
