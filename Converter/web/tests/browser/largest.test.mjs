// Pages of pictures converted with --largest, in every engine: a picture larger than the
// largest size has no protected original in the folder, and its page's frame names its
// copy of that size, which the viewer draws as the whole picture at that size (the box
// no larger), upright where the photo is stored on its side.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { magick, startServer, tempDir, until } from '../support/harness.mjs';
import { convertInto, makeSidewaysJpeg, waitFor } from '../support/browser.mjs';
import { ENGINES, launchEngine } from '../support/engines.mjs';

const site = tempDir('vgi-largest-');
const LARGEST = 800;
let server;

before(async () => {
  const originals = path.join(site, 'originals');
  fs.mkdirSync(originals);
  // A 2400 x 1800 picture with parts that show a crop, a shift or a turn.
  const photo = path.join(originals, 'photo.jpg');
  magick(['-size', '2400x1800', 'gradient:red-blue', '-fill', 'yellow', '-draw', 'rectangle 200,200 1000,900',
    '-fill', 'green', '-draw', 'circle 1800,1200 1800,1600', '-quality', '92', photo]);
  // Stored 1600 x 1200 on its side: shown 1200 x 1600.
  const side = makeSidewaysJpeg(path.join(originals, 'side.jpg'), 1600, 1200);
  const options = ['--largest', String(LARGEST), '--widths', '320'];
  const folder = convertInto(site, 'largest', [photo], options);
  convertInto(site, 'side', [side], options);
  const files = fs.readdirSync(folder).filter((f) => f.endsWith('.class')).sort();
  assert.deepEqual(files, ['photo_2400_1800_C_0320_0240.class', 'photo_2400_1800_C_0800_0600.class']);
  const page = fs.readFileSync(path.join(folder, 'photo.html'), 'latin1');
  assert.match(page, /<param name="Frame000" value="photo_2400_1800_C_0800_0600.class" \/>/);
  // The reference as the engines show it: upright.
  magick([side, '-auto-orient', '-define', 'png:exclude-chunk=all', path.join(originals, 'side-upright.png')]);
  server = await startServer(site);
});
after(() => server?.close());

// The protected files the server was asked for from `folder` since request `from`, each once.
function served(folder, from) {
  return [...new Set(server.requests.slice(from).filter((r) => r.startsWith(`/${folder}/`) && r.endsWith('.class'))
    .map((r) => r.slice(folder.length + 2)))];
}

// The canvas's size in pixels, the box's in device pixels, and how far the canvas's
// pixels are from the original's (scaled to the canvas by the browser):
// the mean difference of a channel. Runs in the page.
async function drawn(reference) {
  const canvas = document.querySelector('.vgi-viewer canvas');
  const c = canvas.getBoundingClientRect();
  const picture = await createImageBitmap(canvas);
  const original = await createImageBitmap(await (await fetch(reference)).blob(), {
    resizeWidth: picture.width, resizeHeight: picture.height, resizeQuality: 'high',
  });
  const pixels = (source) => {
    const k = document.createElement('canvas');
    k.width = picture.width;
    k.height = picture.height;
    const ctx = k.getContext('2d');
    ctx.drawImage(source, 0, 0);
    return ctx.getImageData(0, 0, k.width, k.height).data;
  };
  const got = pixels(picture);
  const want = pixels(original);
  let sum = 0;
  let count = 0;
  for (let k = 0; k < got.length; k++) {
    if (k % 4 === 3) continue;
    sum += Math.abs(got[k] - want[k]);
    count++;
  }
  return {
    size: [picture.width, picture.height],
    device: [Math.round(c.width * devicePixelRatio), Math.round(c.height * devicePixelRatio)],
    mean: sum / count,
  };
}

for (const engine of ENGINES) {
  describe(engine, () => {
    let browser;
    before(async () => {
      browser = await launchEngine(engine, { width: 1200, height: 1000, deviceScaleFactor: 1 });
    });
    after(() => browser?.close());

    // [folder, page, original, the published size]
    const cases = [
      ['largest', 'photo.html', '/originals/photo.jpg', [LARGEST, 600]],
      ['side', 'side.html', '/originals/side-upright.png', [600, LARGEST]],
    ];
    for (const [folder, page, reference, size] of cases) {
      test(`${folder}: the copy of the largest size is the whole picture, at that size`, async () => {
        const from = server.requests.length;
        await browser.goto(server.url('localhost', `${folder}/${page}`));
        await waitFor(browser, { showing: 'image', frame: 0 });
        // The box has the published size (a window larger than it), and the canvas holds
        // the whole picture in it.
        const d = await until(async () => {
          const got = await browser.evaluate(drawn, reference);
          return got.device[0] === size[0] && got.device[1] === size[1] && got.size[0] === size[0] ? got : null;
        }, `a box and canvas of ${size.join(' x ')}`);
        assert.deepEqual(d.size, size);
        assert.ok(d.mean < 4, `drawn pixels differ from the original's: mean ${d.mean}`);
        const name = folder === 'side' ? 'side_1600_1200_C_0600_0800.class' : 'photo_2400_1800_C_0800_0600.class';
        assert.deepEqual(served(folder, from), [name]);
        assert.deepEqual(await browser.problems(), []);
      });
    }
  });
}
