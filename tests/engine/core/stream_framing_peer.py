#!/usr/bin/env python3
"""Independent peer for the stream framing tests: Python's zlib and bz2 modules.

A framed stream is a sequence of frames, each an 8-byte header (u32 little-endian compressed
size, u32 little-endian uncompressed size) followed by the compressed bytes of one block.

  stream_framing_peer.py decode ALG BLOCK IN OUT
      splits IN into frames, decompresses each with ALG ("zlib" or "bz2"), checks that every
      frame is whole, that its uncompressed size is 1..BLOCK and that the block decompresses to
      exactly that size, and writes the blocks joined to OUT
  stream_framing_peer.py encode ALG LEVEL BLOCK IN OUT
      cuts IN into blocks of BLOCK bytes (the last one shorter) and writes them framed to OUT
  stream_framing_peer.py batch JOBS
      runs each line of JOBS, the arguments of one decode or encode above separated by tabs, in
      turn in this one interpreter

Exits non-zero (with the reason) when a frame does not check out.
"""
import bz2
import pathlib
import struct
import sys
import zlib

DECODERS = {"zlib": zlib.decompress, "bz2": bz2.decompress}
ENCODERS = {"zlib": zlib.compress, "bz2": bz2.compress}


def decode(alg: str, block: int, data: bytes) -> bytes:
    out = bytearray()
    at = 0
    frame = 0
    while at < len(data):
        if len(data) - at < 8:
            raise SystemExit(f"frame {frame}: header cut at {at}")
        compressed, uncompressed = struct.unpack_from("<II", data, at)
        at += 8
        if not 1 <= uncompressed <= block:
            raise SystemExit(f"frame {frame}: uncompressed size {uncompressed}")
        if compressed > len(data) - at:
            raise SystemExit(f"frame {frame}: data cut, {compressed} bytes claimed")
        plain = DECODERS[alg](data[at:at + compressed])
        if len(plain) != uncompressed:
            raise SystemExit(f"frame {frame}: {len(plain)} bytes, header says {uncompressed}")
        out += plain
        at += compressed
        frame += 1
    return bytes(out)


def encode(alg: str, level: int, block: int, data: bytes) -> bytes:
    out = bytearray()
    for at in range(0, len(data), block):
        chunk = data[at:at + block]
        packed = ENCODERS[alg](chunk, level)
        out += struct.pack("<II", len(packed), len(chunk)) + packed
    return bytes(out)


def run(args: list) -> None:
    if len(args) == 5 and args[0] == "decode" and args[1] in DECODERS:
        data = pathlib.Path(args[3]).read_bytes()
        pathlib.Path(args[4]).write_bytes(decode(args[1], int(args[2]), data))
    elif len(args) == 6 and args[0] == "encode" and args[1] in ENCODERS:
        data = pathlib.Path(args[4]).read_bytes()
        pathlib.Path(args[5]).write_bytes(encode(args[1], int(args[2]), int(args[3]), data))
    else:
        raise SystemExit(__doc__)


def main() -> None:
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == "batch":
        for line in pathlib.Path(args[1]).read_text().splitlines():
            if not line:
                continue
            try:
                run(line.split("\t"))
            except SystemExit as stop:
                raise SystemExit(f"{line}: {stop.code}") from None
    else:
        run(args)


if __name__ == "__main__":
    main()
