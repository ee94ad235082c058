// The converter's own gallery page (convert --gallery), in every engine: a grid of as
// many columns as fit (one on a phone) that never scrolls sideways, cells holding each
// picture's proportions before anything arrives, only the boxes near the screen
// fetching, Tab and Enter through the grid, and each box opening its picture's page
// (in a slideshow run, the slideshow at that picture).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { magick, startServer, tempDir, until } from '../support/harness.mjs';
import { convertInto, everyBox, waitFor } from '../support/browser.mjs';
import { ENGINES, launchEngine } from '../support/engines.mjs';

const site = tempDir('vgi-engine-gallery-page-');
const COUNT = 48;
const PHONE = { width: 390, height: 844 };
let server;
const names = []; // each picture's name, in the run's order
let files = []; // each box's protected file

before(async () => {
  const src = path.join(site, 'src');
  fs.mkdirSync(src);
  // Landscape and portrait pictures in turn, one colour each.
  const made = [];
  for (let i = 0; i < COUNT; i++) {
    const name = `photo-${String(i).padStart(2, '0')}`;
    const file = path.join(src, name + '.png');
    magick(['-size', i % 2 ? '240x320' : '320x240', `xc:hsl(${(i * 7) % 360},80%,50%)`, file]);
    made.push(file);
    names.push(name);
  }
  const dir = convertInto(site, 'trip', made, ['--gallery', '--gallery-title', 'Our trip', '--widths', 'none']);
  const index = fs.readFileSync(path.join(dir, 'index.html'), 'utf8');
  files = [...index.matchAll(/name="Frame000" value="([^"]+)"/g)].map((m) => m[1]);
  // The same page without its script: what a visitor sees before anything arrives.
  fs.writeFileSync(path.join(dir, 'still.html'), index.replace(/<script[^>]*><\/script>\r\n/, ''));
  // A slideshow that stays on the picture it opens at.
  convertInto(site, 'show', made.slice(0, 3), ['--gallery', '--style', 'slideshow', '--delay', '3600000', '--widths', 'none']);
  // A host page for an engine whose window cannot be as narrow as a phone.
  for (const page of ['index', 'still']) {
    fs.writeFileSync(path.join(site, `phone-${page}.html`), '<!DOCTYPE html><html><head><meta charset="utf-8"><title>phone</title></head>'
      + `<body><iframe id="phone" src="trip/${page}.html" width="${PHONE.width}" height="${PHONE.height}" frameborder="0"></iframe></body></html>`);
  }
  server = await startServer(site);
});
after(() => server?.close());

// The grid as laid out: each cell's box (the viewer's, else the fallback's shape), the
// grid's columns and the page's widths. Runs in the page.
function grid() {
  const cells = [...document.querySelectorAll('ul.vgi-gallery > li')].map((li) => {
    const box = li.querySelector('.vgi-viewer') || li.querySelector('.vgi-shape');
    const r = box.getBoundingClientRect();
    return { left: Math.round(r.left), top: Math.round(r.top + scrollY), width: r.width, height: r.height };
  });
  return {
    cells,
    columns: getComputedStyle(document.querySelector('ul.vgi-gallery')).gridTemplateColumns.split(' ').length,
    viewport: document.documentElement.clientWidth,
    scrollWidth: document.documentElement.scrollWidth,
    title: document.title,
    heading: document.querySelector('h1').textContent,
  };
}

for (const engine of ENGINES) {
  describe(engine, () => {
    let browser;
    before(async () => {
      browser = await launchEngine(engine, { width: 1024, height: 768 });
    });
    after(() => browser?.close());

    // The page at the browser's width, or in a phone-sized frame where it cannot be
    // made that narrow.
    async function open(page, phone) {
      if (!phone) {
        await browser.setViewport({ width: 1024, height: 768 });
        await browser.goto(server.url('localhost', `trip/${page}.html`));
        return browser;
      }
      if (browser.can.exactViewport) {
        await browser.setViewport(PHONE);
        await browser.goto(server.url('localhost', `trip/${page}.html`));
        return browser;
      }
      await browser.goto(server.url('localhost', `phone-${page}.html`));
      return browser.frame('#phone');
    }

    for (const [width, phone, columns] of [['desktop', false, (n) => n >= 3], ['phone', true, (n) => n === 1]]) {
      test(`${width}: the grid fits the screen and the cells keep their places and proportions`, async () => {
        const still = await (await open('still', phone)).evaluate(grid);
        const view = await open('index', phone);
        await waitFor(view, { showing: 'image', frame: 0 }, 1);
        const live = await view.evaluate(grid);
        assert.equal(live.title, 'Our trip');
        assert.equal(live.heading, 'Our trip');
        assert.ok(columns(live.columns), `${live.columns} columns on a ${live.viewport} wide screen`);
        assert.ok(live.scrollWidth <= live.viewport, `the page is ${live.scrollWidth} wide on a ${live.viewport} screen`);
        for (const [i, c] of still.cells.entries()) {
          const want = i % 2 ? 240 / 320 : 320 / 240;
          assert.ok(Math.abs(c.width / c.height - want) < 0.02, `cell ${i} before the viewer is ${c.width} x ${c.height}`);
          assert.ok(c.left >= 0 && c.left + c.width <= live.viewport + 0.5, `cell ${i} spans ${c.left} + ${c.width}`);
        }
        // The viewer's boxes take the fallback's places: nothing moves as they start.
        for (const i of [0, 1]) {
          for (const k of ['left', 'top', 'width', 'height']) {
            assert.ok(Math.abs(live.cells[i][k] - still.cells[i][k]) <= 1, `box ${i} ${k}: ${live.cells[i][k]}, before ${still.cells[i][k]}`);
          }
        }
        assert.deepEqual(await browser.problems(), []);
      });
    }

    test('only the boxes near the screen fetch their pictures', async () => {
      const view = browser;
      await browser.setViewport({ width: 1024, height: 768 });
      server.requests.length = 0;
      await browser.goto(server.url('localhost', 'trip/index.html'));
      await waitFor(view, { showing: 'image', frame: 0 }, 0);
      const fetched = () => {
        const asked = new Set(server.requests);
        return files.map((f, i) => (asked.has(`/trip/${f}`) ? i : -1)).filter((i) => i >= 0);
      };
      // Settled once the browser accounts for every file the server sent.
      const first = await until(async () => {
        const asked = fetched();
        const resources = (await browser.resources()).filter((u) => u.endsWith('.class'));
        return resources.length === asked.length && asked;
      }, 'the browser to account for every file the server sent');
      assert.ok(first.length >= 3 && first.length < COUNT / 2, `at the top ${first.length} boxes fetched: ${first}`);
      assert.ok(!first.includes(COUNT - 1), 'the last box waits');
      await browser.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      await waitFor(view, { showing: 'image', frame: 0 }, COUNT - 1);
      assert.ok(fetched().length < COUNT, 'the middle boxes still wait');
      assert.deepEqual(await browser.problems(), []);
    });

    test('Tab goes from box to box in order and Enter opens that picture\'s page', async () => {
      await open('index', false);
      await waitFor(browser, { showing: 'image', frame: 0 }, 0);
      for (let i = 0; i < 3; i++) {
        await browser.press('Tab');
        await until(() => browser.evaluate((k) => document.activeElement === document.querySelectorAll('.vgi-viewer')[k], i), `box ${i} to take the focus`);
      }
      await browser.press('Enter');
      await until(async () => (await browser.url()) === server.url('localhost', `trip/${names[2]}.html`), 'the third picture\'s page');
      await waitFor(browser, { showing: 'image', frame: 0 });
      assert.deepEqual(await browser.problems(), []);
    });

    test('each box links its picture\'s page; in a slideshow run the slideshow at that picture', async () => {
      await open('index', false);
      await everyBox(browser);
      const links = await browser.evaluate(() => [...document.querySelectorAll('.vgi-viewer')].map((a) => a.getAttribute('href')));
      assert.deepEqual(links, names.map((n) => server.url('localhost', `trip/${n}.html`)));
      await browser.goto(server.url('localhost', 'show/index.html'));
      await waitFor(browser, { showing: 'image', frame: 0 }, 2);
      const shows = await browser.evaluate(() => [...document.querySelectorAll('.vgi-viewer')].map((a) => a.getAttribute('href')));
      assert.deepEqual(shows, [1, 2, 3].map((k) => server.url('localhost', 'show/slideshow.html') + '#' + k));
      await browser.goto(shows[2]);
      const shown = await waitFor(browser, { showing: 'image' });
      assert.equal(shown.frame, '2', 'the slideshow opens at the third picture');
      assert.deepEqual(await browser.problems(), []);
    });
  });
}
