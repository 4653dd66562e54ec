#pragma once

#include "core/title_record.h"

// Opens the launcher's menu on the host platform as the current account and tells whether it
// shows the title (its picture button enabled); closes it again.
bool launcherShows(const AppInfo& title);
