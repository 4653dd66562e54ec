/*
 * Answers shell requests from settings held in memory and records what was asked, while shortcuts
 * become real files in the sandbox. Creating a shortcut requires initializeCom first; reading one
 * does not. Both sides share one text layout of three lines, so a change to the writer must be
 * matched in the reader.
 */
#include "platform/host/host_shell.h"

#include <fstream>
#include <string>

namespace platform::host {

DualString HostShell::specialFolder(SpecialFolder folder) {
  auto it = folders_.find(folder);
  return it == folders_.end() ? DualString(u"") : it->second;
}

// The request is recorded even when the answer is set to failure.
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
  // Stored in upper case because expandEnvironment looks names up that way, so the case of ASCII
  // letters does not matter.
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
      // With only A defined as x, %B%A% becomes %Bx: the unknown %B is copied without its closing
      // sign, which then opens %A%.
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

namespace platform::host {

FileResult HostShell::createShortcut(const DualString& link, const DualString& target,
                                     const DualString& arguments, const DualString& description) {
  if (!comInitialized_)
    return FileResult::failure("create shortcut", link, 0x800401F0);  // CO_E_NOTINITIALIZED
  // The last line break matters: without it an empty description would leave no third line, and
  // readShortcut would fail.
  const std::string text =
      target.toUtf8() + "\n" + arguments.toUtf8() + "\n" + description.toUtf8() + "\n";
  std::unique_ptr<OpenFile> file;
  FileResult result = files_.openWriteThrough(link, &file);
  uint32_t written = 0;
  if (result) result = file->write(text.data(), static_cast<uint32_t>(text.size()), &written);
  if (result) result = file->setEndOfFile();
  // Closed even after a failed write, but the first failure is the one kept.
  if (file) {
    FileResult closed = file->close();
    if (result) result = closed;
  }
  if (!result) {
    // Removes the partly written file, so a failed call leaves no broken shortcut behind.
    files_.deleteFile(link);
    return FileResult::failure("create shortcut", link, result.code());
  }
  return {};
}

FileResult HostShell::readShortcut(const DualString& link, Shortcut* shortcut) {
  std::ifstream in(files_.hostPath(link), std::ios::binary);
  std::string target, arguments, description;
  if (!in || !std::getline(in, target) || !std::getline(in, arguments) ||
      !std::getline(in, description)) {
    return FileResult::failure("read shortcut", link, os_error::kFileNotFound);
  }
  shortcut->target = DualString::fromUtf8(target.c_str());
  shortcut->arguments = DualString::fromUtf8(arguments.c_str());
  shortcut->description = DualString::fromUtf8(description.c_str());
  return {};
}

}  // namespace platform::host
