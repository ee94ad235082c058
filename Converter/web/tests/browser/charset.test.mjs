// A converted page's block pasted into a UTF-8 page, in every engine: the texts and the
// watermark read as the author typed them, as on the converter's own page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startServer, tempDir } from '../support/harness.mjs';
import { convertInto, makeSolidImages, waitFor } from '../support/browser.mjs';
import { ENGINES, launchEngine } from '../support/engines.mjs';

const site = tempDir('vgi-charset-');
const MESSAGE = 'Café « déjà vu » → 20 €';
const LABEL = 'Zoë’s café';
const MARK = '© Ünïcode';
let server;

before(async () => {
  const src = path.join(site, 'src');
  fs.mkdirSync(src);
  const img = makeSolidImages(src, 200, 150);
  const dir = convertInto(site, 'text', [img.green], ['--style', 'text-to-image', '--message', MESSAGE,
    '--status', LABEL, '--watermark', MARK]);
  const converted = fs.readFileSync(path.join(dir, 'green.html'), 'latin1');
  const block = converted.match(/<object class="vgi"[\s\S]*?<\/object>/)[0];
  const page = (body) => '<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>UTF-8</title>' +
    `<link rel="stylesheet" href="vgi.css"><script src="vgi.js" defer></script></head><body>${body}</body></html>`;
  fs.writeFileSync(path.join(dir, 'pasted.html'), page(block));
  // The same block with its texts written as UTF-8 characters: what the author means.
  const literal = block.replace(/&#x([0-9A-F]+);/gi, (_, h) => String.fromCodePoint(parseInt(h, 16)));
  assert.notEqual(literal, block, 'the converter writes references for what is not ASCII');
  fs.writeFileSync(path.join(dir, 'literal.html'), page(literal));
  server = await startServer(site);
});
after(() => server?.close());

for (const engine of ENGINES) {
  describe(engine, () => {
    let browser;
    before(async () => {
      browser = await launchEngine(engine);
    });
    after(() => browser?.close());

    test('the converter\'s page and its block pasted into a UTF-8 page say the same texts and draw the same mark', async () => {
      const seen = {};
      for (const name of ['green.html', 'pasted.html', 'literal.html']) {
        await browser.goto(server.url('localhost', `text/${name}`));
        await waitFor(browser, { showing: 'text', text: MESSAGE });
        seen[name] = await browser.evaluate(async () => {
          const box = document.querySelector('.vgi-viewer');
          const label = document.getElementById(box.getAttribute('aria-describedby'));
          const status = box.nextElementSibling.textContent;
          // The picture with its watermark, as the box shows it once entered.
          box.dispatchEvent(new PointerEvent('pointerenter', { pointerType: 'mouse' }));
          for (let i = 0; i < 500 && box.dataset.vgiShowing !== 'image'; i++) await new Promise(requestAnimationFrame);
          const bitmap = await createImageBitmap(box.querySelector('canvas'));
          const c = document.createElement('canvas');
          c.width = bitmap.width;
          c.height = bitmap.height;
          c.getContext('2d').drawImage(bitmap, 0, 0);
          const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
          let sum = 0;
          let lighter = 0;
          for (let k = 0; k < px.length; k += 4) {
            sum = (sum * 31 + px[k] + px[k + 1] * 7 + px[k + 2] * 13) % 1000000007;
            if (px[k] > 50) lighter++; // the mark's light letters, see-through, on the green
          }
          return { label: label.textContent, status, showing: box.dataset.vgiShowing, sum, lighter };
        });
      }
      assert.deepEqual(seen['pasted.html'], seen['literal.html'], 'the pasted block reads as written');
      assert.deepEqual(seen['green.html'], seen['literal.html'], 'the converter\'s page reads as written');
      const s = seen['literal.html'];
      assert.deepEqual([s.label, s.status, s.showing], [LABEL, MESSAGE, 'image']);
      assert.ok(s.lighter > 0, 'the mark is drawn');
      assert.deepEqual(await browser.problems(), []);
    });
  });
}
