#include "platform/host/host_shell.h"

#include <string>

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

DualString HostShell::browseForFolder(const DualString& title) {
  browseTitles_.push_back(title.toUtf8());
  return browseAnswer_;
}

void HostShell::setEnvironment(const std::string& name, const DualString& value) {
  environment_[DualString::fromUtf8(name.c_str()).toUpperAscii().toUtf8()] = value;
}

DualString HostShell::expandEnvironment(const DualString& text) {
  // As the system does: %NAME% of a defined variable is replaced, anything else stays.
  const std::u16string in(text.wide());
  std::u16string out;
  size_t i = 0;
  while (i < in.size()) {
    const size_t close = in[i] == u'%' ? in.find(u'%', i + 1) : std::u16string::npos;
    if (close == std::u16string::npos) {
      out += in[i++];
      continue;
    }
    const std::string name =
        DualString(in.substr(i + 1, close - i - 1).c_str()).toUpperAscii().toUtf8();
    auto it = environment_.find(name);
    if (it == environment_.end()) {
      out += in.substr(i, close - i);  // the closing % may open the next name
      i = close;
    } else {
      out += it->second.wide();
      i = close + 1;
    }
  }
  return DualString(out.c_str());
}

}  // namespace platform::host
