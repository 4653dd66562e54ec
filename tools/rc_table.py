#!/usr/bin/env python3
"""Generates a program's resource table (ui/resource_table.h) from its .rc file.

The .rc file is the one source of truth for which controls a dialog template has; the host
dialog binding and the layout tests read this table instead of a second list kept by hand.

Understands the subset of the resource language the kit's .rc files use: #include of the
program's own headers for their #defines, DIALOG/DIALOGEX templates with STYLE, CAPTION and
FONT, the usual control statements and CONTROL, and ICON and PNG resources (whose pixel size is
read from the PNG header). Anything else is skipped.

usage: rc_table.py RC_FILE FUNCTION_NAME HEADER_OUT SOURCE_OUT [DEPFILE_OUT]
"""

import os
import re
import struct
import sys

# The few constants of <windows.h> that templates use as ids.
KNOWN_IDS = {"IDOK": 1, "IDCANCEL": 2, "IDABORT": 3, "IDRETRY": 4, "IDIGNORE": 5, "IDYES": 6,
             "IDNO": 7, "IDCLOSE": 8, "IDHELP": 9, "IDC_STATIC": -1}

TEXT_FIRST = {"PUSHBUTTON", "DEFPUSHBUTTON", "GROUPBOX", "AUTOCHECKBOX", "CHECKBOX", "LTEXT",
              "RTEXT", "CTEXT", "RADIOBUTTON", "AUTORADIOBUTTON", "STATE3", "AUTO3STATE", "ICON"}
ID_FIRST = {"EDITTEXT", "COMBOBOX", "LISTBOX", "SCROLLBAR"}
CONTROL_KEYWORDS = TEXT_FIRST | ID_FIRST | {"CONTROL"}
# The statements whose controls are tab stops unless their style says NOT WS_TABSTOP.
TAB_STOP_BY_DEFAULT = {"PUSHBUTTON", "DEFPUSHBUTTON", "AUTOCHECKBOX", "CHECKBOX", "RADIOBUTTON",
                       "AUTORADIOBUTTON", "STATE3", "AUTO3STATE", "EDITTEXT", "COMBOBOX",
                       "LISTBOX", "SCROLLBAR"}

KIND_OF_KEYWORD = {
    "PUSHBUTTON": "PushButton", "DEFPUSHBUTTON": "PushButton", "GROUPBOX": "GroupBox",
    "AUTOCHECKBOX": "CheckBox", "CHECKBOX": "CheckBox", "LTEXT": "Text", "RTEXT": "Text",
    "CTEXT": "Text", "ICON": "Text", "EDITTEXT": "Edit", "COMBOBOX": "ComboBox",
}

TOKEN = re.compile(r'\s*(?:(?P<str>"(?:[^"]|"")*")|(?P<word>[A-Za-z_][A-Za-z0-9_]*)'
                   r'|(?P<num>-?(?:0[xX][0-9a-fA-F]+|\d+)[lLuU]*)|(?P<punct>[,|(){}+-]))')


class RcError(Exception):
    pass


def tokenize(text):
    tokens = []
    pos = 0
    while pos < len(text):
        if text[pos].isspace():
            pos += 1
            continue
        m = TOKEN.match(text, pos)
        if not m or m.end() == pos:
            raise RcError("cannot read %r" % text[pos:pos + 20])
        kind = m.lastgroup
        value = m.group(kind)
        if kind == "str":
            value = unescape(value[1:-1].replace('""', '"'))
        tokens.append((kind, value))
        pos = m.end()
    return tokens


# The escapes of the resource compiler's strings that the kit's texts use.
ESCAPES = {"n": "\n", "t": "\t", "\\": "\\", '"': '"'}


def unescape(text):
    return re.sub(r'\\(.)', lambda m: ESCAPES.get(m.group(1), m.group(0)), text)


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


class Reader:
    """Reads an .rc file with its #includes of local headers, collecting #defines."""

    def __init__(self):
        self.defines = {}
        self.files_read = []

    def read(self, path):
        self.files_read.append(os.path.abspath(path))
        with open(path, encoding="utf-8-sig") as f:
            text = strip_comments(f.read())
        lines = []
        for line in text.split("\n"):
            stripped = line.strip()
            if stripped.startswith("#"):
                m = re.match(r'#\s*include\s+"([^"]+)"', stripped)
                if m:
                    local = os.path.join(os.path.dirname(path), m.group(1))
                    if os.path.exists(local):
                        self.read_header(local)
                    continue
                m = re.match(r"#\s*define\s+([A-Za-z_][A-Za-z0-9_]*)\s+(.+)$", stripped)
                if m:
                    self.defines[m.group(1)] = m.group(2).strip()
                continue
            lines.append(line)
        return lines

    def read_header(self, path):
        self.read(path)

    def value(self, expression):
        expression = expression.strip()
        seen = set()
        while expression in self.defines and expression not in seen:
            seen.add(expression)
            expression = self.defines[expression].strip()
        if expression in KNOWN_IDS:
            return KNOWN_IDS[expression]
        expression = expression.strip("()").rstrip("lLuU")
        try:
            return int(expression, 0)
        except ValueError:
            raise RcError("unknown id %r" % expression)


def split_args(tokens):
    """Splits a statement's tokens at top-level commas into argument token lists."""
    args, current, depth = [], [], 0
    for token in tokens:
        if token == ("punct", ","):
            if depth == 0:
                args.append(current)
                current = []
                continue
        elif token == ("punct", "("):
            depth += 1
        elif token == ("punct", ")"):
            depth -= 1
        current.append(token)
    args.append(current)
    return args


def words(arg):
    return [value for kind, value in arg if kind == "word"]


def has_style(arg, name):
    """True when the style expression sets the flag (and does not say NOT before it)."""
    ws = words(arg)
    for i, w in enumerate(ws):
        if w == name and (i == 0 or ws[i - 1] != "NOT"):
            return True
    return False


def text_of(arg):
    for kind, value in arg:
        if kind == "str":
            return value
    return ""


def expression(arg):
    return " ".join(value for _, value in arg)


def parse_control(keyword, tokens, reader):
    args = split_args(tokens)
    style = []
    if keyword == "CONTROL":
        text, id_arg, class_arg, style = args[0], args[1], args[2], args[3]
        geometry = args[4:8]
        class_name = (text_of(class_arg) or expression(class_arg)).lower()
        if "progress" in class_name:
            kind = "ProgressBar"
        elif "combobox" in class_name:
            kind = "ComboBox"
        elif "edit" in class_name:
            kind = "Edit"
        elif "static" in class_name:
            kind = "Text"
        elif "button" in class_name:
            if has_style(style, "BS_GROUPBOX"):
                kind = "GroupBox"
            elif has_style(style, "BS_AUTOCHECKBOX") or has_style(style, "BS_CHECKBOX"):
                kind = "CheckBox"
            else:
                kind = "PushButton"
        else:
            kind = "Other"
        text = text_of(text)
    elif keyword in TEXT_FIRST:
        text = text_of(args[0])
        id_arg = args[1]
        geometry = args[2:6]
        style = args[6] if len(args) > 6 else []
        kind = KIND_OF_KEYWORD.get(keyword, "Other")
    else:
        text = ""
        id_arg = args[0]
        geometry = args[1:5]
        style = args[5] if len(args) > 5 else []
        kind = KIND_OF_KEYWORD.get(keyword, "Other")
    if len(geometry) != 4:
        raise RcError("%s: expected x, y, width, height" % keyword)
    x, y, w, h = (reader.value(expression(g)) for g in geometry)
    return {
        "id": reader.value(expression(id_arg)),
        "kind": kind,
        "text": text,
        "rect": (x, y, w, h),
        "default": keyword == "DEFPUSHBUTTON" or has_style(style, "BS_DEFPUSHBUTTON"),
        "autoCheck": keyword == "AUTOCHECKBOX" or has_style(style, "BS_AUTOCHECKBOX"),
        "bitmap": has_style(style, "BS_BITMAP"),
        "sorted": has_style(style, "CBS_SORT"),
        "disabled": has_style(style, "WS_DISABLED"),
        "tabStop": has_style(style, "WS_TABSTOP") or (
            keyword in TAB_STOP_BY_DEFAULT and "WS_TABSTOP" not in words(style)),
    }


def parse_rc(path):
    reader = Reader()
    lines = reader.read(path)
    rc_dir = os.path.dirname(os.path.abspath(path))
    dialogs, pngs, icons = [], [], []
    i = 0
    while i < len(lines):
        tokens = tokenize(lines[i])
        i += 1
        if len(tokens) < 2:
            continue
        resource_type = tokens[1][1] if tokens[1][0] == "word" else None
        if resource_type in ("ICON", "PNG") and len(tokens) >= 3 and tokens[2][0] == "str":
            resource_id = reader.value(tokens[0][1])
            file_path = os.path.join(rc_dir, tokens[2][1])
            reader.files_read.append(os.path.abspath(file_path))
            if resource_type == "ICON":
                icons.append(resource_id)
            else:
                pngs.append((resource_id,) + png_size(file_path))
            continue
        if resource_type not in ("DIALOG", "DIALOGEX"):
            continue
        dialog = {"id": reader.value(tokens[0][1]), "caption": "", "font": ("", 0),
                  "size": tuple(reader.value(expression(a)) for a in split_args(tokens[2:])[2:4]),
                  "controls": []}
        # Header lines up to BEGIN, then control statements up to END.
        while i < len(lines) and not re.match(r"\s*(BEGIN|\{)\s*$", lines[i]):
            header = tokenize(lines[i])
            i += 1
            if header and header[0] == ("word", "CAPTION"):
                dialog["caption"] = text_of(header[1:])
            elif header and header[0] == ("word", "FONT"):
                font_args = split_args(header[1:])
                dialog["font"] = (text_of(font_args[1]), reader.value(expression(font_args[0])))
        i += 1
        body = []
        while i < len(lines) and not re.match(r"\s*(END|\})\s*$", lines[i]):
            body.extend(tokenize(lines[i]))
            i += 1
        i += 1
        statement = None
        for token in body:
            if token[0] == "word" and token[1] in CONTROL_KEYWORDS and (
                    statement is None or statement[1] and statement[1][-1] != ("punct", ",")
                    and statement[1][-1] != ("punct", "|")):
                if statement:
                    dialog["controls"].append(parse_control(statement[0], statement[1], reader))
                statement = (token[1], [])
            elif statement is not None:
                statement[1].append(token)
        if statement:
            dialog["controls"].append(parse_control(statement[0], statement[1], reader))
        dialogs.append(dialog)
    return dialogs, pngs, icons, reader.files_read


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise RcError("%s is not a PNG file" % path)
    return struct.unpack(">II", head[16:24])


def c_string(text):
    out = []
    for byte in text.encode("utf-8"):
        if byte in (0x22, 0x5C):
            out.append("\\" + chr(byte))
        elif 0x20 <= byte < 0x7F:
            out.append(chr(byte))
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def bool_text(value):
    return "true" if value else "false"


def generate(rc_path, function_name, header_path, source_path):
    dialogs, pngs, icons, files = parse_rc(rc_path)
    header_name = os.path.basename(header_path)
    rc_name = os.path.basename(rc_path)
    header = [
        "// Generated by tools/rc_table.py from %s; do not edit." % rc_name,
        "#pragma once",
        "",
        '#include "ui/resource_table.h"',
        "",
        "// The dialog templates, icons and pictures of %s." % rc_name,
        "const ui::ResourceTable& %s();" % function_name,
        "",
    ]
    source = [
        "// Generated by tools/rc_table.py from %s; do not edit." % rc_name,
        '#include "%s"' % header_name,
        "",
        "namespace {",
        "",
    ]
    for dialog in dialogs:
        source.append("const ui::ControlTemplate kControls%d[] = {" % dialog["id"])
        for c in dialog["controls"]:
            x, y, w, h = c["rect"]
            source.append(
                "    {%d, ui::ControlKind::%s, %s, %d, %d, %d, %d, %s, %s, %s, %s, %s, %s}," % (
                    c["id"], c["kind"], c_string(c["text"]), x, y, w, h, bool_text(c["default"]),
                    bool_text(c["autoCheck"]), bool_text(c["bitmap"]), bool_text(c["sorted"]),
                    bool_text(c["disabled"]), bool_text(c["tabStop"])))
        if not dialog["controls"]:
            source.append("    {0, ui::ControlKind::Other, \"\", 0, 0, 0, 0, false, false, false,"
                          " false, false, false},")
        source.append("};")
        source.append("")
    source.append("const ui::DialogTemplate kDialogs[] = {")
    for dialog in dialogs:
        source.append("    {%d, %s, %s, %d, %d, %d, kControls%d, %d}," % (
            dialog["id"], c_string(dialog["caption"]), c_string(dialog["font"][0]),
            dialog["font"][1], dialog["size"][0], dialog["size"][1], dialog["id"],
            len(dialog["controls"])))
    if not dialogs:
        source.append("    {0, \"\", \"\", 0, 0, 0, nullptr, 0},")
    source.append("};")
    source.append("")
    source.append("const ui::PngResource kPngs[] = {")
    for png_id, width, height in pngs:
        source.append("    {%d, %d, %d}," % (png_id, width, height))
    if not pngs:
        source.append("    {0, 0, 0},")
    source.append("};")
    source.append("")
    source.append("const int kIcons[] = {%s};" % (", ".join(str(i) for i in icons) or "0"))
    source.append("")
    source.append("}  // namespace")
    source.append("")
    source.append("const ui::ResourceTable& %s() {" % function_name)
    source.append("  static const ui::ResourceTable table{kDialogs, %d, kPngs, %d, kIcons, %d};" % (
        len(dialogs), len(pngs), len(icons)))
    source.append("  return table;")
    source.append("}")
    source.append("")
    write_if_changed(header_path, "\n".join(header))
    write_if_changed(source_path, "\n".join(source))
    return files


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    if len(argv) not in (5, 6):
        print(__doc__, file=sys.stderr)
        return 2
    rc_path, function_name, header_path, source_path = argv[1:5]
    try:
        files = generate(rc_path, function_name, header_path, source_path)
    except (RcError, OSError) as error:
        print("%s: %s" % (rc_path, error), file=sys.stderr)
        return 1
    if len(argv) == 6:
        with open(argv[5], "w", encoding="utf-8") as f:
            f.write("%s: %s\n" % (source_path.replace(" ", "\\ "),
                                  " ".join(p.replace(" ", "\\ ") for p in files)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
