#!/usr/bin/env python3
"""Prints a .reg file for regedit that makes this edition's titles installed by the pack, as
the installer leaves them: each title's own settings with its installation folder below FOLDER,
and the pack's list of installed titles (in the 32-bit view the shipped programs use). With
--remove it prints the file that takes all of it away again.

The titles come from core/title_catalogue.cpp: the records the edition lists.

usage: titles_reg.py [--remove] [--count N] FOLDER     (FOLDER as a Windows path)
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIST_KEY = r"HKEY_LOCAL_MACHINE\Software\Wow6432Node\Hoshikage\hkset"


def edition_titles():
    """(recordId, keyName) of the titles the catalogue lists, in list order."""
    with open(os.path.join(ROOT, "core", "title_catalogue.cpp"), encoding="utf-8") as f:
        text = f.read()
    records = {}
    for m in re.finditer(r'^RaptoApp (\w+)\{(\d+),[^"]*"[^"]*",\s*"[^"]*",\s*"([a-z0-9_]+)",\s*'
                         r'"([A-Za-z0-9]+)"', text, re.M):
        records[int(m.group(2))] = (m.group(3), m.group(4))
    listed = re.search(r"titleCatalogue\(\) \{(.*?)\n\}", text, re.S).group(1)
    ids = [int(i) for i in re.findall(r"&rapto(\d+)", listed)]
    return [records[i] for i in ids]


def reg_string(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def main(argv):
    remove = "--remove" in argv
    args = [a for a in argv[1:] if a != "--remove"]
    count = None
    if "--count" in args:
        i = args.index("--count")
        count = int(args[i + 1])
        del args[i:i + 2]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    folder = args[0].rstrip("\\")
    titles = edition_titles()[:count]
    lines = ["Windows Registry Editor Version 5.00", ""]
    for record_id, key_name in titles:
        key = r"HKEY_CURRENT_USER\Software\Rapto" + "\\" + key_name
        if remove:
            lines += ["[-%s]" % key, ""]
        else:
            lines += ["[%s]" % key,
                      '"INSTALL_PATH"=%s' % reg_string(folder + "\\" + record_id + "\\"), ""]
    if remove:
        lines += ["[-%s]" % LIST_KEY, ""]
    else:
        lines += ["[%s]" % LIST_KEY,
                  '"installed_package_list"=%s' % reg_string(",".join(r for r, _ in titles)), ""]
    sys.stdout.write("\r\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
