#!/usr/bin/env python3
"""Checks that shipped 32-bit programs can start on Windows XP SP3.

The Windows loader refuses a program that imports a function its system lacks, before any of
the program runs; and one whose PE header asks for a newer system. So each program given must
import only functions of tools/xp_imports.txt (the functions known to exist on XP SP3, by DLL),
import none by ordinal, and ask for no system newer than 5.1 in its header. Functions newer
than XP are looked up at run time (GetProcAddress), never imported.

The installer and the uninstaller run with administrator rights from folders a user owns (the
download folder): a DLL imported by name is looked for beside the program before any of its
code runs, unless Windows keeps it as a known DLL. So each program imports by name only the
DLLs of KNOWN_DLLS; every other DLL is loaded from the system folder at run time
(platform/win32/dll_search.h).

usage: xp_imports.py [--list | --dlls-only] PROGRAM.exe...
  --list        print each program's imports (DLL and function, one a line) instead of checking
  --dlls-only   check only the DLL names (for the x86_64 build, which XP never runs)
Prints one line per program and what is wrong with it; exits 1 when any program fails.
"""

import os
import re
import subprocess
import sys

ALLOWED_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xp_imports.txt")
OBJDUMP = "i686-w64-mingw32-objdump"
OBJDUMP_64 = "x86_64-w64-mingw32-objdump"
XP = (5, 1)

# The DLLs a program may import by name, each loaded from the system folder whatever lies
# beside the program on every system the kit supports (Windows XP SP3 and later).
KNOWN_DLLS = {
    # In the KnownDLLs list of Windows XP and of every later version.
    "advapi32.dll": "known DLL",
    "comdlg32.dll": "known DLL",
    "gdi32.dll": "known DLL",
    "kernel32.dll": "known DLL",
    "ole32.dll": "known DLL",
    "oleaut32.dll": "known DLL",
    "rpcrt4.dll": "known DLL",
    "shell32.dll": "known DLL",
    "user32.dll": "known DLL",
    # The C run time the toolchain links against. A known DLL from Windows Vista on; on XP it
    # is not, and nothing a program does can change where the loader finds its own imports.
    "msvcrt.dll": "the C run time",
    # Version 6, bound side by side by the program's manifest: taken from the system's
    # side-by-side store, not from the search order.
    "comctl32.dll": "common controls 6 (manifest)",
}


def read_allowed(path):
    """{dll (lower case): set of function names} from the allow-list."""
    allowed = {}
    dll = None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            section = re.fullmatch(r"\[([^\]]+)\]", line)
            if section:
                dll = section.group(1).lower()
                allowed.setdefault(dll, set())
            elif dll is None:
                sys.exit(f"{path}:{number}: a function before the first [dll] line")
            else:
                allowed[dll].add(line)
    return allowed


def read_program(path, objdump=OBJDUMP):
    """The PE header's version fields and the imports, from objdump's private headers."""
    done = subprocess.run([objdump, "-p", path], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{path}: {objdump} cannot read it: {done.stderr.strip()}")
    text = done.stdout
    header = {}
    for name in ("MajorOSystemVersion", "MinorOSystemVersion", "MajorSubsystemVersion",
                 "MinorSubsystemVersion"):
        found = re.search(rf"^{name}\s+(\d+)$", text, re.MULTILINE)
        if not found:
            sys.exit(f"{path}: objdump shows no {name}")
        header[name] = int(found.group(1))
    imports = []  # (dll, function or None for an import by ordinal, ordinal text)
    dll = None
    in_imports = False
    for line in text.splitlines():
        if line.startswith("The Import Tables"):
            in_imports = True
            continue
        if in_imports and line and not line[0].isspace():
            in_imports = False  # the next table begins
        if not in_imports:
            continue
        named = re.match(r"\s+DLL Name: (\S+)", line)
        if named:
            dll = named.group(1)
            continue
        entry = re.match(r"\s+[0-9a-f]+\s+(\d+)\s+(\S+)?\s*$", line)
        if entry and dll:
            name = entry.group(2)
            imports.append((dll, None if name in (None, "<none>") else name, entry.group(1)))
    return header, imports


def dll_problems(imports):
    """The DLLs imported by name that Windows may look for beside the program."""
    return [f"{dll}: imported by name, but not a DLL Windows always loads from its own folder "
            f"(load it with loadSystemLibrary)"
            for dll in sorted({dll.lower() for dll, _, _ in imports}) if dll not in KNOWN_DLLS]


def xp_problems(header, imports, allowed):
    """What keeps Windows XP SP3 from starting the program."""
    problems = []
    for kind in ("OSystem", "Subsystem"):
        version = (header[f"Major{kind}Version"], header[f"Minor{kind}Version"])
        if version > XP:
            problems.append(f"header asks for {kind} version {version[0]}.{version[1]}, "
                            f"newer than XP's {XP[0]}.{XP[1]}")
    for dll, function, ordinal in imports:
        if function is None:
            problems.append(f"{dll} ordinal {ordinal}: imported by ordinal")
        elif function not in allowed.get(dll.lower(), ()):
            problems.append(f"{dll} {function}: not in the list of functions known to exist "
                            f"on Windows XP SP3 ({os.path.basename(ALLOWED_FILE)})")
    return problems


def check(path, allowed, dlls_only=False):
    header, imports = read_program(path, OBJDUMP_64 if dlls_only else OBJDUMP)
    problems = dll_problems(imports)
    if not dlls_only:
        problems += xp_problems(header, imports, allowed)
    name = os.path.basename(path)
    dlls = len({dll.lower() for dll, _, _ in imports})
    if problems:
        print(f"FAILED {name}: {len(problems)} problems")
        for problem in problems:
            print(f"  {problem}")
        return False
    print(f"ok     {name}: {len(imports)} imports from {dlls} DLLs, "
          f"system {header['MajorOSystemVersion']}.{header['MinorOSystemVersion']}, "
          f"subsystem {header['MajorSubsystemVersion']}.{header['MinorSubsystemVersion']}")
    return True


def main(argv):
    listing = "--list" in argv
    dlls_only = "--dlls-only" in argv
    programs = [a for a in argv if a not in ("--list", "--dlls-only")]
    if not programs:
        sys.exit(__doc__)
    if listing:
        for path in programs:
            for dll, function, ordinal in read_program(path)[1]:
                print(f"{os.path.basename(path)} {dll} {function or 'ordinal ' + ordinal}")
        return 0
    allowed = read_allowed(ALLOWED_FILE)
    results = [check(path, allowed, dlls_only) for path in programs]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
