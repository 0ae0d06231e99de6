#!/usr/bin/env python3
"""The page's PNG reader for dropped maps (web/dropped_maps.js), run by node.

Writes PNGs of every colour type and bit depth the format has, each row with
one of the five filters (worked out here), decodes them with the page's reader
and checks the netpbm file it hands the engine: P5 or P6, maxval 2^depth - 1
(255 for a palette), the samples as written (alpha dropped, palette looked up)
and the kind (height map or colours). Damaged files must be refused with the
reason. Exits 0 when all hold.
    dropped_maps_test.py [--node node]
"""
import argparse
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
READER = os.path.join(HERE, "..", "..", "web", "dropped_maps.js")

# Runs the reader in node on each file named in argv; prints one JSON line per file.
NODE_DRIVER = r"""
const fs = require('fs');
require('vm').runInThisContext(fs.readFileSync(process.argv[2], 'utf8'));
(async () => {
  for (const name of process.argv.slice(3)) {
    try {
      const map = await decodeDroppedMap(name, new Uint8Array(fs.readFileSync(name)));
      fs.writeFileSync(name + '.out', map.file);
      console.log(JSON.stringify({ name, heights: map.heights, ending: map.ending, stated: map.stated }));
    } catch (e) {
      console.log(JSON.stringify({ name, refused: e.message }));
    }
  }
})();
"""


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filtered(rows, bpp):
    """Each row with filter y % 5, worked out from the raw bytes."""
    out = b""
    previous = bytes(len(rows[0]))
    for y, row in enumerate(rows):
        kind = y % 5
        line = bytearray()
        for i, x in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            predicted = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
            line.append((x - predicted) & 0xff)
        out += bytes([kind]) + bytes(line)
        previous = row
    return out


def pack(samples, depth):
    """Samples of one row as PNG bytes (big-endian 16-bit, packed small depths)."""
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    per = 8 // depth
    out = bytearray((len(samples) + per - 1) // per)
    for i, s in enumerate(samples):
        out[i // per] |= s << (8 - depth - (i % per) * depth)
    return bytes(out)


def make_png(width, height, color_type, depth, rng, texts=(), palette_size=0, palette_written=None):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color_type]
    top = (1 << depth) - 1 if color_type != 3 else palette_size - 1
    pixels = [[[rng.randint(0, top) for _ in range(channels)] for _ in range(width)] for _ in range(height)]
    rows = [pack([s for p in row for s in p], depth) for row in pixels]
    bpp = max(1, channels * depth // 8)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 0))
    palette = [tuple(rng.randint(0, 255) for _ in range(3)) for _ in range(palette_size)]
    if color_type == 3:
        data += chunk(b"PLTE", bytes(c for entry in palette[:palette_written] for c in entry))
    for keyword, text in texts:
        data += chunk(b"tEXt", keyword.encode() + b"\0" + text.encode())
    compressed = zlib.compress(filtered(rows, bpp), 9)
    data += chunk(b"IDAT", compressed[:len(compressed) // 2]) + chunk(b"IDAT", compressed[len(compressed) // 2:])
    data += chunk(b"IEND", b"")
    return data, pixels, palette


def expected_netpbm(width, height, color_type, depth, pixels, palette):
    grey = color_type in (0, 4)
    maxval = 255 if color_type == 3 else (1 << depth) - 1
    body = bytearray()
    for row in pixels:
        for p in row:
            values = [p[0]] if grey else list(palette[p[0]]) if color_type == 3 else p[:3]
            for v in values:
                body += struct.pack(">H", v) if maxval > 255 else bytes([v])
    return (b"P5" if grey else b"P6") + f"\n{width} {height}\n{maxval}\n".encode() + bytes(body)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--node", default=shutil.which("node") or "node")
    args = parser.parse_args()
    rng = random.Random(7)
    kinds = [(0, d) for d in (1, 2, 4, 8, 16)] + [(2, 8), (2, 16), (3, 1), (3, 2), (3, 4), (3, 8),
                                                   (4, 8), (4, 16), (6, 8), (6, 16)]
    failures = []
    with tempfile.TemporaryDirectory(prefix="quarlen-drops-") as work:
        cases = {}
        for color_type, depth in kinds:
            for width, height in ((1, 1), (13, 7), (64, 11)):
                name = os.path.join(work, f"t{color_type}-{depth}-{width}x{height}.png")
                palette_size = min(1 << depth, 200) if color_type == 3 else 0
                data, pixels, palette = make_png(width, height, color_type, depth, rng, palette_size=palette_size)
                with open(name, "wb") as f:
                    f.write(data)
                cases[name] = (expected_netpbm(width, height, color_type, depth, pixels, palette),
                               color_type == 0 and depth >= 8)
        stated = os.path.join(work, "stated.png")
        data, pixels, _ = make_png(5, 4, 0, 16, rng, texts=[("Height units", "scale 0.015625 offset -512")])
        with open(stated, "wb") as f:
            f.write(data)
        good = data
        damaged = {
            "crc.png": good[:40] + bytes([good[40] ^ 1]) + good[41:],
            "truncated.png": good[:len(good) - 20],
            "empty.png": b"",
            "palette-index.png": make_png(6, 2, 3, 2, random.Random(1), palette_size=4, palette_written=1)[0],
            "interlaced.png": good[:28] + b"\x01" + good[29:],
        }
        damaged["interlaced.png"] = damaged["interlaced.png"][:29] + struct.pack(
            ">I", zlib.crc32(damaged["interlaced.png"][12:29]) & 0xffffffff) + damaged["interlaced.png"][33:]
        for name, data in damaged.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        driver = os.path.join(work, "driver.js")
        with open(driver, "w") as f:
            f.write(NODE_DRIVER)
        names = list(cases) + [stated] + [os.path.join(work, n) for n in damaged]
        run = subprocess.run([args.node, driver, READER] + names, capture_output=True, text=True, timeout=300)
        if run.returncode != 0:
            print(f"FAIL: node ended with {run.returncode}: {run.stderr}", file=sys.stderr)
            return 1
        results = {r["name"]: r for r in map(json.loads, run.stdout.splitlines())}
        for name, (expected, heights) in cases.items():
            r = results[name]
            label = os.path.basename(name)
            if "refused" in r:
                failures.append(f"{label}: refused: {r['refused']}")
                continue
            with open(name + ".out", "rb") as f:
                got = f.read()
            if got != expected:
                failures.append(f"{label}: netpbm differs: {got[:40]!r}... against {expected[:40]!r}...")
            if r["heights"] != heights:
                failures.append(f"{label}: taken as {'heights' if r['heights'] else 'colours'}")
        if results[stated].get("stated") != {"scale": "0.015625", "offset": "-512"}:
            failures.append(f"stated.png: stated units {results[stated].get('stated')}")
        reasons = {"crc.png": "CRC error", "truncated.png": "damaged PNG", "empty.png": "empty file",
                   "palette-index.png": "palette index", "interlaced.png": "interlaced"}
        for name, reason in reasons.items():
            refused = results[os.path.join(work, name)].get("refused", "")
            if reason not in refused:
                failures.append(f"{name}: expected a refusal with {reason!r}, got {results[os.path.join(work, name)]}")
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    if failures:
        return 1
    print(f"dropped maps: {len(cases)} PNGs of every colour type and depth read exactly, {len(reasons)} damaged refused")
    return 0


if __name__ == "__main__":
    sys.exit(main())
