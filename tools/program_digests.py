#!/usr/bin/env python3
"""Writes into placer.exe and remover.exe the digests each carries of all three programs
(core/program_proof.h).

After the programs are linked, the table of placer.exe and of remover.exe (the marker below,
then the SHA-256 of placer.exe, remover.exe and setup.exe) gets the digests of all three. A
digest leaves out what signing changes (the PE checksum, the certificate-table entry, the
certificate data and the zero bytes before it) and the table's digests where the file has a
table (setup.exe has none), by the same rule as core/program_proof.cpp; so writing the tables,
or signing the programs later, changes no digest. A file is written only when its table
changes.

usage: program_digests.py PLACER.exe REMOVER.exe SETUP.exe
"""

import hashlib
import struct
import sys

MARKER = b"pack-digests-v1\n"
DIGEST_BYTES = 32


PROGRAMS = 3


def table_at(data, path, needed=True):
    """Where the table's digests begin (None where the file has none and needs none); a
    marker must be there at most once."""
    first = data.find(MARKER)
    if first >= 0 and data.find(MARKER, first + 1) >= 0:
        sys.exit(f"{path}: the digest table's marker is there more than once")
    if first < 0:
        if needed:
            sys.exit(f"{path}: the digest table's marker is not there")
        return None
    return first + len(MARKER)


def digest_of(data, path):
    end = len(data)
    gaps = []
    if data[:2] == b"MZ" and len(data) >= 0x40:
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] == b"PE\0\0":
            optional = pe + 24
            magic = struct.unpack_from("<H", data, optional)[0]
            certificate_entry = optional + (112 if magic == 0x20B else 96) + 4 * 8
            if certificate_entry + 8 <= len(data):
                gaps.append((optional + 64, optional + 68))
                gaps.append((certificate_entry, certificate_entry + 8))
                offset, length = struct.unpack_from("<II", data, certificate_entry)
                if length != 0 and offset < end:
                    end = offset
    while end > 0 and data[end - 1] == 0:
        end -= 1
    digests = table_at(data, path, needed=False)
    if digests is not None:
        gaps.append((digests, min(len(data), digests + PROGRAMS * DIGEST_BYTES)))
    sha = hashlib.sha256()
    at = 0
    for begin, stop in sorted(gaps):
        if min(begin, end) > at:
            sha.update(data[at:min(begin, end)])
        at = max(at, stop)
    if end > at:
        sha.update(data[at:end])
    return sha.digest()


def main(argv):
    if len(argv) != PROGRAMS:
        sys.exit(__doc__)
    files = [bytearray(open(path, "rb").read()) for path in argv]
    table = b"".join(digest_of(data, path) for data, path in zip(files, argv))
    # The installer and the uninstaller carry the table; the launcher proves nothing.
    for data, path in zip(files[:2], argv[:2]):
        at = table_at(data, path)
        if data[at:at + len(table)] != table:
            data[at:at + len(table)] = table
            with open(path, "r+b") as f:
                f.seek(at)
                f.write(table)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
