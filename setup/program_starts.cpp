/*
 * Splits paths at their last backslash to find the launcher's folder and the working folder of a
 * start, and hands each start to the shell.
 */
#include "setup/program_starts.h"

#include "platform/services.h"

DualString modulePath() { return platform::process().modulePath(); }

DualString directoryPart(const DualString& path) {
  const int last = path.findLast(u"\\");
  return last < 0 ? DualString(u"\\") : path.left(last + 1);
}

DualString moduleDirectory() { return directoryPart(modulePath()); }

bool shellOpen(const DualString& path, const DualString& parameters) {
  DualString directory = path;
  // Only the working folder is converted; the shell gets the path as given.
  directory.slashesToBackslashes();
  const int last = directory.findLast(u"\\");
  // Without a backslash, or with only a leading one, the whole text stays.
  if (last > 0) directory = directory.left(last);
  return platform::shell().open(path, parameters, directory);
}

bool openFile(const DualString& path) { return shellOpen(path, DualString(u"")); }

bool openWebSite(const DualString& address) {
  return platform::shell().open(address, DualString(u""), DualString(u""));
}

DualString asOneWord(const DualString& path) {
  if (path.find(u" ") < 0 && path.find(u"\t") < 0) return path;
  return DualString(u"\"") + path + DualString(u"\"");
}
