/*
 * Both entry points get the message number from one helper, which stores it in the caller's
 * variable, so the name is registered again only while that variable is 0.
 */
#include "ui/auto_play.h"

namespace ui {
namespace {

uint32_t autoPlayQuery(Window& window, uint32_t& autoPlayMessage) {
  if (autoPlayMessage == 0) autoPlayMessage = window.registerMessage(u"QueryCancelAutoPlay");
  return autoPlayMessage;
}

}  // namespace

void acceptAutoPlayQueries(Window& window, uint32_t& autoPlayMessage) {
  const uint32_t message = autoPlayQuery(window, autoPlayMessage);
  if (message != 0) window.allowMessageFromLowerRights(message);
}

bool answerAutoPlayQuery(Window& window, uint32_t& autoPlayMessage, uint32_t message,
                         intptr_t* result) {
  // The lookup also fills autoPlayMessage; the zero test stops message 0 from matching a number
  // that is still 0.
  if (message != autoPlayQuery(window, autoPlayMessage) || message == 0) return false;
  *result = 1;
  return true;
}

}  // namespace ui
