// The EXIF orientation reader over JPEG headers built byte by byte.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { jpegOrientation, orientationSoFar } from '../../src/exif.js';

const segment = (marker, payload) => [0xff, marker, (payload.length + 2) >> 8, (payload.length + 2) & 255, ...payload];

// An Exif APP1 payload whose IFD0 holds `entries` ([tag, type, count, value]).
function exif(entries, { little = true, ifd = 8 } = {}) {
  const b = [];
  const u16 = (v) => b.push(...(little ? [v & 255, v >> 8] : [v >> 8, v & 255]));
  const u32 = (v) => (little ? (u16(v & 0xffff), u16(v >>> 16)) : (u16(v >>> 16), u16(v & 0xffff)));
  b.push(...(little ? [0x49, 0x49] : [0x4d, 0x4d]));
  u16(42);
  u32(ifd);
  while (b.length < ifd) b.push(0);
  u16(entries.length);
  for (const [tag, type, count, value] of entries) {
    u16(tag);
    u16(type);
    u32(count);
    u16(value);
    u16(0);
  }
  u32(0);
  return [0x45, 0x78, 0x69, 0x66, 0, 0, ...b];
}

const jpeg = (...segments) => Uint8Array.from([0xff, 0xd8, ...segments.flat(), 0xff, 0xc0, 0, 11, 8, 0, 1, 0, 1, 1, 1, 0x11, 0]);
const withOrientation = (value, options) => jpeg(segment(0xe0, [0x4a, 0x46, 0x49, 0x46, 0]),
  segment(0xe1, exif([[0x010f, 2, 4, 0x4141], [0x0112, 3, 1, value]], options)));

test('each orientation in both byte orders, after other segments and tags', () => {
  for (const little of [true, false]) {
    for (let value = 1; value <= 8; value++) {
      assert.equal(jpegOrientation(withOrientation(value, { little })), value, `${value} ${little}`);
    }
  }
  // IFD0 further into the segment; XMP (another APP1) before the Exif one.
  assert.equal(jpegOrientation(jpeg(segment(0xe1, [...Buffer.from('http://ns.adobe.com/xap/1.0/\0'), 1, 2]),
    segment(0xe1, exif([[0x0112, 3, 1, 6]], { ifd: 40 })))), 6);
});

test('absent, cut short or hostile: 1', () => {
  const good = withOrientation(6);
  const app1 = good.indexOf(0xe1, 2) - 1;
  const tiffStart = app1 + 10;
  const poke = (at, ...values) => {
    const b = good.slice();
    b.set(values, at);
    return b;
  };
  const cases = [
    ['not a JPEG', Uint8Array.from([0x89, 0x50, 0x4e, 0x47])],
    ['empty', new Uint8Array(0)],
    ['no Exif', jpeg(segment(0xe0, [1, 2, 3]))],
    ['no orientation tag', jpeg(segment(0xe1, exif([[0x010f, 2, 4, 0x4141]])))],
    ['orientation 0', withOrientation(0)],
    ['orientation 9', withOrientation(9)],
    ['orientation as a LONG', jpeg(segment(0xe1, exif([[0x0112, 4, 1, 6]])))],
    ['orientation with two values', jpeg(segment(0xe1, exif([[0x0112, 3, 2, 6]])))],
    ['Exif after the frame header', Uint8Array.from([...jpeg(), ...segment(0xe1, exif([[0x0112, 3, 1, 6]]))])],
    ['IFD0 offset past the segment', poke(tiffStart + 4, 0xf0, 0xff, 0xff, 0x7f)],
    ['IFD0 offset inside the header', poke(tiffStart + 4, 2, 0, 0, 0)],
    ['byte order unknown', poke(tiffStart, 0x49, 0x4d)],
    ['segment length beyond the file', poke(app1 + 2, 0xff, 0xff).subarray(0, tiffStart + 20)],
  ];
  // Every cut that leaves the orientation entry (before the next-directory offset and
  // the frame header) incomplete.
  for (let cut = 0; cut < good.length - 13 - 4; cut++) cases.push(['cut to ' + cut, good.subarray(0, cut)]);
  for (const [what, bytes] of cases) assert.equal(jpegOrientation(bytes), 1, what);
});

test('the walk stops after a bounded number of segments', () => {
  const many = Array.from({ length: 200 }, () => segment(0xfe, [0x20]));
  assert.equal(jpegOrientation(jpeg(...many.slice(0, 40), segment(0xe1, exif([[0x0112, 3, 1, 3]])))), 3);
  assert.equal(jpegOrientation(jpeg(...many, segment(0xe1, exif([[0x0112, 3, 1, 3]])))), 1);
});

test('a file arriving in part: unknown until its segments tell, then as the whole file says', () => {
  const files = [
    [jpeg(segment(0xe0, [1, 2, 3]), segment(0xe1, exif([[0x0112, 3, 1, 6]]))), 6],
    [jpeg(segment(0xe0, [1, 2, 3])), 1],
    [Uint8Array.from([0x89, 0x50, 0x4e, 0x47]), 1],
  ];
  for (const [bytes, whole] of files) {
    assert.equal(jpegOrientation(bytes), whole);
    assert.equal(orientationSoFar(bytes), whole);
    let told = -1;
    for (let n = 0; n <= bytes.length; n++) {
      const got = orientationSoFar(bytes.subarray(0, n));
      assert.ok(got === 0 || got === whole, `${n} bytes: ${got}`);
      if (got && told < 0) told = n;
      if (told >= 0) assert.equal(got, whole, `${n} bytes, told at ${told}`);
    }
    // A JPEG is told no sooner than its segments end; anything else at once.
    if (whole === 6) assert.ok(told >= bytes.length - 15, `told at ${told} of ${bytes.length}`);
  }
});
