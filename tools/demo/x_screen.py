"""Screenshots of an X display without extra packages: the root window is
read with xwd, decoded here and written as PNG; pixels can be read back."""
import struct
import subprocess
import time
import zlib


class Screenshot:
    def __init__(self, width, height, rows):
        self.width = width
        self.height = height
        self.rows = rows  # one bytes object of RGB triples per row

    def pixel(self, x, y):
        offset = 3 * x
        return tuple(self.rows[y][offset:offset + 3])

    def crop(self, left, top, width, height):
        return Screenshot(width, height,
                          [row[3 * left:3 * (left + width)] for row in self.rows[top:top + height]])

    def save_png(self, path):
        raw = b"".join(b"\x00" + row for row in self.rows)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as png:
            png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                      chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def read_png(path):
    """An 8-bit RGB or RGBA PNG file, not interlaced, as a Screenshot (alpha dropped)."""
    with open(path, "rb") as png:
        data = png.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    position, compressed, header = 8, b"", None
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        position += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: unsupported PNG format")
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(compressed)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                estimate = left + up - corner
                distances = (abs(estimate - left), abs(estimate - up), abs(estimate - corner))
                line[i] = (line[i] + (left, up, corner)[distances.index(min(distances))]) & 0xFF
        previous = line
        rgb = bytearray(3 * width)
        for channel in range(3):
            rgb[channel::3] = line[channel::step]
        rows.append(bytes(rgb))
    return Screenshot(width, height, rows)


def capture(display):
    """The whole screen of DISPLAY (":99") as a Screenshot."""
    # A window that goes away while the screen is read fails the read with
    # BadDrawable; the next read sees the screen without it.
    for attempt in range(3):
        taken = subprocess.run(["xwd", "-root", "-silent", "-display", display], capture_output=True)
        if taken.returncode == 0:
            break
        time.sleep(0.1)
    else:
        raise RuntimeError(f"xwd on {display}: {taken.stderr.decode(errors='replace').strip()}")
    data = taken.stdout
    fields = struct.unpack(">25I", data[:100])
    header_size, pixmap_depth = fields[0], fields[3]
    width, height, byte_order = fields[4], fields[5], fields[7]
    bits_per_pixel, bytes_per_line, colours = fields[11], fields[12], fields[19]
    if bits_per_pixel not in (24, 32) or pixmap_depth not in (24, 32):
        raise RuntimeError(f"unsupported screen format: {bits_per_pixel} bits per pixel")
    step = bits_per_pixel // 8
    start = header_size + 12 * colours
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + step * width]
        rgb = bytearray(3 * width)
        if byte_order == 0:  # least significant byte first: B, G, R[, x]
            rgb[0::3] = line[2::step]
            rgb[1::3] = line[1::step]
            rgb[2::3] = line[0::step]
        else:  # most significant first: [x,] R, G, B
            rgb[0::3] = line[step - 3::step]
            rgb[1::3] = line[step - 2::step]
            rgb[2::3] = line[step - 1::step]
        rows.append(bytes(rgb))
    return Screenshot(width, height, rows)
