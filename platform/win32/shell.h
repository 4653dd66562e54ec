/*
 * Declares the shell services for Windows. The class holds no data, so calls share nothing through
 * it; what does carry over is COM, set up per thread.
 */
#pragma once

#include "platform/shell.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {

class Win32Shell : public Shell {
 public:
  DualString specialFolder(SpecialFolder folder) override;
  bool open(const DualString& file, const DualString& parameters,
            const DualString& directory) override;
  DualString userName() override;
  bool isSystemAccount() override;
  // Call on a thread before it creates or reads shortcuts, which need COM.
  bool initializeCom() override;
  DualString browseForFolder(const DualString& title) override;
  DualString expandEnvironment(const DualString& text) override;
  FileResult createShortcut(const DualString& link, const DualString& target,
                            const DualString& arguments, const DualString& description) override;
  FileResult readShortcut(const DualString& link, Shortcut* shortcut) override;
};

}  // namespace platform::win32
