#!/usr/bin/python3
"""Lists the entries of compound files with olefile, an independent reader, for comparison.

Output per file: a line "# PATH", then one line per entry "TYPE SIZE HASH /path/to/entry",
with TYPE one of Root, Storage, Stream and HASH the FNV-1a 64-bit hash of a stream's bytes in
hexadecimal (0 for others). A file olefile cannot open gets "! message".
"""
import sys

import olefile

TYPES = {olefile.STGTY_ROOT: "Root", olefile.STGTY_STORAGE: "Storage", olefile.STGTY_STREAM: "Stream"}


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def main(paths):
    for path in paths:
        print(f"# {path}")
        try:
            ole = olefile.OleFileIO(path)
        except Exception as exc:  # noqa: BLE001 - any failure is reported, not raised
            print(f"! {exc}")
            continue
        print(f"Root {ole.root.size} 0 /")
        for entry in ole.listdir(streams=True, storages=True):
            kind = TYPES[ole.get_type(entry)]
            size, digest = 0, 0
            if kind == "Stream":
                size = ole.get_size(entry)
                digest = fnv1a64(ole.openstream(entry).read())
            print(f"{kind} {size} {digest:x} /" + "/".join(entry))
        ole.close()


if __name__ == "__main__":
    main(sys.argv[1:])
