// The converter's own pages as a visitor finds them, in every engine: photos stored on
// their side (EXIF orientations 5 to 8) fetch the copy their upright box needs; a page
// fits the window, height included; titles, landmarks and names pass axe; a caption
// beyond ASCII reads as written; without a link a picture is a plain picture; a
// slideshow steps by its controls, the keyboard and touch. In Chromium also: nothing
// moves while a gallery of 30, a picture page and a slideshow load on a slow phone
// (every layout shift of the load counted), pinch zoom fetches the next copy, and the printed page
// names the picture.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { magick, repoRoot, startServer, tempDir, until } from '../support/harness.mjs';
import { convertInto, makeSidewaysJpeg, waitFor } from '../support/browser.mjs';
import { ENGINES, launchEngine, skipUnless } from '../support/engines.mjs';

const site = tempDir('vgi-pages-');
const PHONE = { width: 390, height: 844, deviceScaleFactor: 3 };
const DESKTOP = { width: 1366, height: 768 };
const CAPTION = 'Café at dawn — Ålesund';
let server;
// axe-core, run in the page as a function the driver compiles itself (the pages' policy
// refuses eval): its violations, each with the elements it found.
// eslint-disable-next-line no-new-func
const runAxe = new Function('arg', fs.readFileSync(path.join(repoRoot, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8') +
  ';\nreturn window.axe.run(document).then((r) => r.violations.map((v) => v.id + ": " + v.nodes.map((n) => n.target.join(" ")).join(", ")));');

before(async () => {
  const src = path.join(site, 'src');
  fs.mkdirSync(src);
  // 2400 x 1800 as stored, 1800 x 2400 as shown: copies 640 x 853 and 1280 x 1707.
  for (const o of [5, 6, 7, 8]) makeSidewaysJpeg(path.join(src, `side${o}.jpg`), 2400, 1800, o);
  convertInto(site, 'side', [5, 6, 7, 8].map((o) => path.join(src, `side${o}.jpg`)), ['--gallery']);
  // 30 pictures for the gallery, and a caption beyond ASCII on one of them.
  const colours = Array.from({ length: 30 }, (_, i) => `hsl(${i * 12},70%,50%)`);
  magick(['-size', '960x720', ...colours.map((c) => `plasma:${c}-white`), '-quality', '80', '+adjoin', path.join(src, 'g-%02d.jpg')]);
  const grid = colours.map((_, i) => path.join(src, `g-${String(i).padStart(2, '0')}.jpg`));
  convertInto(site, 'grid', grid, ['--gallery', '--gallery-title', 'Harbour walk']);
  convertInto(site, 'caption', [grid[0]], ['--alt', CAPTION]);
  convertInto(site, 'show', grid.slice(0, 4), ['--style', 'slideshow', '--delay', '3600000', '--alt', CAPTION]);
  convertInto(site, 'mark', [grid[1]], ['--watermark', 'Proof']);
  convertInto(site, 'styles', [grid[2]], ['--style', 'text-to-image', '--message', 'Hover to see']);
  convertInto(site, 'locked', [grid[3]], ['--domain', 'www.example.com', '--style', 'image-to-image', '--second-image', grid[4]]);
  server = await startServer(site);
});
after(() => server?.close());

// The copies the server was asked for from `folder` since request `from`.
function served(folder, from) {
  return server.requests.slice(from).filter((r) => r.startsWith(`/${folder}/`) && r.endsWith('.class')).map((r) => r.slice(folder.length + 2));
}

// What the page is: its title, landmarks, heading, description, declared charset, the
// box's place and name. Runs in the page.
function pageFacts() {
  const box = document.querySelector('.vgi-viewer');
  const r = box ? box.getBoundingClientRect() : null;
  const meta = document.querySelector('meta[name="description"]');
  return {
    title: document.title,
    charset: document.characterSet,
    mains: document.querySelectorAll('main').length,
    heading: (document.querySelector('h1') || {}).textContent,
    description: meta ? meta.content : null,
    box: r && { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width, height: r.height },
    name: box && box.getAttribute('aria-label'),
    tag: box && box.tagName,
    href: box && box.getAttribute('href'),
    viewport: [innerWidth, innerHeight],
    scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
  };
}

for (const engine of ENGINES) {
  describe(engine, () => {
    let browser;
    before(async () => {
      browser = await launchEngine(engine, DESKTOP);
    });
    after(() => browser?.close());

    test('orientations 5 to 8: an upright page, the copy the upright box needs on a desktop and a phone', async (t) => {
      const check = async (view, o, label) => {
        const from = server.requests.length;
        await view.goto(server.url('localhost', `side/side${o}.html`));
        await waitFor(view, { showing: 'image', frame: 0 });
        const f = await view.evaluate(pageFacts);
        const ratio = await view.evaluate(() => devicePixelRatio);
        // Upright before and after the picture came: a portrait frame.
        const shape = await view.evaluate(() => [...document.querySelector('svg.vgi-shape').getAttribute('viewBox').split(' ')].slice(2).map(Number));
        assert.deepEqual(shape, [1800, 2400], `${label} ${o}: the page's size`);
        assert.ok(Math.abs(f.box.width / f.box.height - 0.75) < 0.01, `${label} ${o}: a ${f.box.width} x ${f.box.height} box`);
        const device = Math.round(f.box.width * ratio);
        const want = device <= 640 ? 'side' + o + '_2400_1800_C_0640_0853.class' : 'side' + o + '_2400_1800_C_1280_1707.class';
        await until(() => served('side', from).includes(want), `${label} ${o}: ${want} for a box ${device} device pixels wide`);
        assert.ok(served('side', from).every((name) => name === want), `${label} ${o}: ${served('side', from)}`);
        return device;
      };
      for (const o of [5, 6, 7, 8]) {
        const device = await check(browser, o, 'desktop');
        assert.ok(device > 400 && device <= 640, `desktop: ${device}`);
      }
      if (skipUnless(t, browser, 'exactViewport', 'make a phone-sized view')) return;
      const phone = await launchEngine(engine, PHONE);
      try {
        for (const o of [5, 6, 7, 8]) {
          const device = await check(phone, o, 'phone');
          assert.ok(device > 640 && device <= 1280, `phone: ${device}`);
        }
        assert.deepEqual(await phone.problems(), []);
      } finally {
        await phone.close();
      }
      assert.deepEqual(await browser.problems(), []);
    });

    test('a picture page fits the window, height included, and is titled, landmarked and named; axe finds nothing', async () => {
      for (const [page, title, heading] of [['caption/g-00.html', CAPTION, CAPTION], ['side/side6.html', 'side6', 'side6'],
        ['grid/index.html', 'Harbour walk', 'Harbour walk'], ['show/slideshow.html', 'show', 'show'],
        ['styles/g-02.html', 'g-02', 'g-02'], ['locked/g-03.html', 'g-03', 'g-03']]) {
        await browser.setViewport(DESKTOP);
        await browser.goto(server.url('localhost', page));
        // A message over the picture, the lock notice on another site: what the box shows.
        if (page.startsWith('styles/')) await waitFor(browser, { showing: 'text', text: 'Hover to see' });
        else if (page.startsWith('locked/')) await waitFor(browser, { showing: 'text', text: /locked to another web site/ });
        else await waitFor(browser, { showing: 'image', frame: 0 });
        const f = await browser.evaluate(pageFacts);
        assert.equal(f.title, title, page);
        assert.equal(f.heading, heading, page);
        assert.equal(f.mains, 1, page);
        assert.equal(f.charset, 'UTF-8', page);
        assert.ok(f.description, page);
        if (!page.startsWith('grid/')) {
          assert.ok(f.box.bottom <= f.viewport[1] && f.box.right <= f.viewport[0], `${page}: the box ${JSON.stringify(f.box)} in ${f.viewport}`);
          assert.ok(f.scroll[1] <= f.viewport[1], `${page}: no scrolling down (${f.scroll})`);
        }
        const violations = await browser.evaluate(runAxe).catch((e) => [`axe could not run: ${e.message}`]);
        assert.deepEqual(violations, [], page);
      }
      assert.deepEqual(await browser.problems(), []);
    });

    test('scripts off: each box shows its picture\'s name and the notice at its size; the gallery a grid of named links', async () => {
      const off = await launchEngine(engine, { ...DESKTOP, scripts: false });
      try {
        const notices = () => off.evaluate(() => [...document.querySelectorAll('.vgi-frame')].slice(0, 3).map((frame) => {
          const said = frame.querySelector('.vgi-without');
          const f = frame.getBoundingClientRect();
          const t = said.getBoundingClientRect();
          const link = said.querySelector('a');
          return {
            visible: getComputedStyle(said).visibility === 'visible',
            text: said.textContent.replace(/\s+/g, ' ').trim(),
            size: [f.width, f.height],
            inside: t.top >= f.top - 0.5 && t.bottom <= f.bottom + 0.5 && t.width > 0,
            link: link ? link.getAttribute('href') : null,
            boxes: document.querySelectorAll('.vgi-viewer').length,
          };
        }));
        await off.goto(server.url('localhost', 'caption/g-00.html'));
        const [one] = await until(async () => {
          const n = await notices();
          return n.length && n.every((x) => x.visible) ? n : null;
        }, 'the notice');
        assert.match(one.text, new RegExp(`^${CAPTION} This picture needs JavaScript`));
        assert.ok(one.size[0] > 500 && Math.abs(one.size[0] / one.size[1] - 4 / 3) < 0.01 && one.inside, JSON.stringify(one));
        assert.equal(one.boxes, 0, 'no viewer ran');
        await off.goto(server.url('localhost', 'grid/index.html'));
        const cells = await until(async () => {
          const n = await notices();
          return n.length === 3 && n.every((x) => x.visible) ? n : null;
        }, 'the gallery\'s notices');
        assert.deepEqual(cells.map((c) => c.link), ['g-00.html', 'g-01.html', 'g-02.html']);
        for (const c of cells) assert.ok(c.size[0] >= 240 && Math.abs(c.size[0] / c.size[1] - 4 / 3) < 0.01 && c.inside, JSON.stringify(c));
      } finally {
        await off.close();
      }
    });

    test('a caption beyond ASCII reads as written; without --link a plain picture, named by its caption', async () => {
      await browser.setViewport(DESKTOP);
      await browser.goto(server.url('localhost', 'caption/g-00.html'));
      await waitFor(browser, { showing: 'image', frame: 0 });
      const f = await browser.evaluate(pageFacts);
      assert.deepEqual([f.title, f.heading, f.description, f.name], [CAPTION, CAPTION, CAPTION, CAPTION]);
      assert.deepEqual([f.tag, f.href], ['SPAN', null], 'no link');
      const bytes = fs.readFileSync(path.join(site, 'caption', 'g-00.html'));
      assert.ok(bytes.every((b) => b < 0x80), 'the page\'s bytes are ASCII');
      assert.deepEqual(await browser.problems(), []);
    });

    test('a slideshow: its controls by pointer and keyboard, the counter and the caption', async () => {
      await browser.setViewport(DESKTOP);
      await browser.goto(server.url('localhost', 'show/slideshow.html'));
      await waitFor(browser, { showing: 'image', frame: 0 });
      const bar = () => browser.evaluate(() => {
        const c = document.querySelector('.vgi-controls');
        const b = [...c.querySelectorAll('button')].map((x) => {
          const r = x.getBoundingClientRect();
          return { name: x.getAttribute('aria-label'), x: r.x + r.width / 2, y: r.y + r.height / 2 };
        });
        return { buttons: b, counter: c.querySelector('.vgi-counter').textContent, caption: c.querySelector('.vgi-caption').textContent };
      });
      let c = await bar();
      assert.deepEqual(c.buttons.map((b) => b.name), ['Previous picture', 'Pause', 'Next picture']);
      assert.deepEqual([c.counter, c.caption], ['1 / 4', CAPTION]);
      await browser.click(c.buttons[2].x, c.buttons[2].y);
      await waitFor(browser, { showing: 'image', frame: 1 });
      c = await bar();
      assert.equal(c.counter, '2 / 4');
      await browser.click(c.buttons[0].x, c.buttons[0].y);
      await waitFor(browser, { showing: 'image', frame: 0 });
      // Play and pause by the button: the visitor's choice, whatever the pointer (over the
      // box, which holds the slideshow until the visitor chooses).
      const before = (await bar()).buttons[1].name;
      const other = before === 'Play' ? 'Pause' : 'Play';
      await browser.click(c.buttons[1].x, c.buttons[1].y);
      await until(async () => (await bar()).buttons[1].name === other, `the button to say ${other}`);
      await browser.click(c.buttons[1].x, c.buttons[1].y);
      await until(async () => (await bar()).buttons[1].name === before, `the button to say ${before}`);
      // The keyboard: Tab to the box, the arrows step.
      await browser.evaluate(() => document.querySelector('.vgi-viewer').focus());
      await browser.press('ArrowLeft');
      await waitFor(browser, { showing: 'image', frame: 3 });
      assert.equal((await bar()).counter, '4 / 4');
      assert.deepEqual(await browser.problems(), []);
    });
  });
}

// What only Chromium can be made to do: a slow phone, touch gestures, pinch zoom, print.
describe('chromium', { skip: !ENGINES.includes('chromium') && 'VG_ENGINES leaves out chromium' }, () => {
  let chromium;
  before(async () => {
    ({ chromium } = await import('playwright-core'));
  });

  // Every layout shift from the start of the load until `ready` holds, with what moved.
  async function shiftsWhileLoading(url, phone, ready) {
    const browser = await chromium.launch({
      executablePath: process.env.VG_CHROMIUM || '/usr/bin/chromium',
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    try {
      const context = await browser.newContext(phone
        ? { viewport: { width: 412, height: 823 }, deviceScaleFactor: 2.625, isMobile: true, hasTouch: true }
        : { viewport: DESKTOP });
      const page = await context.newPage();
      if (phone) {
        const cdp = await context.newCDPSession(page);
        await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
        await cdp.send('Network.enable');
        await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 0.75e6 / 8 });
      }
      await page.addInitScript(() => {
        window.__shifts = [];
        new PerformanceObserver((list) => {
          for (const e of list.getEntries()) {
            window.__shifts.push({ value: e.value, moved: (e.sources || []).map((s) => (s.node ? s.node.nodeName + '.' + s.node.className : '?')) });
          }
        }).observe({ type: 'layout-shift', buffered: true });
      });
      await page.goto(url, { waitUntil: 'load' });
      await until(() => page.evaluate(ready), 'the pictures on the first screen', 120000);
      // Two frames more, for a shift of the last layout to be reported.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      return await page.evaluate(() => window.__shifts);
    } finally {
      await browser.close();
    }
  }

  const firstScreenShown = () => {
    const boxes = [...document.querySelectorAll('.vgi-viewer')].filter((b) => b.getBoundingClientRect().top < innerHeight);
    return boxes.length > 0 && boxes.every((b) => b.dataset.vgiShowing === 'image');
  };

  for (const [what, page, profiles] of [['a gallery of 30', 'grid/index.html', [true, false]],
    ['a picture page', 'side/side6.html', [true, false]], ['the slideshow', 'show/slideshow.html', [true]]]) {
    for (const phone of profiles) {
      test(`${what} on a ${phone ? 'slow phone' : 'desktop'}: every layout shift of the load adds up to at most 0.01`, async () => {
        const shifts = await shiftsWhileLoading(server.url('localhost', page), phone, firstScreenShown);
        const total = shifts.reduce((sum, s) => sum + s.value, 0);
        assert.ok(total <= 0.01, `shifts: ${JSON.stringify(shifts)}`);
      });
    }
  }

  describe('a phone', () => {
    let browser;
    let context;
    before(async () => {
      browser = await chromium.launch({
        executablePath: process.env.VG_CHROMIUM || '/usr/bin/chromium',
        args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
      });
      context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    });
    after(() => browser?.close());

    test('a slideshow by touch: a swipe steps, a tap pauses and a second tap plays', async () => {
      const page = await context.newPage();
      await page.goto(server.url('localhost', 'show/slideshow.html'));
      await waitFor(page, { showing: 'image', frame: 0 });
      const cdp = await context.newCDPSession(page);
      const r = await page.evaluate(() => document.querySelector('.vgi-viewer canvas').getBoundingClientRect().toJSON());
      const y = r.y + r.height / 2;
      const swipe = async (x0, x1) => {
        await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: x0, y }] });
        for (let k = 1; k <= 5; k++) await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x: x0 + ((x1 - x0) * k) / 5, y }] });
        await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      };
      await swipe(r.x + r.width * 0.8, r.x + r.width * 0.2);
      await waitFor(page, { showing: 'image', frame: 1 });
      await swipe(r.x + r.width * 0.2, r.x + r.width * 0.8);
      await waitFor(page, { showing: 'image', frame: 0 });
      const play = () => page.evaluate(() => document.querySelector('.vgi-controls button:nth-child(2)').getAttribute('aria-label'));
      assert.equal(await play(), 'Pause');
      await page.touchscreen.tap(r.x + r.width / 2, y);
      await until(async () => (await play()) === 'Play', 'a tap to pause');
      await page.touchscreen.tap(r.x + r.width / 2, y);
      await until(async () => (await play()) === 'Pause', 'a second tap to play');
      await page.close();
    });

    test('pinch zoom fetches the copy the box\'s larger device pixels need', async () => {
      const page = await context.newPage();
      const from = server.requests.length;
      await page.goto(server.url('localhost', 'side/side6.html'));
      await waitFor(page, { showing: 'image', frame: 0 });
      await until(() => served('side', from).length === 1, 'the first copy');
      assert.deepEqual(served('side', from), ['side6_2400_1800_C_1280_1707.class']);
      const cdp = await context.newCDPSession(page);
      await cdp.send('Emulation.setPageScaleFactor', { pageScaleFactor: 3 });
      await until(() => page.evaluate(() => visualViewport.scale > 2.9), 'the pinch');
      await until(() => served('side', from).includes('side6_2400_1800_C.class'), 'the picture itself, which a box of 3 x 1122 device pixels needs');
      await page.close();
    });
  });

  test('the printed page names the picture, and says it is not printed or carries the mark', async () => {
    const browser = await launchEngine('chromium', DESKTOP);
    try {
      for (const [page, name, line] of [['caption/g-00.html', CAPTION, true], ['mark/g-01.html', 'g-01', false]]) {
        await browser.goto(server.url('localhost', page));
        await waitFor(browser, { showing: 'image', frame: 0 });
        await browser.emulatePrint(true);
        const printed = await waitFor(browser, { showing: 'text', text: line ? `${name}\nThis picture is not printed.` : name });
        assert.ok(printed);
        await browser.emulatePrint(false);
        await waitFor(browser, { showing: 'image', frame: 0 });
      }
      assert.deepEqual(await browser.problems(), []);
    } finally {
      await browser.close();
    }
  });
});
