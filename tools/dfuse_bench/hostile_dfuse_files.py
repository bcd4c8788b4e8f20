#!/usr/bin/env python3
"""Writes files of the shapes a hostile sender may use for a DfuSe update
file, sparse, so that each takes a few KiB on disk whatever its size:

  hostile_dfuse_files.py empty-elements FILE SIZE
      a DfuSe file of about SIZE bytes whose one target is filled with empty
      elements (address 0, size 0: what a run of zeros reads as), with a
      matching CRC; 256 MiB hold some 33 million of them
  hostile_dfuse_files.py zeros FILE SIZE
      SIZE bytes of zeros, no DfuSe file at all

SIZE may end in K, M or G (KiB, MiB, GiB)."""
import struct
import sys
import zlib

PREFIX_SIZE = 11
TARGET_PREFIX_SIZE = 274
SUFFIX_SIZE = 16
CHUNK = 1 << 20


def size_of(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    if text[-1:].upper() in units:
        return int(text[:-1]) * units[text[-1:].upper()]
    return int(text)


def dfu_crc(crc, data):
    """The DFU CRC is CRC-32 without its final inversion; zlib's takes the
    register inverted, so the inversions cancel step by step."""
    return zlib.crc32(data, crc ^ 0xFFFFFFFF) ^ 0xFFFFFFFF


def write_empty_elements(path, size):
    """One target of empty elements filling SIZE, less its headers and the
    suffix; returns how many elements it holds."""
    element_bytes = (size - PREFIX_SIZE - TARGET_PREFIX_SIZE - SUFFIX_SIZE) // 8 * 8
    count = element_bytes // 8
    head = (b"DfuSe" + bytes([1]) + struct.pack("<I", PREFIX_SIZE + TARGET_PREFIX_SIZE + element_bytes)
            + bytes([1]) + b"Target" + bytes([1]) + struct.pack("<I", 0) + bytes(255)
            + struct.pack("<II", element_bytes, count))
    suffix = struct.pack("<HHHH", 0x2200, 0xDF11, 0x0483, 0x011A) + b"UFD" + bytes([SUFFIX_SIZE])
    crc = dfu_crc(0xFFFFFFFF, head)
    zeros = bytes(CHUNK)
    left = element_bytes
    while left:
        step = min(left, CHUNK)
        crc = dfu_crc(crc, zeros[:step])
        left -= step
    crc = dfu_crc(crc, suffix)
    with open(path, "wb") as out:
        out.write(head)
        out.truncate(len(head) + element_bytes)
        out.seek(0, 2)
        out.write(suffix + struct.pack("<I", crc))
    return count


def write_zeros(path, size):
    with open(path, "wb") as out:
        out.truncate(size)


def main(argv):
    if len(argv) != 4 or argv[1] not in ("empty-elements", "zeros"):
        sys.stderr.write(__doc__)
        return 2
    shape, path, size = argv[1], argv[2], size_of(argv[3])
    if shape == "empty-elements":
        print(f"{path}: {write_empty_elements(path, size)} empty elements")
    else:
        write_zeros(path, size)
        print(f"{path}: {size} bytes of zeros")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
