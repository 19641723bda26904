"""pngread.py — reads an 8-bit-or-less PNG (grey, palette, RGB, RGBA) into rows of RGB triples,
with nothing but the standard library, so the release checks need no imaging package."""
import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}  # colour type -> samples per pixel


def _unfilter(raw, height, stride, bpp):
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up, corner = prev[i], prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
            elif kind != 0:
                raise ValueError(f"unknown PNG filter {kind}")
        rows.append(line)
        prev = line
    return rows


def read_png(path):
    """Returns (width, height, rows), each row a list of (r, g, b)."""
    data = open(path, "rb").read()
    if data[:8] != SIGNATURE:
        raise ValueError(f"{path}: no PNG signature")
    at, idat, palette = 8, b"", []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]:
            raise ValueError(f"{path}: bad CRC in {kind!r}")
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        at += 12 + length
    if interlace or depth > 8:
        raise ValueError(f"{path}: interlaced or 16-bit PNG not read here")
    bits = depth * CHANNELS[colour]
    stride, bpp = (width * bits + 7) // 8, max(1, bits // 8)
    rows = []
    for line in _unfilter(zlib.decompress(idat), height, stride, bpp):
        if depth < 8:
            mask, per = (1 << depth) - 1, 8 // depth
            samples = [(line[x // per] >> (8 - depth * (x % per + 1))) & mask for x in range(width)]
        else:
            samples = list(line)
        n = CHANNELS[colour]
        if colour == 3:
            rows.append([palette[s] for s in samples[:width]])
        elif colour in (0, 4):
            rows.append([(samples[x * n],) * 3 for x in range(width)])
        else:
            rows.append([tuple(samples[x * n:x * n + 3]) for x in range(width)])
    return width, height, rows
