#!/usr/bin/env python3
"""Writes pictures crafted to cost their decoder far more than their size.

    python3 fuzz/hostile/make_hostile.py [--small] DIR [KIND...]

Every file is a valid start of its format, as the converter's probe and the image
libraries read it, but claims a picture (or a frame, a tile, a row, scans) far larger
than an honest file of its size. Each must be converted with its original only: the
decoder refuses it within its byte budget. Without KIND, every kind is written; the
file of a kind is named KIND plus its format's extension (see KINDS below).

--small writes each kind no larger than 64 KiB (the same claims, the data cut short
where it would be longer), as seeds for the decode fuzzer.

Python's standard library only: each format is written here byte by byte, except
the AV1 picture inside the AVIF, which avifenc (package libavif-bin) encodes.
"""

import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

# ---------------------------------------------------------------------------
# Bit writers


class MsbBits:
    """Bits packed from the most significant end of each byte (JPEG), with the 0x00
    JPEG stuffs after every 0xFF byte of entropy-coded data."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.count = 0

    def put(self, value, bits):
        for i in range(bits - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.count += 1
            if self.count == 8:
                self._byte(self.acc)
                self.acc = 0
                self.count = 0

    def _byte(self, b):
        self.out.append(b)
        if b == 0xFF:
            self.out.append(0)

    def zero_bytes(self, n):
        """n bytes of zero bits, fast; only on a byte boundary."""
        assert self.count == 0
        self.out += bytes(n)

    def finish(self):
        """Pads the last byte with one bits, as JPEG encoders do."""
        if self.count:
            self.put((1 << (8 - self.count)) - 1, 8 - self.count)
        return bytes(self.out)


class LsbBits:
    """Bits packed from the least significant end of each byte (GIF's LZW, WebP)."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.count = 0

    def put(self, value, bits):
        self.acc |= value << self.count
        self.count += bits
        while self.count >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.count -= 8

    def finish(self):
        if self.count:
            self.out.append(self.acc & 0xFF)
            self.acc = 0
            self.count = 0
        return bytes(self.out)


# ---------------------------------------------------------------------------
# PNG


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png_wide(small):
    """268,435,456 x 1 pixels of 16-bit RGBA: one row of 2 GiB, deflated to ~2 MB."""
    width = 1 << 28
    ihdr = struct.pack(">IIBBBBB", width, 1, 16, 6, 0, 0, 0)
    raw_length = 1 + width * 8  # the filter byte, then 8 bytes a pixel
    compressor = zlib.compressobj(9)
    parts = [compressor.compress(b"\0")]
    block = bytes(1 << 24)
    left = raw_length - 1
    while left > 0:
        n = min(left, len(block))
        parts.append(compressor.compress(block[:n] if n < len(block) else block))
        left -= n
        if small and sum(len(p) for p in parts) > 16384:
            break
    if small:
        parts.append(compressor.flush(zlib.Z_SYNC_FLUSH))
    else:
        parts.append(compressor.flush())
    data = b"".join(parts)
    out = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr)
    for i in range(0, len(data), 1 << 20):
        out += png_chunk(b"IDAT", data[i : i + (1 << 20)])
    if not small:
        out += png_chunk(b"IEND", b"")
    return out


# ---------------------------------------------------------------------------
# GIF


def lzw_zeros(pixels, min_code_size=2, max_bytes=None):
    """GIF LZW data for `pixels` pixels of colour 0: the run each code stands for grows
    by one until the table is full, then its longest code repeats. Follows giflib's
    reading of code widths (a code wider by one bit once the next free entry needs it;
    no new entries once the table is full, without a clear code)."""
    clear = 1 << min_code_size
    eoi = clear + 1
    bits = LsbBits()
    state = {"code": eoi + 1, "width": min_code_size + 1, "limit": 1 << (min_code_size + 1)}

    def put(code):
        bits.put(code, state["width"])
        if state["code"] < 4097:
            state["code"] += 1
            if state["code"] > state["limit"] and state["width"] < 12:
                state["limit"] <<= 1
                state["width"] += 1

    put(clear)
    state.update(code=eoi + 1, width=min_code_size + 1, limit=1 << (min_code_size + 1))
    longest = 4095 - (eoi + 1) + 2  # the run of the table's last entry
    run = 1
    left = pixels
    while left > 0:
        if max_bytes is not None and len(bits.out) >= max_bytes:
            return bits.finish()  # cut short: no end-of-information code
        n = min(run, left)
        put(0 if n == 1 else eoi + 1 + n - 2)
        left -= n
        run = min(run + 1, longest)
    put(eoi)
    return bits.finish()


def gif_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        piece = data[i : i + 255]
        out.append(len(piece))
        out += piece
    out.append(0)
    return bytes(out)


def gif_header(width, height):
    # A global colour table of two entries: black and white.
    return (
        b"GIF89a"
        + struct.pack("<HHBBB", width, height, 0x80, 0, 0)
        + b"\x00\x00\x00\xff\xff\xff"
    )


def gif_frame(left, top, width, height, lzw, delay=None):
    out = b""
    if delay is not None:
        out += b"\x21\xf9\x04" + struct.pack("<BHB", 1 << 2, delay, 0) + b"\x00"
    out += b"\x2c" + struct.pack("<HHHHB", left, top, width, height, 0)
    return out + b"\x02" + gif_blocks(lzw)


def gif_big_frame(small):
    """A 700 x 1 screen whose one frame is 30,000 x 30,000 (~340 KB of LZW data)."""
    lzw = lzw_zeros(30000 * 30000, max_bytes=8192 if small else None)
    return gif_header(700, 1) + gif_frame(0, 0, 30000, 30000, lzw) + (b"" if small else b"\x3b")


def gif_animated(small):
    """2,000 frames of 1,000 x 1,000 (20 in --small): 2 GB if every frame is held."""
    frames = 20 if small else 2000
    side = 100 if small else 1000
    lzw = lzw_zeros(side * side)
    loop = b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    body = b"".join(gif_frame(0, 0, side, side, lzw, delay=10) for _ in range(frames))
    return gif_header(side, side) + loop + body + b"\x3b"


# ---------------------------------------------------------------------------
# TIFF (classic, little-endian)

SHORT, LONG = 3, 4


def tiff(entries, data):
    """A TIFF whose one directory holds `entries` (tag, type, values), the strip or
    tile data `data` right after the header; the tag 273 or 324 (the data's offset)
    is filled in here."""
    data_offset = 8
    ifd_offset = data_offset + len(data) + (len(data) & 1)
    count = len(entries)
    extra_offset = ifd_offset + 2 + 12 * count + 4
    ifd = struct.pack("<H", count)
    extra = b""
    for tag, kind, values in sorted(entries, key=lambda e: e[0]):
        if tag in (273, 324):
            values = [data_offset]
        packed = b"".join(struct.pack("<H" if kind == SHORT else "<I", v) for v in values)
        if len(packed) <= 4:
            field = packed.ljust(4, b"\0")
        else:
            field = struct.pack("<I", extra_offset + len(extra))
            extra += packed
        ifd += struct.pack("<HHI", tag, kind, len(values)) + field
    ifd += struct.pack("<I", 0)
    return b"II*\0" + struct.pack("<I", ifd_offset) + data + b"\0" * (len(data) & 1) + ifd + extra


def deflated_zeros_cut_short(length):
    """The first part of a zlib stream of many zero bytes: `length`-odd bytes, no end."""
    compressor = zlib.compressobj(9)
    out = compressor.compress(bytes(1 << 20)) + compressor.flush(zlib.Z_SYNC_FLUSH)
    return out[:length] if len(out) > length else out


def rgb_tiff_tags(width, height):
    return [
        (256, LONG, [width]),
        (257, LONG, [height]),
        (258, SHORT, [8, 8, 8]),
        (259, SHORT, [8]),  # deflate
        (262, SHORT, [2]),  # RGB
        (277, SHORT, [3]),
        (284, SHORT, [1]),
    ]


def tiff_wide(small):
    """2,147,483,647 x 1 pixels of RGB: one row of 6 GiB, its strip a few hundred bytes."""
    del small
    data = deflated_zeros_cut_short(512)
    entries = rgb_tiff_tags(0x7FFFFFFF, 1) + [
        (273, LONG, [0]),
        (278, LONG, [1]),
        (279, LONG, [len(data)]),
    ]
    return tiff(entries, data)


def zstd_zeros(length, max_bytes=None):
    """A Zstandard frame of `length` zero bytes in run-length blocks of up to 128 KiB,
    four bytes each: the most Zstandard packs into a block. Cut short (no last block)
    after `max_bytes`."""
    out = bytearray(struct.pack("<I", 0xFD2FB528))
    out.append(0x00)  # no content size, no checksum, a window descriptor follows
    out.append((17 - 10) << 3)  # a window of 2^17 bytes
    while length > 0:
        if max_bytes is not None and len(out) >= max_bytes:
            break
        size = min(length, 1 << 17)
        length -= size
        last = 1 if length == 0 else 0
        out += struct.pack("<I", last | (1 << 1) | (size << 3))[:3] + b"\0"
    return bytes(out)


def tiff_tile(small):
    """A 16 x 16 picture in one tile of 65,536 x 65,536 (12 GiB of RGB) whose data is
    all there: 384 KiB of Zstandard, just within what libtiff believes of a tile's
    compression before it allocates the tile."""
    tile = 65536
    data = zstd_zeros(tile * tile * 3, max_bytes=4096 if small else None)
    entries = [
        (256, LONG, [16]),
        (257, LONG, [16]),
        (258, SHORT, [8, 8, 8]),
        (259, SHORT, [50000]),  # Zstandard
        (262, SHORT, [2]),  # RGB
        (277, SHORT, [3]),
        (284, SHORT, [1]),
        (322, LONG, [tile]),
        (323, LONG, [tile]),
        (324, LONG, [0]),
        (325, LONG, [len(data)]),
    ]
    return tiff(entries, data)


# ---------------------------------------------------------------------------
# JPEG (progressive, of one flat colour: every AC coefficient zero)

# Each end-of-band run symbol (r << 4, a run of 2^r blocks plus r bits) has a 4-bit code,
# in symbol order; the DC difference 0 has the 1-bit code 0.
EOB_SYMBOLS = [r << 4 for r in range(15)]


def jpeg_segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def jpeg_tables():
    dqt = jpeg_segment(0xDB, b"\x00" + bytes([1] * 64))
    dc = jpeg_segment(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\x00")
    ac = jpeg_segment(0xC4, b"\x10" + bytes([0, 0, 0, 15] + [0] * 12) + bytes(EOB_SYMBOLS))
    return dqt + dc + ac


def jpeg_sof2(width, height, components):
    body = struct.pack(">BHHB", 8, height, width, components)
    for c in range(components):
        body += bytes([c + 1, 0x11, 0])
    return jpeg_segment(0xC2, body)


def jpeg_sos(component_ids, ss, se, ah, al):
    body = bytes([len(component_ids)])
    for c in component_ids:
        body += bytes([c, 0x00])
    return jpeg_segment(0xDA, body + bytes([ss, se, (ah << 4) | al]))


def eob_runs(blocks):
    """Entropy-coded data ending every band of `blocks` blocks: end-of-band runs."""
    bits = MsbBits()
    while blocks > 0:
        n = min(blocks, 32767)
        r = n.bit_length() - 1
        bits.put(r, 4)
        bits.put(n - (1 << r), r)
        blocks -= n
    return bits.finish()


def dc_zero_scan(blocks, max_bytes=None):
    """A DC first scan of `blocks` blocks, every difference 0 (one 0 bit each)."""
    bits = MsbBits()
    whole, rest = divmod(blocks, 8)
    if max_bytes is not None and whole > max_bytes:
        bits.zero_bytes(max_bytes)
        return bytes(bits.out)  # cut short
    bits.zero_bytes(whole)
    bits.put(0, rest)
    return bits.finish()


def jpeg_huge_progressive(small):
    """A 60,000 x 60,000 grey progressive JPEG (7 GiB of coefficients for its scans)
    that ends in its first scan, a few KB into it."""
    side = 60000
    blocks = ((side + 7) // 8) ** 2
    return (
        b"\xff\xd8"
        + jpeg_tables()
        + jpeg_sof2(side, side, 1)
        + jpeg_sos([1], 0, 0, 0, 0)
        + dc_zero_scan(blocks, max_bytes=1024 if small else 4096)
    )


def jpeg_many_scans(small):
    """A 2,048 x 2,048 colour progressive JPEG of 2,647 valid scans: the DC scan, then
    each of the 63 AC coefficients of each component on its own, sent from bit 13 down to
    bit 0 one bit a scan (successive approximation). --small: 16 x 16."""
    side = 16 if small else 2048
    per_component = ((side + 7) // 8) ** 2
    out = bytearray(b"\xff\xd8" + jpeg_tables() + jpeg_sof2(side, side, 3))
    out += jpeg_sos([1, 2, 3], 0, 0, 0, 0) + dc_zero_scan(per_component * 3)
    band = eob_runs(per_component)
    for component in (1, 2, 3):
        for k in range(1, 64):
            out += jpeg_sos([component], k, k, 0, 13) + band
            for al in range(12, -1, -1):
                out += jpeg_sos([component], k, k, al + 1, al) + band
    return bytes(out + b"\xff\xd9")


# ---------------------------------------------------------------------------
# WebP (lossless)


def webp_lossless_huge(small):
    """16,383 x 16,383 pixels of one colour in a few bytes: every prefix code is a
    simple code of one symbol, which takes no bits, so the pixels take none."""
    del small
    side = 16383
    bits = LsbBits()
    bits.put(0x2F, 8)  # signature
    bits.put(side - 1, 14)
    bits.put(side - 1, 14)
    bits.put(0, 1)  # alpha unused
    bits.put(0, 3)  # version
    bits.put(0, 1)  # no transform
    bits.put(0, 1)  # no colour cache
    bits.put(0, 1)  # one prefix code group for the whole picture
    # green, red, blue, alpha, distance: a simple code of one 8-bit symbol each
    for symbol in (0x80, 0x40, 0x20, 0xFF, 0):
        bits.put(1, 1)  # simple code
        bits.put(0, 1)  # one symbol
        bits.put(1, 1)  # of 8 bits
        bits.put(symbol, 8)
    payload = bits.finish()
    chunk = b"VP8L" + struct.pack("<I", len(payload)) + payload + b"\0" * (len(payload) & 1)
    return b"RIFF" + struct.pack("<I", 4 + len(chunk)) + b"WEBP" + chunk


# ---------------------------------------------------------------------------
# AVIF (an AV1 picture needs an encoder: avifenc, of the libavif-bin package)


def avif_huge(small):
    """A 64 x 64 grey AVIF whose ispe property claims 16,384 x 16,384, the largest size
    libavif accepts by itself; about 300 bytes."""
    del small
    with tempfile.TemporaryDirectory() as folder:
        source = Path(folder) / "grey.png"
        target = Path(folder) / "grey.avif"
        rows = b"".join(b"\0" + bytes([128]) * 64 for _ in range(64))
        ihdr = struct.pack(">IIBBBBB", 64, 64, 8, 0, 0, 0, 0)
        source.write_bytes(
            b"\x89PNG\r\n\x1a\n"
            + png_chunk(b"IHDR", ihdr)
            + png_chunk(b"IDAT", zlib.compress(rows))
            + png_chunk(b"IEND", b"")
        )
        try:
            subprocess.run(
                ["avifenc", "--jobs", "1", "--speed", "10", str(source), str(target)],
                check=True,
                stdout=subprocess.DEVNULL,
            )
        except FileNotFoundError:
            sys.exit("make_hostile: avifenc (package libavif-bin) is needed for avif-huge")
        data = bytearray(target.read_bytes())
    at = data.find(b"ispe")
    if at < 0 or data.find(b"ispe", at + 4) >= 0:
        sys.exit("make_hostile: avifenc wrote no single ispe property")
    data[at + 8 : at + 16] = struct.pack(">II", 16384, 16384)
    return bytes(data)


# ---------------------------------------------------------------------------

KINDS = {
    "png-wide.png": png_wide,
    "gif-big-frame.gif": gif_big_frame,
    "gif-animated.gif": gif_animated,
    "tiff-wide.tif": tiff_wide,
    "tiff-tile.tif": tiff_tile,
    "jpeg-huge-progressive.jpg": jpeg_huge_progressive,
    "jpeg-many-scans.jpg": jpeg_many_scans,
    "webp-lossless-huge.webp": webp_lossless_huge,
    "avif-huge.avif": avif_huge,
}


def main(argv):
    small = "--small" in argv
    args = [a for a in argv if a != "--small"]
    if not args or args[0].startswith("-"):
        sys.stderr.write(__doc__)
        return 2
    folder = Path(args[0])
    wanted = args[1:] or list(KINDS)
    by_kind = {name.rsplit(".", 1)[0]: name for name in KINDS}
    folder.mkdir(parents=True, exist_ok=True)
    for kind in wanted:
        name = by_kind.get(kind, kind)
        if name not in KINDS:
            sys.stderr.write(f"make_hostile: no kind {kind}; kinds: {', '.join(by_kind)}\n")
            return 2
        (folder / name).write_bytes(KINDS[name](small))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
