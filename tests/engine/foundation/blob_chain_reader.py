#!/usr/bin/env python3
"""Independent reader of compressed BLOB chains, for the BLOB stream tests.

  blob_chain_reader.py DIR

For every DIR/<name>.desc (a 32-byte BLOB descriptor) the chain in DIR/<name>.raw is walked from
the descriptor's start position and every block is checked: block length = 20 + compressed size,
the data within the raw bytes, the data decoding (Python's zlib or bz2) to the header's
uncompressed size, that size being the block size for every block but the last, and the
checksum. The BLOB's bytes go to DIR/<name>.out. Exits non-zero, naming the file and the block,
at the first fault.

The checksum is the reflected CRC-32 (polynomial 0xEDB88320) started at 0 with nothing inverted
before or after. zlib.crc32 inverts on the way in and out, so it is called with the start value
inverted and its result inverted back.

Stored forms (little-endian):
  descriptor: u32 block size (0 = by level), i64 block count, i64 uncompressed size,
              i64 start position, u8 algorithm (0 none, 1 zlib, 2 bzip2, 3 PPM), u8 level, 2 unused
  block header: u32 compressed size, u32 uncompressed size, u32 checksum, i64 block length
"""
import bz2
import pathlib
import struct
import sys
import zlib

DESCRIPTOR = struct.Struct("<IqqqBB2x")
HEADER = struct.Struct("<IIIq")
DECODERS = {1: zlib.decompress, 2: bz2.decompress}


def crc(data: bytes) -> int:
    return zlib.crc32(data, 0xFFFFFFFF) ^ 0xFFFFFFFF


def block_size_by_level(level: int) -> int:
    if level == 0:
        return 102400
    if level <= 3:
        return 524288
    if level <= 6:
        return 1048576
    return 1572864


class ChainError(Exception):
    pass


def read_chain(descriptor: bytes, raw: bytes) -> bytes:
    if len(descriptor) != DESCRIPTOR.size:
        raise ChainError(f"descriptor of {len(descriptor)} bytes")
    block_size, count, size, start, algorithm, level = DESCRIPTOR.unpack(descriptor)
    if block_size == 0:
        block_size = block_size_by_level(level)
    decoder = DECODERS.get(algorithm)
    if decoder is None:
        raise ChainError(f"algorithm {algorithm} cannot be read here")
    out = bytearray()
    at = start
    for index in range(count):
        if at + HEADER.size > len(raw):
            raise ChainError(f"block {index}: header at {at} passes the end ({len(raw)})")
        compressed, uncompressed, checksum, length = HEADER.unpack_from(raw, at)
        if length != HEADER.size + compressed:
            raise ChainError(f"block {index}: length {length} for {compressed} compressed bytes")
        data = raw[at + HEADER.size:at + length]
        if len(data) != compressed:
            raise ChainError(f"block {index}: data passes the end")
        plain = decoder(data)
        if len(plain) != uncompressed:
            raise ChainError(f"block {index}: {len(plain)} bytes, header says {uncompressed}")
        last = index == count - 1
        if (not last and uncompressed != block_size) or (last and not 0 < uncompressed <= block_size):
            raise ChainError(f"block {index}: {uncompressed} bytes in blocks of {block_size}")
        if crc(plain) != checksum:
            raise ChainError(f"block {index}: checksum {crc(plain):#010x}, header says {checksum:#010x}")
        out += plain
        at += length
    if len(out) != size:
        raise ChainError(f"{len(out)} bytes in the chain, descriptor says {size}")
    return bytes(out)


def main() -> None:
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    if crc(b"abc") != 0xCA6598D0:
        raise SystemExit("checksum convention broken")
    folder = pathlib.Path(sys.argv[1])
    descriptors = sorted(folder.glob("*.desc"))
    if not descriptors:
        raise SystemExit(f"no .desc files in {folder}")
    for path in descriptors:
        try:
            data = read_chain(path.read_bytes(), path.with_suffix(".raw").read_bytes())
        except (ChainError, zlib.error, OSError, ValueError) as error:
            raise SystemExit(f"{path.name}: {error}")
        path.with_suffix(".out").write_bytes(data)


if __name__ == "__main__":
    main()
