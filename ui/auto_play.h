#pragma once

#include <cstdint>

#include "ui/dialog.h"

// Windows asks the window in front, with the registered message "QueryCancelAutoPlay", whether
// the AutoPlay program of a disc just inserted may start; an answer of 1 cancels it. The
// installer and the uninstaller ask for discs while they are in front, and the disc's AutoPlay
// program is normally the launcher, which must not start then.
namespace ui {

// Call from a dialog's OnInitDialog: registers the message (when autoPlayMessage is still 0)
// and lets it through the window's message filter. The programs run elevated, and since
// Windows Vista a message from the unelevated shell reaches an elevated window only when the
// window lets it through.
void acceptAutoPlayQueries(Window& window, uint32_t& autoPlayMessage);

// Call from OnUnhandledMessage: true, with *result 1, when message is "QueryCancelAutoPlay"
// (registering it on first need).
bool answerAutoPlayQuery(Window& window, uint32_t& autoPlayMessage, uint32_t message,
                         intptr_t* result);

}  // namespace ui
