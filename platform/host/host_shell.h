#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/host/host_file_system.h"
#include "platform/shell.h"

namespace platform::host {

// The shell of the tests: special folders are what the test sets, and starts are recorded.
// Shortcuts are small text files (target, arguments, description, one a line) written through
// the host file system, so they take part in its fault injection.
class HostShell : public Shell {
 public:
  explicit HostShell(HostFileSystem& files) : files_(files) {}

  DualString specialFolder(SpecialFolder folder) override;
  bool open(const DualString& file, const DualString& parameters,
            const DualString& directory) override;
  DualString userName() override { return userName_; }
  bool isSystemAccount() override { return systemAccount_; }
  bool initializeCom() override {
    comInitialized_ = true;
    return true;
  }
  DualString browseForFolder(const DualString& title) override;
  DualString expandEnvironment(const DualString& text) override;
  FileResult createShortcut(const DualString& link, const DualString& target,
                            const DualString& arguments, const DualString& description) override;
  FileResult readShortcut(const DualString& link, Shortcut* shortcut) override;
  bool comInitialized() const { return comInitialized_; }

  void setSpecialFolder(SpecialFolder folder, const DualString& path) { folders_[folder] = path; }
  void setUserName(const DualString& name) { userName_ = name; }
  void setSystemAccount(bool system) { systemAccount_ = system; }
  // What open answers from now on.
  void setOpenSucceeds(bool succeeds) { openSucceeds_ = succeeds; }

  struct Opened {
    std::string file, parameters, directory;  // UTF-8
  };
  const std::vector<Opened>& opened() const { return opened_; }

  // What the folder browser answers from now on (empty: the user cancels), and the titles it
  // was shown with.
  void setBrowseAnswer(const DualString& path) { browseAnswer_ = path; }
  const std::vector<std::string>& browseTitles() const { return browseTitles_; }
  // An environment variable for expandEnvironment; none is defined at first.
  void setEnvironment(const std::string& name, const DualString& value);

 private:
  HostFileSystem& files_;
  bool comInitialized_ = false;
  std::map<SpecialFolder, DualString> folders_;
  std::vector<Opened> opened_;
  bool openSucceeds_ = true;
  DualString userName_ = u"tester";
  bool systemAccount_ = false;
  DualString browseAnswer_ = u"";
  std::vector<std::string> browseTitles_;
  std::map<std::string, DualString> environment_;  // by upper-case name
};

}  // namespace platform::host
