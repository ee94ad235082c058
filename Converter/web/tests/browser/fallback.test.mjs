// A converted page before its viewer script runs and where it cannot run, in every
// engine, under the strict policy the test server sends: the box already has the
// picture's proportions and fits a narrow screen, nothing moves when the viewer takes
// its place, and without the viewer the box says in words that the image cannot be
// shown.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { samplesDir, startServer, tempDir, until } from '../support/harness.mjs';
import { boxRect, convertInto, waitFor } from '../support/browser.mjs';
import { ENGINES, launchEngine, skipUnless } from '../support/engines.mjs';

const site = tempDir('vgi-fallback-');
let server;

// Puts a paragraph below the box of `page`, to see whether it moves.
function addBelow(page) {
  const html = fs.readFileSync(page, 'latin1');
  fs.writeFileSync(page, html.replace('</body>', '<p class="below">Below the picture</p>\n</body>'), 'latin1');
}

before(async () => {
  const photo = path.join(samplesDir, 'cloud study.jpg'); // 1024 x 768
  addBelow(path.join(convertInto(site, 'late', [photo]), 'cloud study.html'));
  const without = convertInto(site, 'without', [photo]);
  fs.rmSync(path.join(without, 'vgi.js'));
  convertInto(site, 'refused', [photo]);
  server = await startServer(site);
  server.policy('refused/cloud study.html', "default-src 'self'; script-src 'none'");
});
after(() => server?.close());

// Where the page's parts are: the viewer element (or null once hidden), the box (or
// null before the viewer runs), the paragraph below and the page's width.
function layout(browser) {
  return browser.evaluate(() => {
    const rect = (e) => {
      if (!e || !e.getClientRects().length) return null;
      const r = e.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    };
    const below = document.querySelector('.below');
    const frame = document.querySelector('.vgi-frame');
    return {
      styled: !!frame && getComputedStyle(frame).display === 'inline-block', // vgi.css is in
      frame: rect(frame),
      object: rect(document.querySelector('object.vgi')),
      shape: rect(document.querySelector('.vgi-frame .vgi-shape')),
      box: rect(document.querySelector('.vgi-viewer')),
      below: below ? rect(below).y : null,
      scrollWidth: document.documentElement.scrollWidth,
      innerWidth,
    };
  }).catch(() => null); // between two documents
}

for (const engine of ENGINES) {
  describe(engine, () => {
    let browser;
    before(async () => {
      browser = await launchEngine(engine, { width: 390, height: 844 });
    });
    after(() => browser?.close());

    test('before the viewer runs: the picture\'s proportions on a 390-pixel screen, and nothing moves after', async (t) => {
      if (skipUnless(t, browser, 'evaluateWhileLoading', 'look at a page still loading')) return;
      if (skipUnless(t, browser, 'exactViewport', 'make a 390-pixel-wide view')) return;
      const release = server.gate('late/vgi.js');
      const loading = browser.goto(server.url('localhost', 'late/cloud study.html'));
      let released = 0;
      try {
        const early = await until(async () => {
          const l = await layout(browser);
          return l && l.styled && l.shape && l.shape.height > 0 && l.below !== null ? l : null;
        }, 'the page laid out without its viewer');
        // Shifts from here on are the viewer's.
        released = await browser.evaluate(() => performance.now());
        assert.equal(early.box, null, 'the viewer has not run yet');
        assert.ok(early.scrollWidth <= early.innerWidth, `no sideways scrolling: ${early.scrollWidth} > ${early.innerWidth}`);
        assert.ok(early.frame.width <= early.innerWidth - 16, `the box fits: ${early.frame.width}`);
        assert.ok(Math.abs(early.frame.height - (early.frame.width * 768) / 1024) <= 1,
          `the picture's proportions: ${early.frame.width} x ${early.frame.height}`);
        release();
        await loading;
        await waitFor(browser, { showing: 'image', frame: 0 });
        const late = await layout(browser);
        assert.equal(late.object, null, 'the viewer took the element\'s place');
        for (const k of ['x', 'y', 'width', 'height']) {
          assert.ok(Math.abs(late.box[k] - early.frame[k]) < 0.5, `the box over the frame: ${JSON.stringify([late.box, early.frame])}`);
        }
        assert.equal(late.below, early.below, 'what is below did not move');
      } finally {
        release();
        await loading.catch(() => {});
      }
      if (engine === 'chromium') {
        // The shifts since then, each with what moved, from where to where.
        const shifts = await browser.evaluate((since) => new Promise((resolve) => {
          const rect = (r) => r && [r.x, r.y, r.width, r.height].map(Math.round);
          new PerformanceObserver((list, observer) => {
            observer.disconnect();
            resolve(list.getEntries().filter((e) => e.startTime >= since).map((e) => ({
              at: Math.round(e.startTime - since),
              value: e.value,
              moved: (e.sources || []).map((s) => ({
                node: s.node ? `${s.node.nodeName}.${s.node.className || ''}` : null,
                from: rect(s.previousRect),
                to: rect(s.currentRect),
              })),
            })));
          }).observe({ type: 'layout-shift', buffered: true });
          // With no shift at all the observer never reports: a frame later, none there were.
          requestAnimationFrame(() => requestAnimationFrame(() => resolve([])));
        }), released);
        assert.deepEqual(shifts, [], `layout shifts once the viewer runs: ${JSON.stringify(shifts)}`);
      }
      assert.deepEqual(await browser.problems(), []);
    });

    // [page, why the viewer cannot run]
    const cases = [['without/cloud study.html', 'vgi.js is missing'], ['refused/cloud study.html', 'the policy refuses scripts']];
    for (const [page, why] of cases) {
      test(`${why}: the box says that the image cannot be shown here`, async () => {
        await browser.goto(server.url('localhost', page));
        const said = await until(() => browser.evaluate(() => {
          const text = document.querySelector('.vgi-frame .vgi-without');
          if (!text || getComputedStyle(text).visibility !== 'visible') return null;
          const t = text.getBoundingClientRect();
          const o = document.querySelector('.vgi-frame').getBoundingClientRect();
          return { text: text.textContent, inside: t.top >= o.top && t.bottom <= o.bottom && t.left >= o.left && t.right <= o.right };
        }), 'the words in the box');
        assert.match(said.text, /^cloud study\s*This picture needs JavaScript/);
        assert.equal(said.inside, true, 'the words are in the box');
        const r = await boxRect(browser).catch(() => null);
        assert.equal(r, null, 'no viewer ran');
        await browser.problems(); // the refused or missing script is reported; nothing else runs
      });
    }
  });
}
