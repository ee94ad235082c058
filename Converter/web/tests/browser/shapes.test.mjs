// Pictures of other shapes and sizes than the first in one box, in every engine: each is
// drawn keeping its proportions, centred on the box's colour, never enlarged; the first
// still sets the box's size.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { magick, startServer, tempDir, until } from '../support/harness.mjs';
import { boxRect, convertInto, hex, waitFor } from '../support/browser.mjs';
import { ENGINES, launchEngine } from '../support/engines.mjs';

const site = tempDir('vgi-shapes-');
const BACK = [32, 48, 64];
let server;

before(async () => {
  const src = path.join(site, 'src');
  fs.mkdirSync(src);
  const solid = (name, size, colour) => {
    const file = path.join(src, name);
    magick(['-size', size, `xc:${colour}`, '-define', 'png:exclude-chunk=all', file]);
    return file;
  };
  const first = solid('first.png', '400x300', 'rgb(255,0,0)');
  const wide = solid('wide.png', '600x200', 'rgb(0,160,0)');
  const small = solid('small.png', '100x50', 'rgb(0,0,255)');
  const look = ['--background', hex(BACK), '--style', 'image-to-image'];
  convertInto(site, 'wide', [first], [...look, '--second-image', wide]);
  convertInto(site, 'small', [first], [...look, '--second-image', small]);
  server = await startServer(site);
});
after(() => server?.close());

// The part of viewer 0's picture that is not the box's colour: its bounding box in
// canvas pixels, and the canvas's size.
function picturePart(browser, back) {
  return browser.evaluate(async (want) => {
    const canvas = document.querySelector('.vgi-viewer canvas');
    const bitmap = await createImageBitmap(canvas);
    const c = document.createElement('canvas');
    c.width = bitmap.width;
    c.height = bitmap.height;
    const ctx = c.getContext('2d');
    ctx.drawImage(bitmap, 0, 0);
    const px = ctx.getImageData(0, 0, c.width, c.height).data;
    let left = c.width;
    let top = c.height;
    let right = -1;
    let bottom = -1;
    for (let y = 0; y < c.height; y++) {
      for (let x = 0; x < c.width; x++) {
        const k = (y * c.width + x) * 4;
        const off = px[k + 3] < 128 || [0, 1, 2].some((j) => Math.abs(px[k + j] - want[j]) > 40);
        if (!off) continue;
        left = Math.min(left, x);
        right = Math.max(right, x);
        top = Math.min(top, y);
        bottom = Math.max(bottom, y);
      }
    }
    const mid = ((c.height >> 1) * c.width + (c.width >> 1)) * 4;
    return {
      canvas: [c.width, c.height], part: [left, top, right + 1 - left, bottom + 1 - top],
      middle: Array.from(px.slice(mid, mid + 3)),
    };
  }, back);
}

for (const engine of ENGINES) {
  describe(engine, () => {
    let browser;
    before(async () => {
      browser = await launchEngine(engine);
    });
    after(() => browser?.close());

    // [page, the second picture's colour, where it goes in the 400 x 300 box]
    const cases = [
      ['wide/first.html', [0, 160, 0], [0, 83, 400, 133]], // 600 x 200 scaled to fit
      ['small/first.html', [0, 0, 255], [150, 125, 100, 50]], // 100 x 50, never enlarged
    ];
    for (const [page, colour, place] of cases) {
      test(`${page.split('/')[0]}: the second picture keeps its proportions, centred on the box's colour`, async () => {
        await browser.mouse(600, 700); // away, so that moving over the box enters it
        await browser.goto(server.url('localhost', page));
        await waitFor(browser, { showing: 'image', frame: 0 });
        const first = await picturePart(browser, BACK);
        assert.deepEqual(first.canvas, [400, 300], 'the first picture sets the box');
        assert.deepEqual(first.part, [0, 0, 400, 300], 'the first picture fills it');
        const r = await boxRect(browser);
        assert.deepEqual([r.width, r.height], [400, 300]);
        await browser.mouse(r.x + 200, r.y + 150);
        await waitFor(browser, { showing: 'image', frame: 1 });
        const second = await until(async () => {
          const got = await picturePart(browser, BACK);
          return got.middle.every((v, j) => Math.abs(v - colour[j]) <= 2) ? got : null;
        }, 'the second picture in the middle of the box');
        assert.deepEqual(second.canvas, [400, 300], 'the box keeps its size');
        second.part.forEach((v, j) => assert.ok(Math.abs(v - place[j]) <= 1, `placed at ${second.part}, not ${place}`));
        assert.deepEqual(await browser.problems(), []);
      });
    }
  });
}
