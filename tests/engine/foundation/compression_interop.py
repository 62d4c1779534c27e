#!/usr/bin/env python3
"""Independent peer for the compression interoperability tests: Python's zlib and bz2 modules.

  compression_interop.py encode DIR   compresses DIR/input with zlib at levels 0-9 and bz2 at
                                      levels 1-9 into DIR/py-zlib-<level> and DIR/py-bz2-<level>
  compression_interop.py decode DIR   decompresses every DIR/<name>.zlib and DIR/<name>.bz2 into
                                      DIR/<name>.zlib.out / DIR/<name>.bz2.out

Exits non-zero (with the reason on stderr) when any stream does not decode.
"""
import bz2
import pathlib
import sys
import zlib


def encode(folder: pathlib.Path) -> None:
    data = (folder / "input").read_bytes()
    for level in range(0, 10):
        (folder / f"py-zlib-{level}").write_bytes(zlib.compress(data, level))
    for level in range(1, 10):
        (folder / f"py-bz2-{level}").write_bytes(bz2.compress(data, level))


def decode(folder: pathlib.Path) -> None:
    decoders = {".zlib": zlib.decompress, ".bz2": bz2.decompress}
    count = 0
    for path in sorted(folder.iterdir()):
        decoder = decoders.get(path.suffix)
        if decoder is None:
            continue
        path.with_name(path.name + ".out").write_bytes(decoder(path.read_bytes()))
        count += 1
    if count == 0:
        raise SystemExit(f"no .zlib or .bz2 files in {folder}")


def main() -> None:
    if len(sys.argv) != 3 or sys.argv[1] not in ("encode", "decode"):
        raise SystemExit(__doc__)
    folder = pathlib.Path(sys.argv[2])
    encode(folder) if sys.argv[1] == "encode" else decode(folder)


if __name__ == "__main__":
    main()
