// The preview's softening (preview.js): it spreads detail, keeps flat colour and the
// picture's total, and lets no transparent pixel's colour bleed into its neighbours.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { soften } from '../../src/preview.js';

/** RGBA pixels of `width` x `height`, each from `at(x, y)` -> [r, g, b, a]. */
function picture(width, height, at) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) data.set(at(x, y), (y * width + x) * 4);
  return data;
}
const pixel = (data, width, x, y) => Array.from(data.subarray((y * width + x) * 4, (y * width + x) * 4 + 4));

test('one bright pixel is spread over its neighbours, the edges held', () => {
  const data = picture(7, 5, (x, y) => (x === 3 && y === 2 ? [255, 255, 255, 255] : [0, 0, 0, 255]));
  soften(data, 7, 5, 2);
  const centre = pixel(data, 7, 3, 2)[0];
  assert.ok(centre > 0 && centre < 255, `centre ${centre}`);
  assert.ok(pixel(data, 7, 2, 2)[0] > 0 && pixel(data, 7, 3, 0)[0] > 0, 'reaches two pixels out');
  assert.equal(pixel(data, 7, 0, 0)[0], 0, 'never further');
  // Repeating the edge keeps the picture's total light, up to rounding.
  let total = 0;
  for (let i = 0; i < data.length; i += 4) total += data[i];
  assert.ok(Math.abs(total - 255) <= 12, `total ${total}`);
  for (let i = 3; i < data.length; i += 4) assert.equal(data[i], 255);
});

test('flat colour stays, and transparent pixels lend no colour', () => {
  const flat = picture(4, 3, () => [10, 200, 30, 255]);
  soften(flat, 4, 3, 3);
  for (let i = 0; i < flat.length; i += 4) assert.deepEqual(Array.from(flat.subarray(i, i + 4)), [10, 200, 30, 255]);
  // Red beside transparent black: the edge fades out, still red.
  const half = picture(6, 1, (x) => (x < 3 ? [255, 0, 0, 255] : [0, 0, 0, 0]));
  soften(half, 6, 1, 1);
  const [r, g, b, a] = pixel(half, 6, 3, 0);
  assert.ok(a > 0 && a < 255, `alpha ${a}`);
  assert.deepEqual([r, g, b], [255, 0, 0]);
});
