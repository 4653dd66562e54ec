/*
 * Reaches entries below a root folder through open folder handles and deletes them there.
 * deleteBelow() tests by text that the path lies under the root and cuts the prefix off, then
 * openHolderBelow() walks the rest and returns the last folder with the final name, through which
 * the entry is deleted. isEntryName() is a separate test of a single name that neither of them
 * calls.
 */
#include "platform/file_system.h"

#include "platform/services.h"

namespace platform {

bool isEntryName(const DualString& name) {
  const int n = name.length();
  const char16_t* text = name.wide();
  // Only "." and ".." are refused for their dots; "..." and ".a" pass.
  if (n == 0 || (text[0] == u'.' && (n == 1 || (n == 2 && text[1] == u'.')))) return false;
  for (int i = 0; i < n; ++i) {
    if (text[i] == u'\\' || text[i] == u'/' || text[i] == u':' || text[i] < 0x20) return false;
  }
  return true;
}

FileResult openHolderBelow(const DualString& root, const DualString& relative,
                           std::unique_ptr<OpenFolder>* holder, DualString* name) {
  holder->reset();
  *name = DualString(u"");
  std::unique_ptr<OpenFolder> folder;
  if (FileResult opened = files().openFolder(root, &folder); !opened) return opened;
  // Each folder on the way is opened through the one above it, so that none of them can be
  // exchanged for a link to elsewhere between two steps.
  DualString part(u"");
  const int n = relative.length();
  // The extra pass at n acts as a closing separator: "a\b\c.txt" opens a, then b, and leaves
  // "c.txt" as the name. Doubled separators are skipped, and a trailing one leaves no name, which
  // fails below.
  for (int i = 0; i <= n; ++i) {
    const char16_t c = i < n ? relative.wide()[i] : u'\\';
    if (c != u'\\' && c != u'/') {
      part.appendChar(c);
      continue;
    }
    if (part.isEmpty()) continue;
    if (i == n) break;
    std::unique_ptr<OpenFolder> next;
    if (FileResult opened = folder->openFolder(part, &next); !opened) return opened;
    folder = std::move(next);
    part = DualString(u"");
  }
  if (part.isEmpty()) {
    return FileResult::failure("open folder", root + DualString(u"\\") + relative,
                               os_error::kInvalidName);
  }
  *holder = std::move(folder);
  *name = part;
  return {};
}

FileResult deleteBelow(const DualString& root, const DualString& path) {
  DualString prefix = root;
  // The closing backslash keeps a root "C:\Pack" from matching "C:\Packs\x".
  if (prefix.isEmpty() || prefix.wide()[prefix.length() - 1] != u'\\') prefix.appendChar(u'\\');
  const int n = prefix.length();
  // A path no longer than the prefix is refused, so the root itself is not deleted.
  if (path.length() <= n || path.left(n).toUpperAscii() != prefix.toUpperAscii()) {
    return FileResult::failure("delete", path, os_error::kInvalidName);
  }
  std::unique_ptr<OpenFolder> holder;
  DualString name;
  if (FileResult opened = openHolderBelow(root, path.mid(n), &holder, &name); !opened) {
    return opened;
  }
  return holder->deleteEntry(name);
}

}  // namespace platform
