// A picture with copies shows its preview (the page's PreviewNNN line) while none of
// its files has arrived, blurred and at the picture's place, and the picture in its
// stead once it is in; a box without a preview shows its loading words as before. The
// server holds every protected file back until the test lets it go. In every engine.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { magick, startServer, tempDir, until } from '../support/harness.mjs';
import { convertInto, screenPixels, viewerState, waitFor } from '../support/browser.mjs';
import { ENGINES, launchEngine } from '../support/engines.mjs';

const site = tempDir('vgi-preview-');
let server;

before(async () => {
  // Red on the left, blue on the right: the preview's colours, and a sharp edge between
  // them that only the picture keeps.
  const photo = path.join(site, 'halves.png');
  magick(['-size', '800x600', 'xc:#E00000', '-fill', '#0000E0', '-draw', 'rectangle 400,0 799,599', photo]);
  convertInto(site, 'preview', [photo]);
  convertInto(site, 'plain', [photo], ['--widths', 'none']);
  // Without the preload links the page's load does not wait for the files held back
  // (WebKit's driver waits for the load before it runs anything in the page).
  for (const page of ['preview/halves.html', 'plain/halves.html']) {
    const file = path.join(site, page);
    fs.writeFileSync(file, fs.readFileSync(file, 'latin1').replace(/<link rel="preload"[^>]*>\r\n/g, ''), 'latin1');
  }
  server = await startServer(site);
});
after(() => server?.close());

// Holds back every protected file of `folder`; returns what lets them all go.
function holdFiles(folder) {
  const names = fs.readdirSync(path.join(site, folder)).filter((n) => n.endsWith('.class'));
  const releases = names.map((n) => server.gate(`${folder}/${n}`));
  return () => releases.forEach((release) => release());
}

// The colours the box shows at a few places, from a screenshot of its canvas: the middle
// of each half, just left and right of the middle, and two corners.
async function samples(browser) {
  const r = await browser.evaluate(() => {
    const c = document.querySelector('.vgi-viewer canvas').getBoundingClientRect();
    return { x: Math.ceil(c.x), y: Math.ceil(c.y), width: Math.floor(c.width) - 1, height: Math.floor(c.height) - 1 };
  });
  const rows = await screenPixels(browser, r);
  const h = rows.length;
  const w = rows[0].length;
  const at = (x, y) => rows[Math.round(y)][Math.round(x)];
  return {
    left: at(w / 4, h / 2), right: at((3 * w) / 4, h / 2), nearLeft: at(w / 2 - 4, h / 2), nearRight: at(w / 2 + 4, h / 2),
    topLeft: at(3, 3), bottomRight: at(w - 4, h - 4),
  };
}

const red = ([r, g, b]) => r > 170 && g < 60 && b < 60;
const blue = ([r, g, b]) => b > 170 && r < 60 && g < 60;

for (const engine of ENGINES) {
  describe(engine, () => {
    let browser;
    before(async () => {
      browser = await launchEngine(engine, { width: 700, height: 600 });
    });
    after(() => browser?.close());

    test('the preview is drawn before any file arrives, and the picture replaces it', async () => {
      const from = server.requests.length;
      const release = holdFiles('preview');
      try {
        await browser.goto(server.url('localhost', 'preview/halves.html'));
        await waitFor(browser, { showing: 'preview', frame: 0 });
        const held = await samples(browser);
        // Asked for, and still held back.
        assert.ok(server.requests.slice(from).some((r) => r.startsWith('/preview/') && r.endsWith('.class')), 'a file asked for');
        assert.ok(red(held.topLeft) && blue(held.bottomRight), `scaled to the box: ${JSON.stringify(held)}`);
        assert.ok(red(held.left) && blue(held.right), `the picture's colours: ${held.left} ${held.right}`);
        // Blurred: the edge between the halves is a blend.
        assert.ok(held.nearLeft[2] > 40 && held.nearRight[0] > 40, `blurred edge: ${held.nearLeft} ${held.nearRight}`);
        assert.equal((await viewerState(browser)).text, '', 'no loading words over it');
      } finally {
        release();
      }
      await waitFor(browser, { showing: 'image', frame: 0 });
      const shown = await samples(browser);
      assert.ok(red(shown.left) && blue(shown.right), `the picture: ${shown.left} ${shown.right}`);
      assert.ok(red(shown.nearLeft) && blue(shown.nearRight), `a sharp edge: ${shown.nearLeft} ${shown.nearRight}`);
      assert.deepEqual(await browser.problems(), []);
    });

    test('a box without a preview shows its loading words until the picture is in', async () => {
      const from = server.requests.length;
      const release = holdFiles('plain');
      try {
        await browser.goto(server.url('localhost', 'plain/halves.html'));
        await until(() => server.requests.slice(from).includes('/plain/halves_0800_0600_C.class'), 'the picture asked for');
        const state = await viewerState(browser);
        assert.equal(state.showing, 'text');
        assert.equal(state.text, 'Please wait while the image downloads...');
      } finally {
        release();
      }
      await waitFor(browser, { showing: 'image', frame: 0 });
      assert.deepEqual(await browser.problems(), []);
    });
  });
}
