#pragma once

#include <string>

#include "platform/win32/windows_api.h"

namespace test_driver {

// Saves what the screen shows of a window, frame included, as a PNG file (creating its
// folder). False when the window or the file cannot be had.
bool saveScreenshot(HWND window, const std::wstring& pngPath);

}  // namespace test_driver
