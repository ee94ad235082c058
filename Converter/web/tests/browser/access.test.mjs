// What screen readers and keyboard users get, in every engine: each box is named by the
// picture it shows, once; the label describes it; a focused box shows a ring that stands
// out from the box and the page, all of it in view even when the box is as high as the
// window.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { magick, startServer, tempDir, until } from '../support/harness.mjs';
import { boxRect, convertInto, everyBox, hex, makeSolidImages, screenPixels, waitFor } from '../support/browser.mjs';
import { ENGINES, launchEngine, skipUnless } from '../support/engines.mjs';

const site = tempDir('vgi-access-');
const BACK = [51, 102, 153];
let server;

// Pastes the <object> block of every page of `folder` (in `pages` order) into one page,
// with `edit` applied to each block; the page links the viewer's files.
function pastePage(folder, pages, edit, name) {
  const blocks = pages.map((p, i) => edit(fs.readFileSync(path.join(site, folder, p), 'latin1')
    .match(/<object class="vgi"[\s\S]*?<\/object>/)[0], i));
  fs.writeFileSync(path.join(site, folder, name), ['<!DOCTYPE html><html lang="en"><head><meta charset="utf-8">',
    '<title>Pasted</title><link rel="stylesheet" href="vgi.css"><script src="vgi.js" defer></script></head><body>',
    ...blocks.map((b) => `<p>${b}</p>`), '</body></html>'].join('\n'));
}

before(async () => {
  const src = path.join(site, 'src');
  fs.mkdirSync(src);
  const img = makeSolidImages(src);
  for (const [from, to] of [['red', 'Old_harbour'], ['green', 'Field in May'], ['blue', 'night sky']]) {
    fs.renameSync(img[from], path.join(src, `${to}.png`));
  }
  const photos = ['Old_harbour', 'Field in May', 'night sky'];
  convertInto(site, 'named', photos.map((p) => path.join(src, `${p}.png`)), ['--style', 'image-to-text',
    '--message', 'By the artist', '--status', 'Harbour, 1889']);
  // The first picture carries a caption, as the converter writes it after its frame.
  pastePage('named', photos.map((p) => `${p}.html`), (block, i) => (i === 0
    ? block.replace(/(<param name="Frame000" value="[^"]*" \/>\r?\n)/, '$1\t<param name="Caption000" value="The old harbour &#xE0; dusk" />\r\n')
    : block), 'gallery.html');
  // A box as high as the window (756 + 2 x 6), with the page around it, for the focus ring.
  magick(['-size', '600x756', 'xc:rgb(200,40,40)', '-define', 'png:exclude-chunk=all', path.join(src, 'tall.png')]);
  convertInto(site, 'tall', [path.join(src, 'tall.png')], ['--style', 'image-to-text', '--message', 'Tall',
    '--background', hex(BACK), '--border', '6']);
  const block = fs.readFileSync(path.join(site, 'tall', 'tall.html'), 'latin1').match(/<object class="vgi"[\s\S]*?<\/object>/)[0];
  fs.writeFileSync(path.join(site, 'tall', 'page.css'), 'body { margin: 0; background: #ffffff; } .space { height: 1500px; }\n');
  fs.writeFileSync(path.join(site, 'tall', 'page.html'), ['<!DOCTYPE html><html lang="en"><head><meta charset="utf-8">',
    '<title>Tall</title><link rel="stylesheet" href="vgi.css"><link rel="stylesheet" href="page.css">',
    '<script src="vgi.js" defer></script></head><body>',
    `<div class="space"></div><div>${block}</div><div class="space"></div>`, '</body></html>'].join('\n'));
  server = await startServer(site);
});
after(() => server?.close());

// The name, description and status line of every box of the page.
async function spoken(browser) {
  await everyBox(browser);
  return browser.evaluate(() => Array.from(document.querySelectorAll('.vgi-viewer'), (box) => {
    const described = box.getAttribute('aria-describedby');
    return {
      name: box.getAttribute('aria-label'),
      description: described ? document.getElementById(described).textContent : null,
      status: box.nextElementSibling.getAttribute('role') === 'status' ? box.nextElementSibling.textContent : null,
    };
  }));
}

// WCAG's contrast ratio of two [r, g, b] colours.
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.map((v) => {
      const s = v / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

for (const engine of ENGINES) {
  describe(engine, () => {
    let browser;
    before(async () => {
      browser = await launchEngine(engine, { width: 1024, height: 768 });
    });
    after(() => browser?.close());

    test('each box is named by its picture, once; the label describes it; notices stay on the status line', async () => {
      await browser.goto(server.url('localhost', 'named/gallery.html'));
      for (const i of [0, 1, 2]) await waitFor(browser, { showing: 'image', frame: 0 }, i);
      const description = 'Harbour, 1889';
      assert.deepEqual(await spoken(browser), [
        { name: 'The old harbour à dusk', description, status: '' },
        { name: 'Field in May', description, status: '' },
        { name: 'night sky', description, status: '' },
      ]);
      // The message over the picture is said on the status line and named with the picture.
      const r = await boxRect(browser, 1);
      await browser.mouse(r.x + 10, r.y + 10);
      await waitFor(browser, { showing: 'text', text: 'By the artist' }, 1);
      assert.deepEqual((await spoken(browser))[1], { name: 'Field in May: By the artist', description, status: 'By the artist' });
      assert.deepEqual(await browser.problems(), []);
    });

    // [how the page is scrolled before the box takes the focus]
    for (const [way, scrollTo] of [['from above', 0], ['from below', 1e6]]) {
      test(`focus ${way}: a ring in two tones that stand out from the box and the page, all of it in view`, async (t) => {
        if (skipUnless(t, browser, 'focusEvents', 'show a focus ring (its document never has the focus)')) return;
        await browser.goto(server.url('localhost', 'tall/page.html'));
        await waitFor(browser, { showing: 'image', frame: 0 }).catch(() => {}); // off screen: it may not load
        await browser.evaluate((y) => window.scrollTo(0, y), scrollTo);
        await browser.press('Tab');
        await until(() => browser.evaluate(() => document.activeElement.className === 'vgi-viewer'), 'the box focused');
        const view = await until(async () => {
          const got = await browser.evaluate(() => {
            const r = document.querySelector('.vgi-viewer').getBoundingClientRect();
            return { top: r.top, bottom: r.bottom, left: r.left, width: r.width, height: innerHeight };
          });
          return got.top >= 0 && got.bottom <= got.height ? got : null;
        }, 'the whole box in view');
        // A column of pixels across each edge, from the page into the box.
        const x = Math.round(view.left + view.width / 2);
        const edges = [['top', Math.round(view.top), 1], ['bottom', Math.round(view.bottom) - 1, -1]];
        for (const [edge, y, inward] of edges) {
          // The edge's pixel, 4 more inside and the page's outside it where it is in view.
          const pageSeen = inward > 0 ? y >= 1 : y + 1 < view.height;
          const start = inward > 0 ? y - (pageSeen ? 1 : 0) : y - 4;
          // A screenshot can lag the scroll by a paint: wait for one with the box in place.
          const column = await until(async () => {
            const rows = await screenPixels(browser, { x, y: start, width: 1, height: pageSeen ? 6 : 5 });
            const got = rows.map((row) => row[0]);
            if (inward < 0) got.reverse();
            return got[got.length - 1].every((v, j) => v === BACK[j]) ? got : null;
          }, `a screenshot with the box's ${edge} edge in place`);
          const [outer1, outer2, inner1, inner2, box] = pageSeen ? column.slice(1, 6) : column.slice(0, 5);
          if (pageSeen) assert.deepEqual(column[0], [255, 255, 255], `${edge}: the page`);
          assert.deepEqual(inner1, inner2, `${edge}: the inner tone is 2 pixels wide`);
          assert.deepEqual(outer1, outer2, `${edge}: the outer tone is 2 pixels wide`);
          assert.deepEqual(box, BACK, `${edge}: the box's border inside the ring`);
          assert.ok(contrast(inner1, box) >= 3, `${edge}: inner ${inner1} against the box ${box}`);
          assert.ok(contrast(outer1, [255, 255, 255]) >= 3, `${edge}: outer ${outer1} against the page`);
          assert.ok(contrast(inner1, outer1) >= 3, `${edge}: two tones, ${inner1} and ${outer1}`);
        }
        assert.deepEqual(await browser.problems(), []);
      });
    }
  });
}
