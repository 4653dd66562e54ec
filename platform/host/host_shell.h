#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace platform::host {

// The shell of the tests: special folders are what the test sets, and starts are recorded.
class HostShell : public Shell {
 public:
  DualString specialFolder(SpecialFolder folder) override;
  bool open(const DualString& file, const DualString& parameters,
            const DualString& directory) override;
  DualString userName() override { return userName_; }

  void setSpecialFolder(SpecialFolder folder, const DualString& path) { folders_[folder] = path; }
  void setUserName(const DualString& name) { userName_ = name; }
  // What open answers from now on.
  void setOpenSucceeds(bool succeeds) { openSucceeds_ = succeeds; }

  struct Opened {
    std::string file, parameters, directory;  // UTF-8
  };
  const std::vector<Opened>& opened() const { return opened_; }

 private:
  std::map<SpecialFolder, DualString> folders_;
  std::vector<Opened> opened_;
  bool openSucceeds_ = true;
  DualString userName_ = u"tester";
};

}  // namespace platform::host
