// Writes the viewer fuzzer's hand-made seeds into FOLDER: small TIFF and BigTIFF files,
// two hostile TIFF shapes (thousands of large tags over the same bytes; one Deflate
// strip of zeros that inflates to far more than its image) and JPEG headers with EXIF
// orientations in both byte orders.
//
//   node fuzz/viewer/make_seeds.mjs FOLDER [--full]
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const [folder, option] = process.argv.slice(2);
const full = option === '--full';
if (!folder || (option && !full)) {
  console.error('usage: node fuzz/viewer/make_seeds.mjs FOLDER [--full]');
  process.exit(2);
}

// A little-endian TIFF (or BigTIFF) of one directory: `entries` are [tag, type, values]
// (type 1 BYTE, 3 SHORT, 4 LONG) or [tag, type, count, offset] for values that lie
// elsewhere; `data` sits at offset 16, the directory after it.
function tiff(entries, data, big = false) {
  const entrySize = big ? 20 : 12;
  const inlineSize = big ? 8 : 4;
  const sizes = { 1: 1, 3: 2, 4: 4 };
  const ifd = 16 + data.length + (data.length & 1);
  let extra = ifd + (big ? 8 : 2) + entries.length * entrySize + (big ? 8 : 4);
  const tail = [];
  const head = Buffer.alloc(extra);
  head.write(big ? 'II+\0' : 'II*\0', 0, 'latin1');
  if (big) {
    head.writeUInt16LE(8, 4);
    head.writeBigUInt64LE(BigInt(ifd), 8);
    head.writeBigUInt64LE(BigInt(entries.length), ifd);
  } else {
    head.writeUInt32LE(ifd, 4);
    head.writeUInt16LE(entries.length, ifd);
  }
  Buffer.from(data).copy(head, 16);
  entries.sort((a, b) => a[0] - b[0]).forEach((entry, i) => {
    const at = ifd + (big ? 8 : 2) + i * entrySize;
    const [tag, type] = entry;
    head.writeUInt16LE(tag, at);
    head.writeUInt16LE(type, at + 2);
    const putCount = (n) => (big ? head.writeBigUInt64LE(BigInt(n), at + 4) : head.writeUInt32LE(n, at + 4));
    const valueAt = at + (big ? 12 : 8);
    if (entry.length === 4) {
      putCount(entry[2]);
      if (big) head.writeBigUInt64LE(BigInt(entry[3]), valueAt);
      else head.writeUInt32LE(entry[3], valueAt);
      return;
    }
    const values = entry[2];
    putCount(values.length);
    const bytes = Buffer.alloc(values.length * sizes[type]);
    values.forEach((v, k) => (type === 1 ? bytes.writeUInt8(v, k) : type === 3 ? bytes.writeUInt16LE(v, k * 2) : bytes.writeUInt32LE(v, k * 4)));
    if (bytes.length <= inlineSize) {
      bytes.copy(head, valueAt);
    } else {
      if (big) head.writeBigUInt64LE(BigInt(extra), valueAt);
      else head.writeUInt32LE(extra, valueAt);
      tail.push(bytes);
      extra += bytes.length;
    }
  });
  return Buffer.concat([head, ...tail]);
}

const image = (width, height, bits, spp, photometric, compression, data, more = []) => [
  [256, 4, [width]], [257, 4, [height]], [258, 3, new Array(spp).fill(bits)], [259, 3, [compression]],
  [262, 3, [photometric]], [273, 4, [16]], [277, 3, [spp]], [278, 4, [height]], [279, 4, [data.length]], ...more,
];
const grey = Array.from({ length: 48 }, (_, i) => (i * 37) & 255);
const seeds = {
  'grey-3bit.tif': tiff(image(8, 6, 3, 1, 1, 1, grey.slice(0, 18)), grey.slice(0, 18)),
  'rgb-12bit.tif': tiff(image(3, 4, 12, 3, 2, 1, grey), grey),
  'palette-2bit.tif': tiff(image(7, 3, 2, 1, 3, 1, grey.slice(0, 6), [[320, 3, Array.from({ length: 12 }, (_, i) => i * 5000)]]), grey.slice(0, 6)),
  'rgba-deflate.tif': (() => {
    const z = zlib.deflateSync(Buffer.from(Array.from({ length: 4 * 5 * 4 }, (_, i) => i * 3)));
    return tiff(image(4, 5, 8, 4, 2, 8, z, [[338, 3, [2]], [317, 3, [2]]]), z);
  })(),
  'bigtiff-grey.tif': tiff(image(8, 6, 8, 1, 1, 1, grey), grey, true),
};
// 4,096 BYTE tags of 20,000 values each, all over the same 20,000 bytes, besides a
// one-pixel image.
{
  const shared = Buffer.alloc(20000, 7);
  const entries = image(1, 1, 8, 1, 1, 1, [9]);
  for (let tag = 400; entries.length < 4096; tag++) entries.push([tag, 1, 20000, 16]);
  const t = tiff(entries.map((e) => (e[0] === 273 ? [273, 4, [16 + 20000]] : e)), shared);
  seeds['many-tags.tif'] = Buffer.concat([t, Buffer.from([9])]);
  // the pixel after everything: its offset is set now that the length is known
  const view = seeds['many-tags.tif'];
  const ifd = view.readUInt32LE(4);
  for (let i = 0; i < view.readUInt16LE(ifd); i++) {
    const at = ifd + 2 + i * 12;
    if (view.readUInt16LE(at) === 273) view.writeUInt32LE(view.length - 1, at + 8);
  }
}
// One Deflate strip of zeros, four times what its image of sixteen 8-bit samples a pixel
// (RGB, alpha and twelve more) holds: 2000 x 1000 pixels from 128 MiB (128 KB of
// Deflate) for the fuzzer; with --full, 8000 x 4000 pixels (512 MB of samples for
// 128 MB of pixels) from 512 MiB (half a megabyte), the size bench/viewer measures.
{
  const deflate = zlib.createDeflate({ level: 9 });
  const parts = [];
  deflate.on('data', (c) => parts.push(c));
  const done = new Promise((resolve) => deflate.on('end', resolve));
  const zeros = Buffer.alloc(1 << 20);
  for (let i = 0; i < (full ? 512 : 128); i++) deflate.write(zeros);
  deflate.end();
  await done;
  const z = Buffer.concat(parts);
  seeds['deflate-bomb.tif'] = tiff(image(full ? 8000 : 2000, full ? 4000 : 1000, 8, 16, 2, 8, z, [[338, 3, [2, ...new Array(12).fill(0)]]]), z);
}
// JPEG: SOI, JFIF, an Exif APP1 with the orientation, a frame header.
for (const little of [true, false]) {
  for (const orientation of [1, 6, 8]) {
    const u16 = (v) => (little ? [v & 255, v >> 8] : [v >> 8, v & 255]);
    const u32 = (v) => (little ? [...u16(v & 0xffff), ...u16(v >>> 16)] : [...u16(v >>> 16), ...u16(v & 0xffff)]);
    const tiffPart = [...(little ? [0x49, 0x49] : [0x4d, 0x4d]), ...u16(42), ...u32(8), ...u16(2),
      ...u16(0x010f), ...u16(2), ...u32(4), 0x41, 0x42, 0x43, 0,
      ...u16(0x0112), ...u16(3), ...u32(1), ...u16(orientation), 0, 0, ...u32(0)];
    const app1 = [...Buffer.from('Exif\0\0', 'latin1'), ...tiffPart];
    seeds[`exif-${little ? 'le' : 'be'}-${orientation}.jpg`] = Buffer.from([
      0xff, 0xd8, 0xff, 0xe0, 0, 16, ...Buffer.from('JFIF\0', 'latin1'), 1, 1, 0, 0, 1, 0, 1, 0, 0,
      0xff, 0xe1, (app1.length + 2) >> 8, (app1.length + 2) & 255, ...app1,
      0xff, 0xc0, 0, 11, 8, 0, 1, 0, 1, 1, 1, 0x11, 0,
    ]);
  }
}
fs.mkdirSync(folder, { recursive: true });
for (const [name, bytes] of Object.entries(seeds)) fs.writeFileSync(path.join(folder, name), bytes);
