// Converted pages in every engine: the canvas holds the pixels the engine itself
// decodes from the original file (JPEG, PNG, GIF; TIFF against ImageMagick's reading),
// also where a later run that made copies has put the light viewer beside the pages, which
// loads its own decoders from vgi-decoders.js; keyed files show on their own host and a
// lock notice elsewhere.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { magick, samplesDir, startServer, tempDir, until } from '../support/harness.mjs';
import {
  canvasPixel, compareWithOriginal, convertInto, copyInto, makeSidewaysJpeg, waitFor,
} from '../support/browser.mjs';
import { ENGINES, launchEngine, skipUnless } from '../support/engines.mjs';
// These pages show the pictures themselves, decoded by the viewer: no smaller copies.
const convertOriginal = (site, folder, inputs, options = []) =>
  convertInto(site, folder, inputs, [...options, '--widths', 'none']);

const site = tempDir('vgi-engine-pixels-');
const originals = path.join(site, 'originals');
fs.mkdirSync(originals);
const SAMPLES = ['harbour-dusk.jpg', 'meadow.png', 'lantern.gif'];
const TIFFS = [
  ['rgb-lzw', ['-compress', 'lzw', '-type', 'TrueColor']],
  ['palette-packbits', ['-compress', 'rle', '-type', 'Palette']],
];
let server;

before(async () => {
  const inputs = SAMPLES.map((name) => path.join(samplesDir, name));
  for (const name of SAMPLES) copyInto(originals, path.join(samplesDir, name));
  const dir = path.join(site, 'tiff-src');
  fs.mkdirSync(dir);
  const base = path.join(dir, 'base.png');
  magick([path.join(samplesDir, 'meadow.png'), '-resize', '123x77!', '-depth', '8', base]);
  for (const [name, args] of TIFFS) {
    const tif = path.join(dir, `${name}.tif`);
    magick([base, '-define', 'tiff:rows-per-strip=10', ...args, tif]);
    // No engine here decodes TIFF: the reference is ImageMagick's reading as a PNG
    // without gamma or colour chunks.
    magick([tif, '-depth', '8', '-define', 'png:exclude-chunk=all', path.join(originals, `${name}.png`)]);
    inputs.push(tif);
  }
  convertOriginal(site, 'keyless', inputs);
  convertOriginal(site, 'keyed', inputs, ['--domain', 'localhost']);
  // The same pages, then a photo with copies into the same folder: its run writes the
  // light viewer as vgi.js, and its decoders beside it.
  const light = convertOriginal(site, 'light', inputs);
  const photo = path.join(dir, 'photo.jpg');
  magick(['-size', '1400x1000', 'gradient:red-blue', '-quality', '90', photo]);
  convertInto(site, 'light', [photo]);
  assert.ok(fs.existsSync(path.join(light, 'vgi-decoders.js')), 'the run with copies wrote the decoders');
  // A photo stored on its side (640 x 480, shown 480 x 640), pasted by its author into
  // a column 300 pixels wide.
  const sideways = convertOriginal(site, 'sideways', [makeSidewaysJpeg(path.join(originals, 'upright.jpg'), 640, 480)]);
  const block = fs.readFileSync(path.join(sideways, 'upright.html'), 'latin1').match(/<object class="vgi"[\s\S]*?<\/object>/)[0];
  fs.writeFileSync(path.join(sideways, 'column.css'), '.column { width: 300px; }\n');
  fs.writeFileSync(path.join(sideways, 'column.html'), '<!DOCTYPE html><html lang="en"><head><meta charset="windows-1252">' +
    '<title>Column</title><link rel="stylesheet" href="column.css"><script src="vgi.js" defer></script></head>' +
    '<body><div class="column">' + block + '</div></body></html>', 'latin1');
  // An upright photo larger than the same column, on a page whose first script notes what
  // the engine's JPEG decoder is given.
  const cloud = convertOriginal(site, 'cloud', [path.join(samplesDir, 'cloud study.jpg')]);
  copyInto(originals, path.join(samplesDir, 'cloud study.jpg'), 'cloud.jpg');
  const cloudBlock = fs.readFileSync(path.join(cloud, 'cloud study.html'), 'latin1').match(/<object class="vgi"[\s\S]*?<\/object>/)[0];
  fs.copyFileSync(path.join(sideways, 'column.css'), path.join(cloud, 'column.css'));
  fs.writeFileSync(path.join(cloud, 'spy.js'), 'window.__fed = [];\n' +
    'if (window.ImageDecoder) {\n' +
    '  const Decoder = window.ImageDecoder;\n' +
    '  window.ImageDecoder = function (init) { window.__fed.push(init.type + " " + init.data.constructor.name); return new Decoder(init); };\n' +
    '  window.ImageDecoder.isTypeSupported = Decoder.isTypeSupported;\n' +
    '}\n');
  fs.writeFileSync(path.join(cloud, 'column.html'), '<!DOCTYPE html><html lang="en"><head><meta charset="windows-1252">' +
    '<title>Column</title><link rel="stylesheet" href="column.css"><script src="spy.js"></script>' +
    '<script src="vgi.js" defer></script></head><body><div class="column">' + cloudBlock + '</div></body></html>', 'latin1');
  server = await startServer(site);
});
after(() => server?.close());

const PAGES = [
  ...SAMPLES.map((name) => [name.replace(/\.[^.]+$/, '.html'), name, 0]),
  // ImageMagick and the viewer may round a palette colour one step apart.
  ...TIFFS.map(([name]) => [`${name}.html`, `${name}.png`, 1]),
];

for (const engine of ENGINES) {
  describe(engine, () => {
    let browser;
    before(async () => {
      browser = await launchEngine(engine);
    });
    after(() => browser?.close());

    for (const folder of ['keyless', 'keyed', 'light']) {
      test(`${folder} JPEG, PNG, GIF and TIFF pixel for pixel`, async () => {
        for (const [pageName, original, tolerance] of PAGES) {
          const from = server.requests.length;
          await browser.goto(server.url('localhost', `${folder}/${pageName}`));
          await waitFor(browser, { showing: 'image', frame: 0 });
          const r = await compareWithOriginal(browser, `/originals/${encodeURIComponent(original)}`);
          assert.equal(r.blank, false, `${pageName}: something is drawn`);
          assert.deepEqual([r.width, r.height], r.natural, `${pageName}: canvas at the image's size`);
          assert.ok(r.most <= tolerance, `${pageName}: ${r.differing} samples differ, by up to ${r.most}`);
          assert.deepEqual(await browser.problems(), [], `${pageName}: no errors`);
          // The light viewer loads its decoders for a TIFF, and not for what the engine
          // decodes, except ahead of any picture without copies where the engine has no
          // ImageDecoder (it may be a GIF; see the test below).
          if (folder === 'light' && !original.endsWith('.gif')) {
            const loaded = server.requests.slice(from).includes('/light/vgi-decoders.js');
            const tiff = TIFFS.some(([name]) => pageName === `${name}.html`);
            assert.equal(loaded, tiff || !browser.can.imageDecoder, `${pageName}: decoders loaded`);
          }
        }
      });
    }

    test('light viewer, a GIF without copies: the decoders come with it where the engine has no ImageDecoder', async () => {
      const gif = '/light/lantern_0320_0240_C.class';
      const asked = (from, file) => server.requests.slice(from).includes(file);
      const from = server.requests.length;
      const release = server.gate(gif.slice(1));
      const loading = browser.goto(server.url('localhost', 'light/lantern.html'));
      try {
        await until(() => asked(from, gif), 'the GIF asked for');
        if (!browser.can.imageDecoder) await until(() => asked(from, '/light/vgi-decoders.js'), 'the decoders asked for while the GIF is held back');
      } finally {
        release();
      }
      await loading;
      await waitFor(browser, { showing: 'image', frame: 0 });
      assert.equal(asked(from, '/light/vgi-decoders.js'), !browser.can.imageDecoder);
      assert.deepEqual(await browser.problems(), []);
    });

    test('a photo on its side, larger than its box, stands upright at the box\'s size', async () => {
      await browser.goto(server.url('localhost', 'sideways/column.html'));
      await waitFor(browser, { showing: 'image', frame: 0 });
      const r = await compareWithOriginal(browser, '/originals/upright.jpg');
      assert.deepEqual(r.natural, [480, 640], 'the engine shows the photo upright');
      assert.deepEqual([r.width, r.height], [300, 400]);
      // Resizing while it decodes, WebKit may round a step away from resizing after.
      assert.ok(r.most <= 1, `${r.differing} samples differ, by up to ${r.most}`);
      assert.deepEqual(await browser.problems(), []);
    });

    test('an upright JPEG larger than its box is decoded while it arrives, at the box\'s size', async (t) => {
      if (skipUnless(t, browser, 'imageDecoder', 'decode while the file arrives (no ImageDecoder)')) return;
      await browser.goto(server.url('localhost', 'cloud/column.html'));
      await waitFor(browser, { showing: 'image', frame: 0 });
      assert.deepEqual(await browser.evaluate(() => window.__fed), ['image/jpeg ReadableStream']);
      const r = await compareWithOriginal(browser, '/originals/cloud.jpg');
      assert.deepEqual([r.width, r.height], [300, 225]);
      // Decoded at a scale of eighths, then resized: a step or few from resizing the whole.
      assert.ok(r.most <= 6, `${r.differing} samples differ, by up to ${r.most}`);
      assert.deepEqual(await browser.problems(), []);
    });

    test('a keyed page on another host shows the lock notice and draws nothing', async () => {
      await browser.goto(server.url('127.0.0.1', 'keyed/meadow.html'));
      await waitFor(browser, { showing: 'text', text: 'This image is locked to another web site.' });
      assert.deepEqual(await canvasPixel(browser, 5, 5), [0, 0, 0, 0]);
      assert.deepEqual(await browser.problems(), []);
    });
  });
}
