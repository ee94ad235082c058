// A picture with copies shows its preview while none of its files has arrived: from the
// page's first paint the colours of its markup (in the frame's shape), which the box lets
// show through, with no words over them, until the picture is in; where the markup has
// none, the viewer's own (the page's PreviewNNN line), blurred and at the picture's place;
// the picture in its stead once it is in; a box without a preview shows its loading words
// as before. The server holds vgi.js or every protected file back until the test lets it
// go. In every engine.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { magick, startServer, tempDir, until } from '../support/harness.mjs';
import { convertInto, screenPixels, viewerState, waitFor } from '../support/browser.mjs';
import { ENGINES, launchEngine, skipUnless } from '../support/engines.mjs';

const site = tempDir('vgi-preview-');
let server;

before(async () => {
  // Red on the left, blue on the right: the preview's colours, and a sharp edge between
  // them that only the picture keeps.
  const photo = path.join(site, 'halves.png');
  magick(['-size', '800x600', 'xc:#E00000', '-fill', '#0000E0', '-draw', 'rectangle 400,0 799,599', photo]);
  convertInto(site, 'preview', [photo]);
  convertInto(site, 'plain', [photo], ['--widths', 'none']);
  // Green borders around the picture's place.
  convertInto(site, 'markup', [photo], ['--border', '12', '--background', '00A000']);
  // Without the preload links the page's load does not wait for the files held back
  // (WebKit's driver waits for the load before it runs anything in the page).
  for (const page of ['preview/halves.html', 'plain/halves.html', 'markup/halves.html']) {
    const file = path.join(site, page);
    fs.writeFileSync(file, fs.readFileSync(file, 'latin1').replace(/<link rel="preload"[^>]*>\r\n/g, ''), 'latin1');
  }
  // The viewer's own preview is drawn where the markup has none (as in the gallery's boxes
  // after the first ones): the preview page without it.
  const file = path.join(site, 'preview/halves.html');
  const page = fs.readFileSync(file, 'latin1');
  const bare = page.replace(/<svg class="vgi-preview".*?<\/svg>(?=<\/svg>)/s, '');
  assert.notEqual(bare, page);
  fs.writeFileSync(file, bare, 'latin1');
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

// The box's colours once `shows` holds for them: the screen may still show the box as it
// was a moment after its state has changed (seen in WebKit). Fails with the last seen.
async function onScreen(browser, shows, what) {
  let seen;
  await until(async () => shows((seen = await samples(browser))), `${what} on screen`)
    .catch((e) => assert.fail(`${e.message}: ${JSON.stringify(seen)}`));
  return seen;
}

const red = ([r, g, b]) => r > 170 && g < 60 && b < 60;
const blue = ([r, g, b]) => b > 170 && r < 60 && g < 60;
const green = ([r, g, b]) => g > 130 && r < 60 && b < 60;

// A screenshot of the page's frame: the colours in the middle of the left and right
// quarters of the picture's place, and in the middle of the left border. Null while the
// frame is not laid out with its style sheet.
async function frameColours(browser) {
  const frame = await browser.evaluate(() => {
    const f = document.querySelector('.vgi-frame');
    const r = f && f.getBoundingClientRect();
    return r && r.width > 0 && getComputedStyle(f).display === 'inline-block'
      ? { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) } : null;
  }).catch(() => null); // between two documents
  if (!frame) return null;
  const png = await browser.screenshot({ clip: frame });
  return browser.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const shot = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const c = document.createElement('canvas');
    c.width = shot.width;
    c.height = shot.height;
    const ctx = c.getContext('2d');
    ctx.drawImage(shot, 0, 0);
    const at = (x, y) => Array.from(ctx.getImageData(Math.round(x), Math.round(y), 1, 1).data.slice(0, 3));
    const w = shot.width;
    const h = shot.height;
    const border = (12 * w) / 824; // the frame's 12 of 824 at its scale
    return { left: at(w / 4, h / 2), right: at((3 * w) / 4, h / 2), border: at(border / 2, h / 2) };
  }, png.toString('base64')).catch(() => null);
}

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
        const held = await onScreen(browser, (c) => red(c.topLeft) && blue(c.bottomRight), 'the preview scaled to the box');
        // Asked for, and still held back.
        assert.ok(server.requests.slice(from).some((r) => r.startsWith('/preview/') && r.endsWith('.class')), 'a file asked for');
        assert.ok(red(held.left) && blue(held.right), `the picture's colours: ${held.left} ${held.right}`);
        // Blurred: the edge between the halves is a blend.
        assert.ok(held.nearLeft[2] > 40 && held.nearRight[0] > 40, `blurred edge: ${held.nearLeft} ${held.nearRight}`);
        assert.equal((await viewerState(browser)).text, '', 'no loading words over it');
      } finally {
        release();
      }
      await waitFor(browser, { showing: 'image', frame: 0 });
      const shown = await onScreen(browser, (c) => red(c.nearLeft) && blue(c.nearRight), 'the picture, with a sharp edge');
      assert.ok(red(shown.left) && blue(shown.right), `the picture: ${shown.left} ${shown.right}`);
      assert.deepEqual(await browser.problems(), []);
    });

    test('the page\'s markup shows the preview before vgi.js has run, and the picture replaces it', async (t) => {
      if (skipUnless(t, browser, 'evaluateWhileLoading', 'look at a page still loading')) return;
      const release = server.gate('markup/vgi.js');
      const loading = browser.goto(server.url('localhost', 'markup/halves.html'));
      try {
        // The picture's colours in its place, the box's around it (the page may be painted
        // in steps while it loads).
        await until(async () => {
          const c = await frameColours(browser);
          return c && red(c.left) && blue(c.right) && green(c.border);
        }, 'the markup\'s preview painted');
        assert.equal(await browser.evaluate(() => document.querySelector('.vgi-viewer')), null, 'no viewer yet');
      } finally {
        release();
        await loading.catch(() => {});
      }
      await waitFor(browser, { showing: 'image', frame: 0 });
      await onScreen(browser, (c) => red(c.nearLeft) && blue(c.nearRight), 'the picture, sharp');
      assert.deepEqual(await browser.problems(), []);
    });

    test('the box lets the markup\'s preview show through, without words, and has its colour once it draws', async () => {
      const from = server.requests.length;
      const release = holdFiles('markup');
      try {
        await browser.goto(server.url('localhost', 'markup/halves.html'));
        await until(() => server.requests.slice(from).some((r) => r.startsWith('/markup/') && r.endsWith('.class')), 'a file asked for');
        await waitFor(browser, { showing: 'preview', frame: 0 });
        assert.equal((await viewerState(browser)).text, '', 'no loading words over it');
        const c = await frameColours(browser);
        assert.ok(red(c.left) && blue(c.right), `the markup's colours through the box: ${c.left} ${c.right}`);
        assert.ok(green(c.border), `the box's colour around: ${c.border}`);
      } finally {
        release();
      }
      await waitFor(browser, { showing: 'image', frame: 0 });
      assert.equal(await browser.evaluate(() => getComputedStyle(document.querySelector('.vgi-viewer')).backgroundColor), 'rgb(0, 160, 0)');
      const c = await frameColours(browser);
      assert.ok(red(c.left) && blue(c.right) && green(c.border), `the picture in its box: ${c.left} ${c.right} ${c.border}`);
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
