// Pages whose picture has smaller copies (WebP, protected like the picture): each box
// fetches the smallest copy that covers its place in device pixels, a larger one when
// the box grows and never a smaller one after it; the page's preload links start
// fetching that very copy before the viewer runs; keyed copies stay on their host; a
// page without copies fetches what it always has. Checked by the files the server
// served and the pixels drawn, in every engine.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { magick, samplesDir, startServer, tempDir, until } from '../support/harness.mjs';
import { convertInto, copyInto, waitFor } from '../support/browser.mjs';
import { ENGINES, launchEngine } from '../support/engines.mjs';

const site = tempDir('vgi-copies-');
const PHONE = { width: 390, height: 844, deviceScaleFactor: 3 };
const ORIGINAL = 'photo_2400_1800_C.class';
const COPY = { 640: 'photo_2400_1800_C_0640_0480.class', 1280: 'photo_2400_1800_C_1280_0960.class', 1920: 'photo_2400_1800_C_1920_1440.class' };
let server;

before(async () => {
  // A 2400 x 1800 picture with parts that show a shift, a turn or a wrong scale.
  const photo = path.join(site, 'photo.jpg');
  magick(['-size', '2400x1800', 'gradient:red-blue', '-fill', 'yellow', '-draw', 'rectangle 200,200 1000,900',
    '-fill', 'green', '-draw', 'circle 1800,1200 1800,1600', '-quality', '92', photo]);
  fs.mkdirSync(path.join(site, 'originals'));
  copyInto(path.join(site, 'originals'), photo);
  // The converter's own copies (640, 1280 and 1920 wide). The pages in `own` and
  // `damaged` keep their preload links (a preloaded copy is asked for whole); the others
  // lose them, as a box pasted into a page of the author's own, so that what they show
  // is the viewer's choice alone.
  for (const folder of ['phone', 'desktop', 'own', 'missing', 'damaged']) convertInto(site, folder, [photo]);
  convertInto(site, 'keyed', [photo], ['--domain', 'localhost']);
  convertInto(site, 'plain', [photo], ['--widths', 'none']);
  // A copy not there (a site uploaded in part), and one that is not a picture.
  fs.rmSync(path.join(site, 'missing', COPY[640]));
  fs.writeFileSync(path.join(site, 'damaged', COPY[640]), 'not a protected file');
  // A TIFF (400 x 300): the converter makes a copy at its own width, shown in its place.
  convertInto(site, 'tiff', [path.join(samplesDir, 'quarry.tif')]);
  for (const page of ['phone/photo.html', 'desktop/photo.html', 'keyed/photo.html', 'missing/photo.html', 'tiff/quarry.html']) {
    const file = path.join(site, page);
    fs.writeFileSync(file, fs.readFileSync(file, 'latin1').replace(/<link rel="preload"[^>]*>\r\n/g, ''), 'latin1');
  }
  fs.writeFileSync(path.join(site, 'phone.html'), '<!DOCTYPE html><html><head><meta charset="utf-8"><title>phone</title></head>'
    + `<body><iframe id="phone" src="phone/photo.html" width="${PHONE.width}" height="${PHONE.height}" frameborder="0"></iframe></body></html>`);
  server = await startServer(site);
});
after(() => server?.close());

// The protected files the server was asked for from `folder` since request `from`, in order.
function served(folder, from) {
  return server.requests.slice(from).filter((r) => r.startsWith(`/${folder}/`) && r.endsWith('.class')).map((r) => r.slice(folder.length + 2));
}

// The canvas's picture against the box's size in device pixels, and how far its pixels
// are from the original's, decoded by the browser and scaled to the same size: the
// mean difference of a channel and the share of channels more than 32 apart (lossy
// WebP blurs sharp edges of colour). Runs in the page.
async function drawn(reference) {
  const canvas = document.querySelector('.vgi-viewer canvas');
  const c = canvas.getBoundingClientRect();
  const picture = await createImageBitmap(canvas);
  const device = [Math.round(c.width * devicePixelRatio), Math.round(c.height * devicePixelRatio)];
  const out = { size: [picture.width, picture.height], device, ratio: devicePixelRatio };
  if (!reference) return out;
  const pixels = (source) => {
    const k = document.createElement('canvas');
    k.width = picture.width;
    k.height = picture.height;
    const ctx = k.getContext('2d');
    ctx.drawImage(source, 0, 0);
    return ctx.getImageData(0, 0, k.width, k.height).data;
  };
  const original = await createImageBitmap(await (await fetch(reference)).blob(), {
    resizeWidth: picture.width, resizeHeight: picture.height, resizeQuality: 'high',
  });
  const got = pixels(picture);
  const want = pixels(original);
  let sum = 0;
  let far = 0;
  let count = 0;
  for (let k = 0; k < got.length; k++) {
    if (k % 4 === 3) continue;
    const d = Math.abs(got[k] - want[k]);
    sum += d;
    count++;
    if (d > 32) far++;
  }
  return { ...out, mean: sum / count, far: far / count };
}

// Waits until the canvas holds the picture as it stays: of the box's device pixels, or a
// copy at its own size where that is at most a third larger than the box, in its
// proportions (the browser scales it as it paints).
function sharp(page, reference) {
  return until(async () => {
    const d = await page.evaluate(drawn, reference);
    const [[w, h], [boxWidth, boxHeight]] = [d.size, d.device];
    const boxSize = Math.abs(w - boxWidth) <= 1 && Math.abs(h - boxHeight) <= 1;
    const copyAsIs = w in COPY && w >= boxWidth && 4 * boxWidth >= 3 * w && Math.abs((h * boxWidth) / w - boxHeight) <= 1;
    return boxSize || copyAsIs ? d : null;
  }, 'a canvas of the box\'s device pixels, or of a copy a little larger');
}

for (const engine of ENGINES) {
  describe(engine, () => {
    test('a phone fetches the copy that covers its box and no larger', async () => {
      const from = server.requests.length;
      const browser = await launchEngine(engine, PHONE);
      try {
        let phone = browser;
        if (browser.can.exactViewport) await browser.goto(server.url('localhost', 'phone/photo.html'));
        else {
          await browser.goto(server.url('localhost', 'phone.html'));
          phone = await browser.frame('#phone');
        }
        await waitFor(phone, { showing: 'image', frame: 0 });
        const d = await sharp(phone, '/originals/photo.jpg');
        assert.equal(d.ratio, 3);
        // A box about 1120 device pixels wide: the 1280 copy covers it, the 640 one does not.
        assert.ok(d.device[0] > 640 && d.device[0] <= 1280, `the box is ${d.device[0]} device pixels wide`);
        assert.deepEqual(served('phone', from), [COPY[1280]]);
        // The light viewer, without the decoders a copy does not need.
        assert.ok(!server.requests.slice(from).includes('/phone/vgi-decoders.js'), 'no decoders fetched');
        // No more than a third larger: drawn as it is, not resized first.
        assert.deepEqual(d.size, [1280, 960]);
        assert.ok(d.mean < 3 && d.far < 0.02, `drawn pixels differ from the original's: mean ${d.mean}, far ${d.far}`);
        assert.deepEqual(await browser.problems(), []);
      } finally {
        await browser.close();
      }
    });

    test('the page starts fetching the copy its viewer takes before the viewer runs', async () => {
      // Windows of several widths and pixel ratios; WebKit's ratio is fixed at launch, and
      // its window no narrower than its toolbar.
      const windows = engine === 'webkit'
        ? [{ width: 600, height: 700, deviceScaleFactor: 1 }, { width: 1024, height: 700, deviceScaleFactor: 1 }]
        : [{ width: 390, height: 844, deviceScaleFactor: 3 }, { width: 412, height: 900, deviceScaleFactor: 2.625 },
          { width: 300, height: 600, deviceScaleFactor: 1 }, { width: 800, height: 600, deviceScaleFactor: 2 },
          { width: 1300, height: 800, deviceScaleFactor: 2 }];
      const taken = new Set();
      for (const window of windows) {
        const browser = await launchEngine(engine, window);
        try {
          const from = server.requests.length;
          await browser.goto(server.url('localhost', 'own/photo.html'));
          await waitFor(browser, { showing: 'image', frame: 0 });
          const d = await sharp(browser);
          // The viewer's rule: the smallest copy at least as wide as the box in device
          // pixels, else the picture itself.
          const width = [640, 1280, 1920].find((w) => w >= d.device[0]);
          const want = width ? COPY[width] : ORIGINAL;
          const label = `${window.width} x ${window.height} at ${window.deviceScaleFactor}: a box ${d.device[0]} wide`;
          // One request: the preload's, which the viewer's fetch then took. WebKit takes
          // a preloaded response only where it may keep it in its cache, which it never
          // does when driven by WebDriver: there the viewer fetches the same file again.
          const files = served('own', from);
          if (engine === 'webkit') assert.deepEqual([...new Set(files)], [want], label);
          else assert.deepEqual(files, [want], label);
          const how = await browser.evaluate((name) => performance.getEntriesByType('resource')
            .filter((e) => e.name.endsWith('/' + name)).map((e) => e.initiatorType), want);
          assert.deepEqual(engine === 'webkit' ? how.slice(0, 1) : how, ['link'], label);
          assert.deepEqual(await browser.problems(), [], label);
          taken.add(want);
        } finally {
          await browser.close();
        }
      }
      assert.ok(taken.size >= 2, 'the windows took different files');
    });

    describe('a desktop window', () => {
      let browser;
      before(async () => {
        browser = await launchEngine(engine, { width: 600, height: 700 });
      });
      after(() => browser?.close());

      test('the copy for its width; a wider window the next one up, a narrower one no smaller', async () => {
        const from = server.requests.length;
        await browser.goto(server.url('localhost', 'desktop/photo.html'));
        await waitFor(browser, { showing: 'image', frame: 0 });
        const first = await sharp(browser, '/originals/photo.jpg');
        assert.ok(first.device[0] <= 640, `the box is ${first.device[0]} device pixels wide`);
        assert.deepEqual(served('desktop', from), [COPY[640]]);
        assert.ok(first.mean < 3 && first.far < 0.02, `drawn pixels: mean ${first.mean}, far ${first.far}`);

        assert.equal((await browser.setViewport({ width: 1200, height: 700 })).width, 1200, 'the window widened');
        await until(() => served('desktop', from).length >= 2, 'the larger copy fetched');
        const wide = await sharp(browser, '/originals/photo.jpg');
        assert.ok(wide.device[0] > 640 && wide.device[0] <= 1280, `the box is ${wide.device[0]} device pixels wide`);
        assert.deepEqual(served('desktop', from), [COPY[640], COPY[1280]]);
        assert.ok(wide.mean < 3 && wide.far < 0.02, `drawn pixels: mean ${wide.mean}, far ${wide.far}`);

        // Narrower again: the larger copy is drawn smaller; nothing more is fetched.
        await browser.setViewport({ width: 600, height: 700 });
        const narrow = await sharp(browser, '/originals/photo.jpg');
        assert.ok(narrow.device[0] <= 640);
        assert.ok(narrow.mean < 3 && narrow.far < 0.02, `drawn pixels: mean ${narrow.mean}, far ${narrow.far}`);
        assert.deepEqual(served('desktop', from), [COPY[640], COPY[1280]]);
        assert.deepEqual(await browser.problems(), []);
      });

      test('a keyed page\'s copy refuses another host like the original', async () => {
        await browser.setViewport({ width: 600, height: 700 });
        const from = server.requests.length;
        await browser.goto(server.url('127.0.0.1', 'keyed/photo.html'));
        await waitFor(browser, { showing: 'text', text: 'This image is locked to another web site.' });
        assert.deepEqual(served('keyed', from), [COPY[640]]);
        await browser.goto(server.url('localhost', 'keyed/photo.html'));
        await waitFor(browser, { showing: 'image', frame: 0 });
        assert.deepEqual(served('keyed', from), [COPY[640], COPY[640]]);
      });

      test('a TIFF with a copy at its own width shows the copy', async () => {
        const from = server.requests.length;
        await browser.goto(server.url('localhost', 'tiff/quarry.html'));
        await waitFor(browser, { showing: 'image', frame: 0 });
        assert.deepEqual(served('tiff', from), ['quarry_0400_0300_C_0400_0300.class']);
        assert.deepEqual(await browser.problems(), []);
      });

      test('a copy missing or damaged: the picture itself, and no copy tried after it', async () => {
        for (const folder of ['missing', 'damaged']) {
          await browser.setViewport({ width: 600, height: 700 });
          const from = server.requests.length;
          await browser.goto(server.url('localhost', `${folder}/photo.html`));
          await waitFor(browser, { showing: 'image', frame: 0 });
          // WebKit fetches a preloaded file again (see above).
          const files = () => (engine === 'webkit' ? [...new Set(served(folder, from))] : served(folder, from));
          assert.deepEqual(files(), [COPY[640], ORIGINAL], folder);
          await browser.setViewport({ width: 1200, height: 700 });
          const wide = await sharp(browser, '/originals/photo.jpg');
          assert.ok(wide.device[0] > 640 && wide.mean < 3, `${folder}: the box is ${wide.device[0]} wide, mean ${wide.mean}`);
          assert.deepEqual(files(), [COPY[640], ORIGINAL], folder);
        }
        assert.deepEqual(await browser.problems(), []);
      });

      test('a page without copies fetches its picture alone', async () => {
        const from = server.requests.length;
        await browser.goto(server.url('localhost', 'plain/photo.html'));
        await waitFor(browser, { showing: 'image', frame: 0 });
        assert.deepEqual(served('plain', from), [ORIGINAL]);
        assert.deepEqual(await browser.problems(), []);
      });
    });
  });
}
