#!/usr/bin/env python3
"""Writes files of the shapes a hostile sender may use for a DfuSe update
file, sparse, so that each takes a few KiB on disk whatever its size:

  hostile_dfuse_files.py empty-elements FILE SIZE
      a DfuSe file of about SIZE bytes whose one target is filled with empty
      elements (address 0, size 0: what a run of zeros reads as), with a
      matching CRC; 256 MiB hold some 33 million of them
  hostile_dfuse_files.py empty-elements-and-a-byte FILE SIZE
      the same, but the last element holds one byte at 0x90000000: a file
      that holds data, if very little
  hostile_dfuse_files.py one-byte-elements FILE SIZE
      a valid DfuSe file of about SIZE bytes whose one target holds nothing
      but elements of one byte each, one after the other from 0x90000000;
      64 MiB hold some 7.4 million of them (not sparse: every byte is data)
  hostile_dfuse_files.py zeros FILE SIZE
      SIZE bytes of zeros, no DfuSe file at all

SIZE may end in K, M or G (KiB, MiB, GiB)."""
import array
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


def head_of(element_bytes, count):
    """The DfuSe prefix and the prefix of the one target, for alternate 1."""
    return (b"DfuSe" + bytes([1]) + struct.pack("<I", PREFIX_SIZE + TARGET_PREFIX_SIZE + element_bytes)
            + bytes([1]) + b"Target" + bytes([1]) + struct.pack("<I", 0) + bytes(255)
            + struct.pack("<II", element_bytes, count))


SUFFIX = struct.pack("<HHHH", 0x2200, 0xDF11, 0x0483, 0x011A) + b"UFD" + bytes([SUFFIX_SIZE])


def write_empty_elements(path, size, last_holds_a_byte=False):
    """One target of empty elements filling SIZE, less its headers and the
    suffix, the last one holding a byte when asked; returns how many
    elements it holds."""
    tail = struct.pack("<II", 0x90000000, 1) + b"\x5a" if last_holds_a_byte else b""
    element_bytes = (size - PREFIX_SIZE - TARGET_PREFIX_SIZE - SUFFIX_SIZE - len(tail)) // 8 * 8
    count = element_bytes // 8 + (1 if tail else 0)
    head = head_of(element_bytes + len(tail), count)
    crc = dfu_crc(0xFFFFFFFF, head)
    zeros = bytes(CHUNK)
    left = element_bytes
    while left:
        step = min(left, CHUNK)
        crc = dfu_crc(crc, zeros[:step])
        left -= step
    crc = dfu_crc(crc, tail + SUFFIX)
    with open(path, "wb") as out:
        out.write(head)
        out.truncate(len(head) + element_bytes)
        out.seek(0, 2)
        out.write(tail + SUFFIX + struct.pack("<I", crc))
    return count


def write_one_byte_elements(path, size):
    """One target of elements of one byte each at consecutive addresses,
    written a chunk at a time; returns how many elements it holds."""
    count = (size - PREFIX_SIZE - TARGET_PREFIX_SIZE - SUFFIX_SIZE) // 9
    head = head_of(count * 9, count)
    crc = dfu_crc(0xFFFFFFFF, head)
    with open(path, "wb") as out:
        out.write(head)
        for first in range(0, count, CHUNK):
            number = min(CHUNK, count - first)
            addresses = array.array("I", range(0x90000000 + first, 0x90000000 + first + number))
            if sys.byteorder == "big":
                addresses.byteswap()
            address_bytes = addresses.tobytes()
            chunk = bytearray(9 * number)
            for byte in range(4):
                chunk[byte::9] = address_bytes[byte::4]
            chunk[4::9] = b"\x01" * number
            chunk[8::9] = bytes(value & 0xFF for value in range(first, first + number))
            crc = dfu_crc(crc, chunk)
            out.write(chunk)
        crc = dfu_crc(crc, SUFFIX)
        out.write(SUFFIX + struct.pack("<I", crc))
    return count


def write_zeros(path, size):
    with open(path, "wb") as out:
        out.truncate(size)


def main(argv):
    shapes = ("empty-elements", "empty-elements-and-a-byte", "one-byte-elements", "zeros")
    if len(argv) != 4 or argv[1] not in shapes:
        sys.stderr.write(__doc__)
        return 2
    shape, path, size = argv[1], argv[2], size_of(argv[3])
    if shape == "empty-elements":
        print(f"{path}: {write_empty_elements(path, size)} empty elements")
    elif shape == "empty-elements-and-a-byte":
        print(f"{path}: {write_empty_elements(path, size, True) - 1} empty elements and one of a byte")
    elif shape == "one-byte-elements":
        print(f"{path}: {write_one_byte_elements(path, size)} elements of one byte")
    else:
        write_zeros(path, size)
        print(f"{path}: {size} bytes of zeros")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
