// The watermark drawn once: where the page says its copies carry the mark in their
// pixels (WatermarkInFiles), the viewer draws the copy as it is, with no mark of its own
// over it; where they do not, it draws its mark over the copy. Checked against the copy
// itself, unprotected and decoded by the same browser, in every engine.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { magick, startServer, tempDir, vellagard } from '../support/harness.mjs';
import { compareWithOriginal, convertInto, waitFor } from '../support/browser.mjs';
import { ENGINES, launchEngine } from '../support/engines.mjs';

const site = tempDir('vgi-mark-in-files-');
// A TIFF gets a copy at its own size: at a pixel ratio of 1 the box shows that copy
// pixel for pixel.
const COPY = 'grain_0300_0200_C_0300_0200.class';
let server;

before(async () => {
  const tiff = path.join(site, 'grain.tif');
  magick(['-size', '300x200', '-seed', '6', 'plasma:fractal', tiff]);
  for (const [folder, options] of [['infiles', ['--watermark-in-files']], ['overlay', []]]) {
    const dir = convertInto(site, folder, [tiff], ['--watermark', 'Quillmere proof', ...options]);
    assert.ok(fs.existsSync(path.join(dir, COPY)), `${folder}: the copy at the picture's size`);
    const page = fs.readFileSync(path.join(dir, 'grain.html'), 'latin1');
    assert.equal(page.includes('name="WatermarkInFiles" value="1"'), folder === 'infiles', folder);
    // The copy as a plain WebP beside the pages, for the browser to decode.
    vellagard(['unprotect', path.join(dir, COPY), path.join(site, `${folder}-copy.webp`)]);
  }
  server = await startServer(site);
});
after(() => server?.close());

// The files of `folder` the server was asked for since request `from`.
function served(folder, from) {
  return server.requests.slice(from).filter((r) => r.startsWith(`/${folder}/`) && r.endsWith('.class'));
}

for (const engine of ENGINES) {
  describe(engine, () => {
    let browser;
    before(async () => {
      browser = await launchEngine(engine, { width: 800, height: 600, deviceScaleFactor: 1 });
    });
    after(() => browser?.close());

    test('a copy with the mark in its pixels is drawn as it is; one without gets the viewer\'s mark', async () => {
      const drawn = {};
      for (const folder of ['infiles', 'overlay']) {
        const from = server.requests.length;
        await browser.goto(server.url('localhost', `${folder}/grain.html`));
        await waitFor(browser, { showing: 'image', frame: 0 });
        // (WebKit driven by WebDriver fetches a preloaded file again: once each is enough.)
        assert.deepEqual([...new Set(served(folder, from))], [`/${folder}/${COPY}`], `${folder}: the copy fetched`);
        drawn[folder] = await compareWithOriginal(browser, `/${folder}-copy.webp`);
        assert.deepEqual([drawn[folder].width, drawn[folder].height], [300, 200], `${folder}: drawn pixel for pixel`);
      }
      // The mark once: the canvas holds the copy's own pixels, nothing drawn over them.
      assert.equal(drawn.infiles.most, 0, `${drawn.infiles.differing} samples differ, by up to ${drawn.infiles.most}`);
      // Without the mark in the copy, the viewer draws its own over it.
      const samples = 300 * 200 * 3;
      assert.ok(drawn.overlay.differing > samples * 0.02, `the viewer's mark: ${drawn.overlay.differing} samples differ`);
      // And the copy with the mark is not the plain one: the mark is in its pixels.
      const copies = await browser.evaluate(async () => {
        const pixels = async (url) => {
          const bitmap = await createImageBitmap(await (await fetch(url)).blob());
          const c = document.createElement('canvas');
          c.width = bitmap.width;
          c.height = bitmap.height;
          const ctx = c.getContext('2d');
          ctx.drawImage(bitmap, 0, 0);
          return ctx.getImageData(0, 0, c.width, c.height).data;
        };
        const [a, b] = await Promise.all([pixels('/infiles-copy.webp'), pixels('/overlay-copy.webp')]);
        let far = 0;
        for (let k = 0; k < a.length; k++) if (k % 4 !== 3 && Math.abs(a[k] - b[k]) > 24) far++;
        return far;
      });
      assert.ok(copies > samples * 0.02, `the marked copy differs from the plain one in ${copies} samples`);
      assert.deepEqual(await browser.problems(), []);
    });
  });
}
