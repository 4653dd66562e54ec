#include "platform/host/host_shell.h"

namespace platform::host {

DualString HostShell::specialFolder(SpecialFolder folder) {
  auto it = folders_.find(folder);
  return it == folders_.end() ? DualString(u"") : it->second;
}

bool HostShell::open(const DualString& file, const DualString& parameters,
                     const DualString& directory) {
  opened_.push_back({file.toUtf8(), parameters.toUtf8(), directory.toUtf8()});
  return openSucceeds_;
}

}  // namespace platform::host
