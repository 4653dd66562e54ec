/*
 * Turns the words of a command line into RunSwitches and refuses those that do not fit the program
 * or each other. Each word is split, checked and stored in one pass; rules that join several
 * switches wait until the loop ends, because the words may come in any order. While a word is
 * being parsed, problem already names it, so a return from inside the loop reports it; only full
 * success empties it.
 */
#include "core/run_switches.h"

namespace {

// The switch name of a word ("/dir=x" gives "/dir"), lower case, and its value after "=".
void splitSwitch(const DualString& word, DualString* name, DualString* value, bool* hasValue) {
  // The first equals sign splits the word: "/LOG=a=b" gives "/log" and "a=b".
  const int equals = word.find(u"=");
  *hasValue = equals >= 0;
  *name = (equals >= 0 ? word.left(equals) : word).toLowerAscii();
  *value = equals >= 0 ? word.mid(equals + 1) : DualString(u"");
}

// Spaces round an id are dropped and an empty id fails: "A, b" gives "a" and "b", but "a,,b" and
// "a," are refused.
bool parseTitles(const DualString& value, RunSwitches* out) {
  if (value.toLowerAscii() == DualString(u"all")) return true;
  int start = 0;
  for (;;) {
    const int comma = value.mid(start).find(u",");
    const DualString id = comma < 0 ? value.mid(start) : value.mid(start, comma);
    if (id.trimmed().isEmpty()) return false;
    out->titles.push_back(id.trimmed().toLowerAscii());
    if (comma < 0) break;
    start += comma + 1;
  }
  out->allTitles = false;
  return true;
}

}  // namespace

bool parseRunSwitches(const PtrList<DualString>& words, int first, SwitchSet set, RunSwitches* out,
                      DualString* problem) {
  *out = RunSwitches();
  bool seenDir = false, seenTitles = false, seenLog = false;
  for (int i = first; i < words.count(); ++i) {
    const DualString& word = *words.at(i);
    *problem = word;
    DualString name, value;
    bool hasValue = false;
    splitSwitch(word, &name, &value, &hasValue);
    bool* seen = nullptr;
    if (name == DualString(u"/silent") || name == DualString(u"/peruser") ||
        name == DualString(u"/verify") || name == DualString(u"/repair")) {
      const bool perUser = name == DualString(u"/peruser");
      const bool verify = name == DualString(u"/verify");
      const bool repair = name == DualString(u"/repair");
      if (hasValue || (perUser && set != SwitchSet::kUninstaller) ||
          ((verify || repair) && set != SwitchSet::kInstaller)) {
        return false;
      }
      bool& flag = perUser   ? out->perUser
                   : verify ? out->verify
                   : repair ? out->repair
                            : out->silent;
      // These flags record their own use; the switches with a value need seenDir, seenTitles and
      // seenLog to catch a repeat.
      if (flag) return false;
      flag = true;
      continue;
    }
    if (name == DualString(u"/dir") && set == SwitchSet::kInstaller) {
      seen = &seenDir;
      out->dir = value;
    } else if (name == DualString(u"/titles")) {
      seen = &seenTitles;
      // An empty list is left to the common test below, which refuses it.
      if (hasValue && !value.isEmpty() && !parseTitles(value, out)) return false;
    } else if (name == DualString(u"/log")) {
      seen = &seenLog;
      out->logPath = value;
    } else {
      return false;
    }
    if (*seen || !hasValue || value.trimmed().isEmpty()) return false;
    *seen = true;
  }
  // Choosing titles, a folder or per-user data means nothing to the window, which asks for them.
  // The check works without one, on titles, in the folders they were installed in.
  // So does the repair, in the folders the titles were installed in.
  if ((out->verify || out->repair) && seenDir) {
    *problem = DualString(u"/dir");
    return false;
  }
  if (out->verify && out->repair) {
    *problem = DualString(u"/verify");
    return false;
  }
  // This needs the whole line, as /dir may come before /silent.
  if (!out->silent && !out->verify && !out->repair && (seenDir || seenTitles || out->perUser)) {
    *problem = DualString(u"/silent");
    return false;
  }
  *problem = DualString(u"");
  return true;
}

bool anyWordIsSilent(const PtrList<DualString>& words) {
  for (const DualString* word : words) {
    const DualString lower = word->toLowerAscii();
    // /repair is not counted, as it opens a window unless /silent comes with it.
    if (lower == DualString(u"/silent") || lower == DualString(u"/verify")) return true;
  }
  return false;
}
