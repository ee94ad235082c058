// @ts-check
// A bounded reader of a JPEG's EXIF orientation (tag 0x0112 of the first image file
// directory in the APP1 "Exif" segment), read from the file itself before decoding.
//
//   import { jpegOrientation, orientationSoFar } from './exif.js';
//   jpegOrientation(bytes) -> 1..8 (1 when the file has none or it cannot be read)
//   orientationSoFar(bytes) -> 1..8, or 0 when `bytes`, the start of a file still
//     arriving, end before the orientation can be told
//
// Only the segments before the first scan or frame header are looked at, at most
// MAX_SEGMENTS of them, and every offset is checked against the segment it lies in.

const MAX_SEGMENTS = 64;
const MAX_ENTRIES = 512;

// The orientation in one APP1 payload (from `start` to `end` of `bytes`), or 0.
function orientationInExif(bytes, start, end) {
  // "Exif\0\0", then a TIFF header: byte order, 42, offset of IFD0 from the header.
  if (end - start < 14) return 0;
  const e = bytes;
  if (e[start] !== 0x45 || e[start + 1] !== 0x78 || e[start + 2] !== 0x69 || e[start + 3] !== 0x66
      || e[start + 4] !== 0 || e[start + 5] !== 0) return 0;
  const tiff = start + 6;
  const size = end - tiff;
  let little;
  if (e[tiff] === 0x49 && e[tiff + 1] === 0x49) little = true;
  else if (e[tiff] === 0x4d && e[tiff + 1] === 0x4d) little = false;
  else return 0;
  const u16 = (at) => (little ? e[tiff + at] | (e[tiff + at + 1] << 8) : (e[tiff + at] << 8) | e[tiff + at + 1]);
  const u32 = (at) => (little
    ? (e[tiff + at] | (e[tiff + at + 1] << 8) | (e[tiff + at + 2] << 16)) + e[tiff + at + 3] * 0x1000000
    : e[tiff + at] * 0x1000000 + ((e[tiff + at + 1] << 16) | (e[tiff + at + 2] << 8) | e[tiff + at + 3]));
  if (u16(2) !== 42) return 0;
  const ifd = u32(4);
  if (ifd < 8 || ifd + 2 > size) return 0;
  const count = Math.min(u16(ifd), MAX_ENTRIES);
  for (let i = 0; i < count; i++) {
    const at = ifd + 2 + i * 12;
    if (at + 12 > size) return 0;
    if (u16(at) !== 0x0112) continue;
    // One SHORT, held in the entry itself.
    if (u16(at + 2) !== 3 || u32(at + 4) !== 1) return 0;
    const value = u16(at + 8);
    return value >= 1 && value <= 8 ? value : 0;
  }
  return 0;
}

export function jpegOrientation(bytes) {
  return scan(bytes, false) || 1;
}

export function orientationSoFar(bytes) {
  return scan(bytes, true);
}

// The orientation the segments of `bytes` tell; with `partial`, 0 where they end before
// telling it.
function scan(bytes, partial) {
  if (!(bytes instanceof Uint8Array)) return 1;
  if ((bytes.length > 0 && bytes[0] !== 0xff) || (bytes.length > 1 && bytes[1] !== 0xd8)) return 1;
  if (bytes.length < 4) return partial ? 0 : 1;
  let pos = 2;
  let segments = 0;
  for (; segments < MAX_SEGMENTS && pos + 4 <= bytes.length; segments++) {
    if (bytes[pos] !== 0xff) return 1;
    const marker = bytes[pos + 1];
    if (marker === 0xff) { // fill byte
      pos += 1;
      continue;
    }
    // Start of scan, end of image or a frame header: the metadata lies before them.
    if (marker === 0xda || marker === 0xd9 || (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4
        && marker !== 0xc8 && marker !== 0xcc)) return 1;
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd8)) return 1;
    const length = (bytes[pos + 2] << 8) | bytes[pos + 3];
    const end = pos + 2 + Math.max(length, 2);
    if (marker === 0xe1 && length >= 2) {
      if (partial && end > bytes.length) return 0;
      const found = orientationInExif(bytes, pos + 4, Math.min(end, bytes.length));
      if (found) return found;
    }
    pos = end;
  }
  return partial && segments < MAX_SEGMENTS ? 0 : 1;
}
