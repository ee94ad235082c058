// @ts-check
// TIFF and BigTIFF, which browsers do not decode: strips, uncompressed, PackBits, LZW
// (either bit order) or Deflate, grey, RGB and palette samples of 1 to 16 bits with or
// without alpha, to RGBA pixels.
import { KIND, ViewerError } from './errors.js';

// Larger pictures than a phone can hold are refused before anything is allocated.
const TIFF_MAX_PIXELS = 32 * 1000 * 1000;
const TIFF_MAX_RAW_BYTES = 512 * 1024 * 1024;
const TIFF_MAX_ENTRIES = 4096;
// Values read from the directory in all: strip offsets and byte counts, a 16-bit palette.
const TIFF_MAX_VALUES = 1 << 20;
// Deflate data is inflated into a band of rows of about this size, turned into RGBA
// pixels before the next band, so no strip is ever held whole.
const TIFF_BAND_BYTES = 1 << 20;
const TIFF_TYPE_SIZES = {
  1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8, 16: 8, 17: 8, 18: 8,
};
const TIFF_COMPRESSION_NAMES = {
  2: 'CCITT Huffman', 3: 'CCITT fax 3', 4: 'CCITT fax 4', 6: 'old-style JPEG', 7: 'JPEG',
  34712: 'JPEG 2000', 50000: 'Zstandard', 34925: 'LZMA',
};
const TIFF_PHOTOMETRIC_NAMES = { 4: 'transparency mask', 5: 'CMYK', 6: 'YCbCr', 8: 'CIE L*a*b*' };

function unsupportedTiff(detail) {
  return new ViewerError(KIND.TIFF_UNSUPPORTED, 'uses a TIFF variant this viewer cannot show (' + detail + ')');
}
function damagedTiff(detail) {
  return new ViewerError(KIND.TIFF_DAMAGED, 'is a damaged TIFF image (' + detail + ')');
}

// Reads the first image directory of a TIFF or BigTIFF: where each entry's values lie,
// without reading them. tagValues() reads the values of the few tags the decoder uses,
// as many as it asks for, within one budget for the whole file.
function readTiffDirectory(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < 8) throw damagedTiff('too short');
  const little = bytes[0] === 0x49;
  const u16 = (at) => view.getUint16(at, little);
  const u32 = (at) => view.getUint32(at, little);
  // 64-bit values as numbers; anything past 2^53 is far outside any file.
  const u64 = (at) => {
    const hi = little ? u32(at + 4) : u32(at);
    const lo = little ? u32(at) : u32(at + 4);
    return hi >= 0x200000 ? Infinity : hi * 0x100000000 + lo;
  };
  const version = u16(2);
  const big = version === 43;
  if (version !== 42 && !big) throw unsupportedTiff('unknown TIFF version ' + version);
  let ifd, count;
  if (big) {
    if (bytes.length < 16 || u16(4) !== 8 || u16(6) !== 0) throw damagedTiff('BigTIFF header');
    ifd = u64(8);
    if (ifd < 16 || ifd + 8 > bytes.length) throw damagedTiff('directory outside the file');
    count = u64(ifd);
  } else {
    ifd = u32(4);
    if (ifd < 8 || ifd + 2 > bytes.length) throw damagedTiff('directory outside the file');
    count = u16(ifd);
  }
  const entrySize = big ? 20 : 12;
  const first = ifd + (big ? 8 : 2);
  if (count === 0 || count > TIFF_MAX_ENTRIES || first + count * entrySize > bytes.length) {
    throw damagedTiff('directory cut short');
  }
  const entries = new Map();
  for (let e = 0; e < count; e++) {
    const at = first + e * entrySize;
    const tag = u16(at);
    if (entries.has(tag)) continue; // the first of repeated tags counts
    const type = u16(at + 2);
    const n = big ? u64(at + 4) : u32(at + 4);
    const size = TIFF_TYPE_SIZES[type];
    if (!size || n === 0) continue;
    const inline = size * n <= (big ? 8 : 4);
    const start = inline ? at + (big ? 12 : 8) : big ? u64(at + 12) : u32(at + 8);
    entries.set(tag, { type, n, size, start });
  }
  let budget = TIFF_MAX_VALUES;
  // Up to `most` values of `tag` (all of them without `most`), or undefined when absent.
  const tagValues = (tag, most = Infinity) => {
    const entry = entries.get(tag);
    if (!entry) return undefined;
    const { type, size, start } = entry;
    if (start + size * entry.n > bytes.length) throw damagedTiff('tag ' + tag + ' outside the file');
    if (type !== 1 && type !== 3 && type !== 4 && type !== 7 && type !== 16) {
      return []; // rationals, texts, signed and floating values: nothing we need
    }
    const n = Math.min(entry.n, most);
    budget -= n;
    if (budget < 0) throw damagedTiff('directory too large');
    const values = new Array(n);
    for (let i = 0; i < n; i++) {
      const p = start + i * size;
      values[i] = size === 1 ? bytes[p] : size === 2 ? u16(p) : size === 4 ? u32(p) : u64(p);
    }
    return values;
  };
  return { has: (tag) => entries.has(tag), count: (tag) => (entries.get(tag) || { n: 0 }).n, tagValues, little };
}

// PackBits: a header byte n; 0..127 copy n+1 bytes, -127..-1 repeat the next byte 1-n
// times, -128 nothing. Fills `out` from `pos` up to `end` at most; returns the new end.
function unpackBits(src, out, pos, end) {
  let i = 0;
  while (i < src.length && pos < end) {
    const n = src[i++];
    if (n < 128) {
      const count = Math.min(n + 1, end - pos, src.length - i);
      out.set(src.subarray(i, i + count), pos);
      pos += count;
      i += n + 1;
    } else if (n > 128) {
      if (i >= src.length) break;
      const count = Math.min(257 - n, end - pos);
      out.fill(src[i++], pos, pos + count);
      pos += count;
    }
  }
  return pos;
}

// TIFF LZW: codes of 9 to 12 bits, most significant bit first, with the code width
// growing one code early. 256 clears the table, 257 ends the strip. Files written before
// TIFF 6.0 (old-style LZW, told by their first bytes 00 x1) pack the codes least
// significant bit first and widen them one code later, as GIF does. Fills `out` from
// `pos` up to `end` at most; returns the new end.
function unLzw(src, out, pos, end) {
  const oldStyle = src.length >= 2 && src[0] === 0 && (src[1] & 1) === 1;
  const early = oldStyle ? 0 : 1;
  const prefix = new Int32Array(4096);
  const suffix = new Uint8Array(4096);
  const first = new Uint8Array(4096);
  const length = new Int32Array(4096);
  for (let c = 0; c < 256; c++) {
    prefix[c] = -1;
    suffix[c] = c;
    first[c] = c;
    length[c] = 1;
  }
  let next = 258;
  let width = 9;
  let old = -1;
  let bitBuffer = 0;
  let bitCount = 0;
  let i = 0;
  while (pos < end) {
    while (bitCount < width) {
      if (i >= src.length) return pos;
      if (oldStyle) bitBuffer |= src[i++] << bitCount;
      else bitBuffer = ((bitBuffer << 8) | src[i++]) & 0xffffff;
      bitCount += 8;
    }
    let code;
    if (oldStyle) {
      code = bitBuffer & ((1 << width) - 1);
      bitBuffer >>>= width;
    } else {
      code = (bitBuffer >>> (bitCount - width)) & ((1 << width) - 1);
    }
    bitCount -= width;
    if (code === 257) break;
    if (code === 256) {
      next = 258;
      width = 9;
      old = -1;
      continue;
    }
    if (old === -1) {
      if (code > 255) throw damagedTiff('LZW data');
      out[pos++] = code;
      old = code;
      continue;
    }
    if (code > next || (code === next && next >= 4096)) throw damagedTiff('LZW data');
    const added = code < next ? first[code] : first[old];
    if (next < 4096) {
      prefix[next] = old;
      suffix[next] = added;
      first[next] = first[old];
      length[next] = length[old] + 1;
      next++;
    }
    // Write the string of `code` backwards, without the tail that does not fit.
    const len = length[code];
    const room = Math.min(len, end - pos);
    let c = code;
    for (let skip = len - room; skip > 0; skip--) c = prefix[c];
    for (let k = room - 1; k >= 0; k--) {
      out[pos + k] = suffix[c];
      c = prefix[c];
    }
    pos += room;
    old = code;
    if (next >= (1 << width) - early && width < 12) width++;
  }
  return pos;
}

// Reads what decoding a TIFF's first image needs, refusing what it cannot decode.
function readTiffLayout(bytes) {
  const dir = readTiffDirectory(bytes);
  const { little } = dir;
  const one = (tag, fallback) => {
    const v = dir.tagValues(tag, 1);
    return v && v.length ? v[0] : fallback;
  };
  const width = one(256, 0);
  const height = one(257, 0);
  if (!width || !height) throw damagedTiff('no image size');
  if (width * height > TIFF_MAX_PIXELS) throw unsupportedTiff(width + ' x ' + height + ' pixels is too large');
  const compression = one(259, 1);
  if (compression !== 1 && compression !== 5 && compression !== 32773 && !isDeflate(compression)) {
    throw unsupportedTiff(TIFF_COMPRESSION_NAMES[compression]
      ? TIFF_COMPRESSION_NAMES[compression] + ' compression' : 'compression ' + compression);
  }
  const photometric = one(262, -1);
  const spp = one(277, 1);
  if (spp < 1 || spp > 16) throw damagedTiff(spp + ' samples per pixel');
  const bitsList = dir.tagValues(258, spp) || [1];
  const bits = bitsList[0];
  if (bitsList.some((b) => b !== bits)) throw unsupportedTiff('mixed sample sizes');
  const planar = one(284, 1);
  const predictor = one(317, 1);
  const sampleFormat = one(339, 1);
  if (dir.has(322) || dir.has(324)) throw unsupportedTiff('tiled layout');
  if (sampleFormat !== 1) throw unsupportedTiff('floating-point or signed samples');
  if (TIFF_PHOTOMETRIC_NAMES[photometric]) throw unsupportedTiff(TIFF_PHOTOMETRIC_NAMES[photometric] + ' colours');
  if (photometric < 0 || photometric > 3) throw unsupportedTiff('colour model ' + photometric);
  const colour = photometric === 2;
  if (colour && spp < 3) throw damagedTiff('RGB with ' + spp + ' samples per pixel');
  if (!(bits >= 1 && bits <= 16)) throw unsupportedTiff(bits + '-bit samples');
  if (predictor !== 1 && !(predictor === 2 && (bits === 8 || bits === 16))) {
    throw unsupportedTiff('predictor ' + predictor);
  }
  if (planar !== 1 && planar !== 2) throw damagedTiff('planar configuration ' + planar);

  // Which extra sample is alpha: ExtraSamples 1 (premultiplied) or 2 (straight).
  const baseSamples = colour ? 3 : 1;
  const extra = dir.tagValues(338, 1) || [];
  const alphaKind = spp > baseSamples && (extra[0] === 1 || extra[0] === 2) ? extra[0] : 0;

  const planes = planar === 2 ? spp : 1;
  const samplesInRow = planar === 2 ? 1 : spp;
  const rowBytes = Math.ceil((width * samplesInRow * bits) / 8);
  const rowsPerStrip = Math.min(one(278, height) || height, height);
  const stripsPerPlane = Math.ceil(height / rowsPerStrip);
  const stripCount = stripsPerPlane * planes;
  if (!dir.has(273)) throw damagedTiff('no strip offsets');
  if (dir.count(273) < stripCount) throw damagedTiff('missing strips');
  const offsets = /** @type {number[]} */ (dir.tagValues(273, stripCount)); // there: checked above
  /** @type {number[]} */
  let counts;
  if (!dir.has(279)) {
    if (compression !== 1) throw damagedTiff('no strip byte counts');
    counts = offsets.map(() => rowsPerStrip * rowBytes);
  } else {
    if (dir.count(279) < stripCount) throw damagedTiff('missing strip byte counts');
    counts = /** @type {number[]} */ (dir.tagValues(279, stripCount)); // there: checked above
  }
  const planeBytes = rowBytes * height;
  if (planeBytes * planes > TIFF_MAX_RAW_BYTES) throw unsupportedTiff('image data too large');

  // Where strip `index` lies in the file, which plane and rows it holds.
  const strip = (index) => {
    const p = Math.floor(index / stripsPerPlane);
    const s = index % stripsPerPlane;
    const start = offsets[index];
    if (start >= bytes.length) throw damagedTiff('strip ' + index + ' outside the file');
    return {
      index,
      plane: p,
      y: s * rowsPerStrip,
      rows: Math.min(rowsPerStrip, height - s * rowsPerStrip),
      src: bytes.subarray(start, Math.min(bytes.length, start + counts[index])),
    };
  };
  /** @type {number[]|null|undefined} */
  let colourMap = null;
  if (photometric === 3) {
    colourMap = dir.tagValues(320, 3 << bits);
    if (!colourMap || colourMap.length < 3 << bits) throw damagedTiff('palette missing or short');
  }
  return {
    width, height, little, compression, photometric, spp, bits, planar, predictor,
    colour, baseSamples, alphaKind, planes, samplesInRow, rowBytes, rowsPerStrip, planeBytes,
    stripCount, strip, colourMap,
  };
}

function isDeflate(compression) {
  return compression === 8 || compression === 32946;
}

// Inflates a zlib stream into `band` (whole rows of `rowBytes` bytes), handing each
// band of rows to onRows(firstRow, rowCount) before filling it again, and stops once
// `rows` rows have come out: however much the stream holds, no more is inflated than
// the strip's rows. Returns the number of rows that came out whole.
async function inflateRows(src, band, rowBytes, rows, onRows) {
  if (typeof DecompressionStream !== 'function') throw unsupportedTiff('Deflate compression');
  const bandRows = Math.max(1, Math.floor(band.length / rowBytes));
  const stream = new Blob([src]).stream().pipeThrough(new DecompressionStream('deflate'));
  const reader = stream.getReader();
  let done = 0;
  let filled = 0;
  try {
    while (done < rows) {
      const chunk = await reader.read();
      if (chunk.done) break;
      const value = chunk.value;
      let off = 0;
      while (off < value.length && done < rows) {
        const want = Math.min(bandRows, rows - done) * rowBytes;
        const n = Math.min(want - filled, value.length - off);
        band.set(value.subarray(off, off + n), filled);
        filled += n;
        off += n;
        if (filled === want) {
          onRows(done, want / rowBytes);
          done += want / rowBytes;
          filled = 0;
        }
      }
    }
  } catch (e) {
    if (e instanceof ViewerError) throw e;
    // a damaged stream: the rows that came out so far are checked by the caller
  } finally {
    reader.cancel().catch(() => {});
  }
  return done;
}

// Decodes a TIFF's first image to { width, height, data } with data RGBA, 8 bits.
// Contiguous samples are turned into pixels strip by strip (Deflate band by band);
// separate planes are unpacked whole first.
export async function decodeTiff(bytes) {
  const t = readTiffLayout(bytes);
  const { width, height, little, compression, photometric, spp, bits, planar } = t;
  const { colour, baseSamples, alphaKind, samplesInRow, rowBytes, planeBytes } = t;
  const paletteMap = photometric === 3 ? readPalette(t.colourMap, bits) : null;
  const out = new Uint8ClampedArray(width * height * 4);
  const max = bits === 16 ? 0xffff : (1 << bits) - 1;
  const toByte = bits === 8 ? (v) => v : bits === 16 ? (v) => ((v + 128) / 257) | 0 : (v) => Math.round((v * 255) / max);
  // Each row's samples in pixel order at full precision, then mapped to RGBA.
  const line = new Uint16Array(width * spp);
  const readSamples = (buf, at, into, step, first) => {
    const n = width * samplesInRow;
    for (let k = 0, o = first; k < n; k++, o += step) {
      let v;
      if (bits === 8) {
        v = buf[at + k];
      } else if (bits === 16) {
        const p = at + k * 2;
        v = little ? buf[p] | (buf[p + 1] << 8) : (buf[p] << 8) | buf[p + 1];
      } else {
        // MSB first; a sample of up to 16 bits spans at most 3 bytes
        const bit = k * bits;
        const p = at + (bit >> 3);
        const word = (buf[p] << 16) | ((buf[p + 1] | 0) << 8) | (buf[p + 2] | 0);
        v = (word >>> (24 - (bit & 7) - bits)) & max;
      }
      into[o] = v;
    }
  };
  const writePixels = (y) => {
    let o = y * width * 4;
    for (let x = 0, i = 0; x < width; x++, i += spp, o += 4) {
      let r, g, b;
      if (colour) {
        r = toByte(line[i]);
        g = toByte(line[i + 1]);
        b = toByte(line[i + 2]);
      } else if (paletteMap) {
        const p = line[i] * 3;
        r = paletteMap[p];
        g = paletteMap[p + 1];
        b = paletteMap[p + 2];
      } else {
        let v = toByte(line[i]);
        if (photometric === 0) v = 255 - v;
        r = g = b = v;
      }
      let a = 255;
      if (alphaKind) {
        a = toByte(line[i + baseSamples]);
        if (alphaKind === 1 && a < 255) {
          // premultiplied: back to straight colour
          if (a === 0) {
            r = g = b = 0;
          } else {
            r = Math.min(255, Math.round((r * 255) / a));
            g = Math.min(255, Math.round((g * 255) / a));
            b = Math.min(255, Math.round((b * 255) / a));
          }
        }
      }
      out[o] = r;
      out[o + 1] = g;
      out[o + 2] = b;
      out[o + 3] = a;
    }
  };
  // Rows y .. y + n - 1 of contiguous samples, from `buf` at `at`.
  const rowsToPixels = (buf, at, y, n) => {
    if (t.predictor === 2) undoPredictor(buf, at, width, n, rowBytes, samplesInRow, bits, little);
    for (let r = 0; r < n; r++) {
      readSamples(buf, at + r * rowBytes, line, 1, 0);
      writePixels(y + r);
    }
  };
  const cutShort = (strip) => damagedTiff('strip ' + strip.index + ' cut short');

  if (planar === 1) {
    /** @type {Uint8Array|null} */
    let stripBuffer = null;
    for (let i = 0; i < t.stripCount; i++) {
      const strip = t.strip(i);
      const { src, y, rows } = strip;
      const length = rows * rowBytes;
      if (compression === 1 && t.predictor === 1) {
        if (src.length < length) throw cutShort(strip);
        rowsToPixels(src, 0, y, rows);
        continue;
      }
      if (isDeflate(compression)) {
        const band = new Uint8Array(Math.min(length, Math.max(rowBytes, TIFF_BAND_BYTES)));
        const got = await inflateRows(src, band, rowBytes, rows, (first, n) => rowsToPixels(band, 0, y + first, n));
        band.fill(0);
        if (got < rows) throw cutShort(strip);
        continue;
      }
      if (!stripBuffer) stripBuffer = new Uint8Array(t.rowsPerStrip * rowBytes);
      let got;
      if (compression === 1) {
        got = Math.min(src.length, length);
        stripBuffer.set(src.subarray(0, got));
      } else if (compression === 32773) {
        got = unpackBits(src, stripBuffer, 0, length);
      } else {
        got = unLzw(src, stripBuffer, 0, length);
      }
      if (got < length) throw cutShort(strip);
      rowsToPixels(stripBuffer, 0, y, rows);
    }
    if (stripBuffer) stripBuffer.fill(0);
    return { width, height, data: out };
  }

  // Separate planes: every plane unpacked to rows of rowBytes bytes, each strip
  // straight into its place.
  const raw = new Uint8Array(planeBytes * t.planes);
  for (let i = 0; i < t.stripCount; i++) {
    const strip = t.strip(i);
    const { src, rows } = strip;
    const from = strip.plane * planeBytes + strip.y * rowBytes;
    const to = from + rows * rowBytes;
    let got;
    if (compression === 1) {
      got = Math.min(src.length, to - from);
      raw.set(src.subarray(0, got), from);
      got += from;
    } else if (isDeflate(compression)) {
      got = from + rowBytes * await inflateRows(src, raw.subarray(from, to), rowBytes, rows, () => {});
    } else if (compression === 32773) {
      got = unpackBits(src, raw, from, to);
    } else {
      got = unLzw(src, raw, from, to);
    }
    if (got < to) throw cutShort(strip);
  }
  if (t.predictor === 2) undoPredictor(raw, 0, width, height * t.planes, rowBytes, 1, bits, little);
  for (let y = 0; y < height; y++) {
    for (let c = 0; c < spp; c++) readSamples(raw, c * planeBytes + y * rowBytes, line, spp, c);
    writePixels(y);
  }
  raw.fill(0);
  return { width, height, data: out };
}

function undoPredictor(raw, at, width, rows, rowBytes, samplesInRow, bits, little) {
  if (bits === 8) {
    for (let y = 0; y < rows; y++) {
      const row = at + y * rowBytes;
      for (let i = samplesInRow; i < width * samplesInRow; i++) {
        raw[row + i] = (raw[row + i] + raw[row + i - samplesInRow]) & 0xff;
      }
    }
    return;
  }
  const view = new DataView(raw.buffer, raw.byteOffset, raw.byteLength);
  for (let y = 0; y < rows; y++) {
    const row = at + y * rowBytes;
    for (let i = samplesInRow; i < width * samplesInRow; i++) {
      const p = row + i * 2;
      const before = view.getUint16(p - samplesInRow * 2, little);
      view.setUint16(p, (view.getUint16(p, little) + before) & 0xffff, little);
    }
  }
}

// The colour map: 3 * 2^bits 16-bit values, all reds, then greens, then blues.
function readPalette(map, bits) {
  const n = 1 << bits;
  const rgb = new Uint8Array(n * 3);
  for (let i = 0; i < n; i++) {
    rgb[i * 3] = ((map[i] + 128) / 257) | 0;
    rgb[i * 3 + 1] = ((map[n + i] + 128) / 257) | 0;
    rgb[i * 3 + 2] = ((map[2 * n + i] + 128) / 257) | 0;
  }
  return rgb;
}
