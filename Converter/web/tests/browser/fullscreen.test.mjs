// Full screen and deep zoom over a 12000 x 8000 picture: the control by keyboard and
// pointer, the Fullscreen API and the layer over the window where there is none, each
// zoom and pan input fetching the tiles of the level the screen needs in view and no
// others, the picture under the tiles while they arrive, tiles where they belong, the
// watermark over a zoomed view, a pyramid locked to another site, and the page's
// budget held while zooming and panning.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import zlib from 'node:zlib';

import { launchBrowser, startServer, tempDir, until, vellagard } from '../support/harness.mjs';
import { assertNoProblems, convertInto, openPage, waitFor } from '../support/browser.mjs';
import { ENGINES, PLAYWRIGHT_ONLY, launchEngine } from '../support/engines.mjs';
import { clampView, fitScale, fittedView, levelFor, scaleLimits, tilesInView, zoomLevels } from '../../src/zoom.js';

const site = tempDir('vgi-zoom-');
const W = 12000;
const H = 8000;
const TILE = 254;
const LEVELS = zoomLevels(W, H, TILE);
const ZOOM = 'stripes_12000_8000_C_zoom';
const SCREEN = { width: 1280, height: 720 };
let server;
let browser;

// A W x H PNG of vertical stripes, 8 pixels of blue then 8 of yellow, written here
// (ImageMagick's limits refuse a picture this large).
async function stripesPng(file, W, H) {
  const row = Buffer.alloc(1 + 3 * W); // filter 0, then RGB
  for (let x = 0; x < W; x++) row.set(Math.floor(x / 8) % 2 ? [255, 255, 0] : [0, 0, 255], 1 + 3 * x);
  const deflate = zlib.createDeflate({ level: 6 });
  const parts = [];
  deflate.on('data', (d) => parts.push(d));
  const done = new Promise((resolve) => deflate.on('end', resolve));
  for (let y = 0; y < H; y++) if (!deflate.write(row)) await new Promise((resolve) => deflate.once('drain', resolve));
  deflate.end();
  await done;
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(W, 0);
  header.writeUInt32BE(H, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8 bits, RGB
  fs.writeFileSync(file, Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header), chunk('IDAT', Buffer.concat(parts)), chunk('IEND', Buffer.alloc(0)),
  ]));
}

const key = (t) => `${t.level}/${t.column}_${t.row}`;
// The tiles the view of a "vgi:zoom" event shows at the level it asks for (by default
// the one its scale needs).
function expected(d, level = d.level ?? levelFor(LEVELS, { width: W, height: H }, d.scale)) {
  const view = { scale: d.scale, x: d.x, y: d.y };
  return tilesInView(LEVELS, level, { width: W, height: H }, view, d.screen, TILE).map(key);
}
// The tiles asked of the server from request `from` on, as "L/C_R".
function tilesAsked(folder, from) {
  const prefix = `/${folder}/${ZOOM}/`;
  return server.requests.slice(from).filter((r) => r.startsWith(prefix)).map((r) => r.slice(prefix.length, -'.class'.length));
}

// Every "vgi:zoom" event's detail, the latest last, and the most bytes any one told.
function recordZoom(context) {
  return context.addInitScript(() => {
    window.__zoom = [];
    window.__most = 0;
    document.addEventListener('vgi:zoom', (e) => {
      window.__zoom.push(e.detail);
      window.__most = Math.max(window.__most, e.detail.decodedBytes);
    });
  });
}
const latest = (page) => page.evaluate(() => window.__zoom[window.__zoom.length - 1] || null);

// Waits until the view drawn is `check`ed and shows every tile its scale needs.
async function settled(page, what, check = () => true) {
  return until(async () => {
    const d = await latest(page);
    return d && check(d) && d.sharp && d.tiles === expected(d).length ? d : null;
  }, what);
}

// The level a view of the 12000 x 8000 page needs: none at the fitted scale, where the
// copy the box shows (1280 pixels across) has a pixel for each of the screen's 1080;
// else the pyramid's level for its scale.
function needed(d) {
  if (Math.round(W * d.scale) <= 1280) return -1;
  return levelFor(LEVELS, { width: W, height: H }, d.scale);
}

// Pixels of the full-screen canvas along row `y`, at columns `xs`, as [r, g, b].
function rowPixels(page, y, xs) {
  return page.evaluate(([y, xs]) => {
    const canvas = document.querySelector('.vgi-fullscreen-view canvas');
    const data = canvas.getContext('2d').getImageData(0, y, canvas.width, 1).data;
    return xs.map((x) => [data[x * 4], data[x * 4 + 1], data[x * 4 + 2]]);
  }, [y, xs]);
}

async function focusControl(page) {
  for (let k = 0; k < 6; k++) {
    await page.keyboard.press('Tab');
    if (await page.evaluate(() => document.activeElement?.classList.contains('vgi-fullscreen'))) return;
  }
  assert.fail('Tab never reaches the full-screen control');
}

const isOpen = (page) => page.evaluate(() => !!document.querySelector('.vgi-fullscreen-view'));

// Written against Playwright's own API: runs where the suite runs Chromium.
describe('chromium', { skip: PLAYWRIGHT_ONLY }, () => {
  before(async () => {
    // Vertical stripes 8 pixels wide, blue and yellow: no part of the picture, at any
    // level, is black as the screen around it is.
    const src = tempDir('vgi-zoom-src-');
    const picture = path.join(src, 'stripes.png');
    await stripesPng(picture, W, H);
    const open = convertInto(site, 'open', [picture]);
    // The same page with a watermark.
    const page = fs.readFileSync(path.join(open, 'stripes.html'), 'utf8');
    const marked = page.replace(/(<param name="Style"[^>]*>)/i, '$1<param name="Watermark" value="Quillmere">');
    assert.notEqual(marked, page);
    fs.writeFileSync(path.join(open, 'marked.html'), marked);
    // The page and its files as they are, its tiles up to level 4 locked to another site.
    const locked = path.join(site, 'locked');
    fs.cpSync(open, locked, { recursive: true });
    const plain = path.join(src, 'tile.webp');
    vellagard(['unprotect', path.join(open, ZOOM, '0', '0_0.class'), plain]);
    const other = path.join(src, 'other.class');
    vellagard(['protect', '--domain', 'example.com', plain, other]);
    for (let l = 0; l <= 4; l++) {
      for (const file of fs.readdirSync(path.join(locked, ZOOM, String(l)))) fs.copyFileSync(other, path.join(locked, ZOOM, String(l), file));
    }
    server = await startServer(site);
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  test('the control: Tab and f or Enter, a click; Escape, f and the control leave, the page where it was', async () => {
    const context = await browser.newContext({ viewport: SCREEN });
    await recordZoom(context);
    const { page, problems } = await openPage(context, server.url('localhost', 'open/stripes.html'));
    await waitFor(page, { showing: 'image', frame: 0 });
    // A page long enough to scroll, scrolled a little.
    await page.evaluate(() => {
      const tall = document.createElement('div');
      tall.style.height = '3000px';
      document.body.append(tall);
      window.scrollTo(0, 40);
    });
    assert.equal(await page.evaluate(() => window.scrollY), 40);
    assert.equal(await page.getAttribute('.vgi-fullscreen', 'aria-label'), 'Full screen');
    const state = () => page.evaluate(() => ({
      open: !!document.querySelector('.vgi-fullscreen-view'),
      full: document.fullscreenElement?.className || null,
      focus: document.activeElement?.className || null,
      scroll: window.scrollY,
      zoom: document.querySelector('.vgi-viewer').dataset.zoom || null,
    }));
    let scrolled;
    for (const [enter, leave] of [['f', 'Escape'], ['Enter', 'f']]) {
      await focusControl(page);
      scrolled = await page.evaluate(() => window.scrollY); // the focus brings the control into view
      await page.evaluate(() => (window.__zoom = [])); // the views of this time alone
      await page.keyboard.press(enter);
      await until(async () => (await state()).full === 'vgi-fullscreen-view', `${enter}: full screen`);
      const d = await settled(page, `${enter}: the fitted view drawn`);
      assert.equal(d.scale, Math.min(SCREEN.width / W, SCREEN.height / H));
      assert.equal(await page.textContent('.vgi-zoom-status'), 'Zoom 9 %');
      await page.keyboard.press(leave);
      await until(async () => !(await state()).open, `${leave}: left`);
      assert.deepEqual(await state(), { open: false, full: null, focus: 'vgi-fullscreen', scroll: scrolled, zoom: null }, leave);
    }
    // The pointer: the control, then the view's own control to leave.
    await page.click('.vgi-fullscreen');
    await until(async () => (await state()).full === 'vgi-fullscreen-view', 'a click: full screen');
    // No context menu (nor its "Save image as") over the view.
    await page.evaluate(() => window.addEventListener('contextmenu', (e) => (window.__menu = e.defaultPrevented)));
    await page.click('.vgi-fullscreen-view canvas', { button: 'right' });
    assert.equal(await until(() => page.evaluate(() => window.__menu ?? null).then((m) => (m === null ? null : String(m))), 'the menu event'), 'true');
    await page.click('.vgi-fullscreen-leave');
    await until(async () => !(await state()).open, 'the leave control: left');
    assert.equal((await state()).scroll, scrolled);
    assertNoProblems(problems);
    await context.close();
  });

  test('without the Fullscreen API: a layer over the window', async () => {
    const context = await browser.newContext({ viewport: SCREEN });
    await context.addInitScript(() => {
      // As on an iPhone: no full screen for an element, prefixed or not.
      for (const name of ['fullscreenEnabled', 'webkitFullscreenEnabled']) {
        Object.defineProperty(Document.prototype, name, { get: () => false, configurable: true });
      }
      delete Element.prototype.requestFullscreen;
      delete Element.prototype.webkitRequestFullscreen;
    });
    const { page, problems } = await openPage(context, server.url('localhost', 'open/stripes.html'));
    await waitFor(page, { showing: 'image', frame: 0 });
    await focusControl(page);
    await page.keyboard.press('f');
    await until(() => isOpen(page), 'the layer');
    const layer = await page.evaluate(() => {
      const r = document.querySelector('.vgi-fullscreen-view').getBoundingClientRect();
      return { rect: [r.left, r.top, r.width, r.height], full: document.fullscreenElement };
    });
    assert.deepEqual(layer, { rect: [0, 0, SCREEN.width, SCREEN.height], full: null });
    await page.keyboard.press('Escape');
    await until(async () => !(await isOpen(page)), 'left');
    assertNoProblems(problems);
    await context.close();
  });

  test('each input fetches the tiles of its view at the level it needs, and no others', async () => {
    const context = await browser.newContext({ viewport: SCREEN, hasTouch: true });
    await recordZoom(context);
    const { page, problems } = await openPage(context, server.url('localhost', 'open/stripes.html'));
    await waitFor(page, { showing: 'image', frame: 0 });
    const cdp = await context.newCDPSession(page);
    const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([x, y], id) => ({ x, y, id })) });
    const start = server.requests.length;
    await focusControl(page);
    await page.keyboard.press('f');
    let d = await settled(page, 'the fitted view');
    assert.equal(await page.evaluate(() => document.querySelector('.vgi-viewer').dataset.vgiSharp), 'true');
    // The box's copy at the screen's size is sharp there: no tile.
    assert.deepEqual(tilesAsked('open', start), [], 'fitted');
    assert.equal(d.level, -1);
    // The view that keeps the picture's point under screen point (px, py) there at scale s.
    const about = (v, s, px, py) => ({ scale: s, x: v.x + (px - 640) / v.scale - (px - 640) / s, y: v.y + (py - 360) / v.scale - (py - 360) / s });
    // [what, the input, the view it leads to, whether it passes through no other view]
    const inputs = [
      ['+', () => page.keyboard.press('+'), (v) => about(v, v.scale * 2, 640, 360), true],
      ['wheel', async () => {
        await page.mouse.move(900, 300);
        await page.mouse.wheel(0, -200);
      }, (v) => about(v, v.scale * Math.exp(200 * 0.002), 900, 300), true],
      ['ArrowRight', () => page.keyboard.press('ArrowRight'), (v) => ({ scale: v.scale, x: v.x + (SCREEN.width * 0.25) / v.scale, y: v.y }), true],
      ['double click', () => page.mouse.dblclick(400, 500), (v) => about(v, v.scale * 2, 400, 500), true],
      ['drag', async () => {
        await page.mouse.move(700, 400);
        await page.mouse.down();
        await page.mouse.move(600, 350);
        await page.mouse.up();
      }, (v) => ({ scale: v.scale, x: v.x + 100 / v.scale, y: v.y + 50 / v.scale }), true],
      ['-', () => page.keyboard.press('-'), (v) => about(v, v.scale / 2, 640, 360), true],
      ['0', () => page.keyboard.press('0'), () => fittedView({ width: W, height: H }, SCREEN), true],
      ['trackpad pinch', async () => {
        await page.mouse.move(300, 200);
        await page.keyboard.down('Control');
        await page.mouse.wheel(0, -20);
        await page.keyboard.up('Control');
      }, (v) => about(v, v.scale * Math.exp(20 * 0.01), 300, 200), true],
      ['double tap', async () => {
        await page.touchscreen.tap(500, 400);
        await page.touchscreen.tap(500, 400);
      }, (v) => about(v, v.scale * 2, 500, 400), true],
      ['two fingers', async () => {
        await touch('touchStart', [[500, 360], [700, 360]]);
        await touch('touchMove', [[400, 360], [800, 360]]);
        await touch('touchEnd', []);
      }, (v) => about(v, v.scale * 2, 600, 360), false],
    ];
    for (const [what, input, want, single] of inputs) {
      const before = d;
      const asked = new Set(tilesAsked('open', start));
      const from = server.requests.length;
      await input();
      d = await settled(page, what, (n) => n.scale !== before.scale || n.x !== before.x || n.y !== before.y);
      assert.equal(d.level, needed(d), `${what}: the level`);
      // Kept on the picture: the screen shows no more than the picture's edges.
      const pic = { width: W, height: H };
      const wanted = clampView(want(before), pic, SCREEN, scaleLimits(pic, SCREEN, true));
      for (const [k, value] of Object.entries(wanted)) assert.ok(Math.abs(d[k] - value) < 1e-6, `${what}: ${k} ${d[k]}, not ${value}`);
      const now = tilesAsked('open', from);
      const inView = new Set(expected(d));
      if (single) assert.deepEqual(now.filter((t) => !inView.has(t)), [], `${what}: tiles out of view or of another level`);
      for (const t of inView) assert.ok(asked.has(t) || now.includes(t), `${what}: ${t} never asked for`);
    }
    // + until the picture's own pixels, and no further.
    for (let k = 0; k < 6; k++) await page.keyboard.press('+');
    d = await settled(page, 'the deepest zoom', (n) => n.scale === 1);
    assert.equal(d.level, LEVELS.length - 1);
    assert.equal(await page.getAttribute('.vgi-viewer', 'data-zoom'), '1');
    assert.equal(await page.textContent('.vgi-zoom-status'), 'Zoom 100 %');
    assertNoProblems(problems);
    await context.close();
  });

  test('the picture shows under tiles still on their way; the tiles go where they belong', async () => {
    const context = await browser.newContext({ viewport: SCREEN });
    await recordZoom(context);
    const { page, problems } = await openPage(context, server.url('localhost', 'open/stripes.html'));
    await waitFor(page, { showing: 'image', frame: 0 });
    // The tiles of the deepest level around the centre are held back.
    const deep = { scale: 1, x: W / 2, y: H / 2, screen: SCREEN };
    const release = expected(deep).map((t) => server.gate(`open/${ZOOM}/${t}.class`));
    try {
      await focusControl(page);
      await page.keyboard.press('f');
      await settled(page, 'the fitted view');
      const said = () => page.getAttribute('.vgi-viewer', 'data-vgi-sharp');
      assert.equal(await said(), 'true', 'the fitted view, its tiles drawn');
      for (let k = 0; k < 4; k++) await page.keyboard.press('+');
      await until(async () => (await latest(page)).scale === 1, 'the deepest zoom');
      assert.equal(await said(), 'false', 'the deepest tiles held back');
      // Across the screen, nothing is left black as the screen around the picture is.
      const across = Array.from({ length: 64 }, (_, k) => 10 + 20 * k);
      for (const y of [5, 200, 360, 715]) {
        const row = await rowPixels(page, y, across);
        row.forEach((rgb, k) => assert.ok(Math.max(...rgb) > 8, `(${across[k]}, ${y}): ${rgb} is blank`));
      }
    } finally {
      for (const go of release) go();
    }
    await settled(page, 'the deepest tiles drawn', (n) => n.scale === 1);
    assert.equal(await page.getAttribute('.vgi-viewer', 'data-vgi-sharp'), 'true', 'the deepest tiles drawn');
    // At the centre the stripes fall on columns 640 + 8k .. 647 + 8k: blue from 6000.
    const middles = Array.from({ length: 40 }, (_, k) => 644 + 8 * (k - 20));
    const sharp = await rowPixels(page, 360, middles);
    middles.forEach((x, k) => {
      const blue = Math.floor((W / 2 + x - 640) / 8) % 2 === 0;
      const [r, g, b] = sharp[k];
      const ok = blue ? r < 80 && g < 80 && b > 170 : r > 170 && g > 170 && b < 80;
      assert.ok(ok, `x ${x}: ${sharp[k]}, want ${blue ? 'blue' : 'yellow'}`);
    });
    assertNoProblems(problems);
    await context.close();
  });

  test('the watermark over a zoomed view, at the size it has on the fitted one', async () => {
    const context = await browser.newContext({ viewport: SCREEN });
    await recordZoom(context);
    // How many pixels of the full-screen canvas differ between the marked page and the
    // plain one, fitted and at the deepest zoom.
    const views = {};
    for (const file of ['stripes.html', 'marked.html']) {
      const { page, problems } = await openPage(context, server.url('localhost', `open/${file}`));
      await waitFor(page, { showing: 'image', frame: 0 });
      await focusControl(page);
      await page.keyboard.press('f');
      // The canvas's green channel, carried out of the page as text.
      const grab = async () => Buffer.from(await page.evaluate(() => {
        const c = document.querySelector('.vgi-fullscreen-view canvas');
        const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const green = new Uint8Array(data.length / 4);
        for (let k = 0; k < green.length; k++) green[k] = data[4 * k + 1];
        let text = '';
        for (let k = 0; k < green.length; k += 8192) text += String.fromCharCode(...green.subarray(k, k + 8192));
        return btoa(text);
      }), 'base64');
      await settled(page, 'fitted');
      const fitted = await grab();
      for (let k = 0; k < 4; k++) await page.keyboard.press('+');
      await settled(page, 'deepest', (n) => n.scale === 1);
      views[file] = { fitted, deep: await grab() };
      assertNoProblems(problems);
      await page.close();
    }
    const differing = (a, b) => a.reduce((n, x, k) => n + (Math.abs(x - b[k]) > 24 ? 1 : 0), 0);
    const fitted = differing(views['stripes.html'].fitted, views['marked.html'].fitted);
    const deep = differing(views['stripes.html'].deep, views['marked.html'].deep);
    const screen = SCREEN.width * SCREEN.height;
    assert.ok(deep > screen / 100, `the mark over the deep view: ${deep} pixels`);
    assert.ok(deep < 4 * fitted && fitted < 4 * deep, `fitted ${fitted}, deep ${deep}: the mark's size changed`);
    await context.close();
  });

  test('tiles locked to another site are refused; the picture shows', async () => {
    const context = await browser.newContext({ viewport: SCREEN });
    await recordZoom(context);
    const { page, problems } = await openPage(context, server.url('localhost', 'locked/stripes.html'));
    await waitFor(page, { showing: 'image', frame: 0 });
    const start = server.requests.length;
    await focusControl(page);
    await page.keyboard.press('f');
    await settled(page, 'the fitted view'); // the box's copy: no tile
    await page.keyboard.press('+');
    const d = await until(async () => {
      const n = await latest(page);
      return n && n.locked ? n : null;
    }, 'the pyramid refused');
    assert.equal(d.tiles, 0);
    assert.ok(tilesAsked('locked', start).length <= 6, 'no tile asked for once one was refused');
    await page.keyboard.press('+');
    await until(async () => (await latest(page)).scale > d.scale, 'zoomed in');
    assert.ok(tilesAsked('locked', start).length <= 6);
    const [centre] = await rowPixels(page, 360, [640]);
    assert.ok(centre.some((c) => c > 30), `the picture shows: ${centre}`);
    assertNoProblems(problems);
    await context.close();
  });

  test('the budget of decoded pixels holds while zooming and panning across the picture', async () => {
    const context = await browser.newContext({ viewport: SCREEN });
    await context.addInitScript(() => {
      Object.defineProperty(Navigator.prototype, 'deviceMemory', { get: () => 1, configurable: true }); // 32 MB
    });
    await recordZoom(context);
    const { page, problems } = await openPage(context, server.url('localhost', 'open/stripes.html'));
    await waitFor(page, { showing: 'image', frame: 0 });
    await focusControl(page);
    await page.keyboard.press('f');
    await settled(page, 'fitted');
    for (let k = 0; k < 4; k++) await page.keyboard.press('+');
    await page.keyboard.press('0');
    for (let k = 0; k < 4; k++) await page.keyboard.press('+');
    for (let k = 0; k < 20; k++) await page.keyboard.press('ArrowLeft');
    // Across the picture a screen at a time, each screen's tiles in before the next.
    let d = await settled(page, 'the left edge', (n) => n.scale === 1 && n.x === SCREEN.width / 2);
    while (d.x < W - SCREEN.width / 2) {
      const x = d.x;
      for (let k = 0; k < 4; k++) await page.keyboard.press('ArrowRight');
      d = await settled(page, `panned from ${x}`, (n) => n.x > x);
    }
    const most = await page.evaluate(() => window.__most);
    assert.equal(d.budget, 32 * 1024 * 1024);
    assert.ok(most <= d.budget, `${most} bytes decoded at most, over the budget of ${d.budget}`);
    assertNoProblems(problems);
    await context.close();
  });
});

// In every engine: the control, f, + and Escape over a small pyramid (1600 x 1200, its
// largest copy 640 wide), and the same picture without one.
const SMALL = { width: 1600, height: 1200 };
const SMALL_LEVELS = zoomLevels(SMALL.width, SMALL.height, TILE);
let small = null;
function smallSite() {
  small ??= (async () => {
    const dir = tempDir('vgi-zoom-engines-');
    const picture = path.join(dir, 'small.png');
    await stripesPng(picture, SMALL.width, SMALL.height);
    const pyramid = convertInto(dir, 'small', [picture], ['--widths', '640']);
    // The same page with a watermark.
    const page0 = fs.readFileSync(path.join(pyramid, 'small.html'), 'utf8');
    fs.writeFileSync(path.join(pyramid, 'marked.html'), page0.replace(/(<param name="Style"[^>]*>)/i, '$1<param name="Watermark" value="Quillmere">'));
    const plain = convertInto(dir, 'plain', [picture], ['--widths', '640', '--zoom', 'none']);
    // The same in a narrow frame, whose box shows the copy.
    const narrow = path.join(dir, 'narrow');
    fs.cpSync(plain, narrow, { recursive: true });
    fs.appendFileSync(path.join(narrow, 'vgi.css'), '\n.vgi-frame { width: 320px; }\n');
    // Without the page's preloads, chosen for the window's size: the box asks for its copy alone.
    const page = path.join(narrow, 'small.html');
    fs.writeFileSync(page, fs.readFileSync(page, 'utf8').replace(/<link rel="preload"[^>]*>\r?\n/g, ''));
    return startServer(dir);
  })();
  return small;
}
after(async () => (small ? (await small).close() : undefined));

for (const engine of ENGINES) {
  describe(`${engine}: full screen`, () => {
    let browser;
    let site;
    before(async () => {
      site = await smallSite();
      browser = await launchEngine(engine, { width: 1024, height: 768 });
    });
    after(() => browser?.close());

    // Page `rel` with its picture shown, its "vgi:zoom" events recorded from now on and
    // its full-screen control focused.
    async function openRecording(rel) {
      await browser.goto(site.url('localhost', rel));
      await waitFor(browser, { showing: 'image', frame: 0 });
      await browser.evaluate(() => {
        window.__zoom = [];
        document.addEventListener('vgi:zoom', (e) => window.__zoom.push(e.detail));
        document.querySelector('.vgi-fullscreen').focus();
      });
    }
    const last = () => browser.evaluate(() => window.__zoom[window.__zoom.length - 1] || null);
    const left = () => until(async () => !(await isOpen(browser)), 'left');

    test('f enters, + zooms in two times fetching the tiles in view, Escape leaves', async () => {
      await openRecording('small/small.html');
      const inView = (d) => tilesInView(SMALL_LEVELS, d.level, SMALL, { scale: d.scale, x: d.x, y: d.y }, d.screen, TILE).map(key);
      const drawn = (check) => until(async () => {
        const d = await last();
        return d && check(d) && d.tiles === inView(d).length ? d : null;
      }, 'the view drawn');
      const from0 = site.requests.length;
      await browser.press('f');
      const fitted = await drawn((n) => n.sharp);
      // No tile where the file the box shows has a pixel for each of the screen's.
      const boxFile = site.requests.slice(0, from0).filter((r) => /small\/small_1600_1200_C(_\d{4}_\d{4})?\.class$/.test(r)).pop();
      const m = /_C_(\d{4})_\d{4}\.class$/.exec(boxFile);
      const across = m ? Number(m[1]) : SMALL.width;
      const fitWidth = Math.round(SMALL.width * fitted.scale);
      assert.equal(fitted.level, across + 1 >= fitWidth ? -1 : levelFor(SMALL_LEVELS, SMALL, fitted.scale), `${boxFile}, ${fitWidth}`);
      const from = site.requests.length;
      await browser.press('+');
      const d = await drawn((n) => n.scale > fitted.scale);
      assert.ok(Math.abs(d.scale - Math.min(1, 2 * fitted.scale)) < 1e-9, `${d.scale}`);
      assert.equal(d.level, levelFor(SMALL_LEVELS, SMALL, d.scale));
      const want = new Set(inView(d));
      const asked = site.requests.slice(from).filter((r) => r.includes('_zoom/')).map((r) => r.replace(/^.*_zoom\//, '').replace(/\.class$/, ''));
      assert.deepEqual(asked.filter((t) => !want.has(t)), []);
      await browser.press('Escape');
      await left();
      assert.deepEqual(await browser.problems(), []);
    });

    test('each key, the wheel and a double click ask for the tiles their view needs, and no others; the picture shows under tiles held back; the watermark over a zoomed view', async () => {
      const grabGreen = () => browser.evaluate(() => {
        const c = document.querySelector('.vgi-fullscreen-view canvas');
        const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const green = [];
        for (let k = 1; k < data.length; k += 4 * 7) green.push(data[k]); // every 7th pixel
        return green;
      });
      const deepGreen = {};
      for (const file of ['small.html', 'marked.html']) {
        await openRecording(`small/${file}`);
        const settled = (what, check = () => true) => until(async () => {
          const d = await last();
          return d && d.sharp && check(d) ? d : null;
        }, what);
        const inView = (d) => tilesInView(SMALL_LEVELS, d.level, SMALL, { scale: d.scale, x: d.x, y: d.y }, d.screen, TILE).map(key);
        // None at the fitted scale (the box shows the picture itself), else the level for the scale.
        const needed = (d) => (d.scale <= fitScale(SMALL, d.screen) * (1 + 1e-9) ? -1 : levelFor(SMALL_LEVELS, SMALL, d.scale));
        const asked = (from) => site.requests.slice(from).filter((r) => r.startsWith('/small/') && r.includes('_zoom/'))
          .map((r) => r.replace(/^.*_zoom\//, '').replace(/\.class$/, ''));
        await browser.press('f');
        let d = await settled('the fitted view');
        // Over the whole window, full screen granted or not (then the layer over the window).
        const covers = await browser.evaluate(() => {
          const r = document.querySelector('.vgi-fullscreen-view').getBoundingClientRect();
          return r.left <= 0 && r.top <= 0 && r.right >= innerWidth && r.bottom >= innerHeight;
        });
        assert.ok(covers, 'the view covers the window');
        // The deepest tiles at the centre held back: the picture shows in their place.
        const deep = { scale: 1, x: SMALL.width / 2, y: SMALL.height / 2, screen: d.screen };
        const held = tilesInView(SMALL_LEVELS, SMALL_LEVELS.length - 1, SMALL, deep, d.screen, TILE).map(key);
        const release = held.map((t) => site.gate(`small/small_1600_1200_C_zoom/${t}.class`));
        try {
          await browser.press('+');
          await until(async () => (await last()).scale === 1, 'the deepest zoom');
          assert.equal((await last()).sharp, false, 'the deepest tiles held back');
          const green = await grabGreen();
          const blank = green.filter((g) => g < 8).length;
          // Blue stripes have no green: about half the pixels; none is the screen's black.
          const rgb = await browser.evaluate(() => {
            const c = document.querySelector('.vgi-fullscreen-view canvas');
            const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let black = 0;
            for (let k = 0; k < data.length; k += 4 * 7) if (Math.max(data[k], data[k + 1], data[k + 2]) <= 8) black++;
            return black;
          });
          assert.equal(rgb, 0, `${rgb} blank pixels while the tiles are held back (${blank} without green)`);
        } finally {
          for (const go of release) go();
        }
        d = await settled('the deepest tiles drawn', (n) => n.scale === 1);
        if (file === 'marked.html') {
          deepGreen.marked = await grabGreen();
          await browser.press('Escape');
          continue;
        }
        deepGreen.plain = await grabGreen();
        const inputs = [
          ['ArrowRight', () => browser.press('ArrowRight')],
          ['ArrowDown', () => browser.press('ArrowDown')],
          ['-', () => browser.press('-')],
          ['wheel', () => browser.evaluate(() => document.querySelector('.vgi-fullscreen-view').dispatchEvent(
            new WheelEvent('wheel', { deltaY: -120, clientX: 700, clientY: 300, bubbles: true, cancelable: true })))],
          ['0', () => browser.press('0')],
          ['double click', () => browser.evaluate(() => document.querySelector('.vgi-fullscreen-view').dispatchEvent(
            new MouseEvent('dblclick', { clientX: 300, clientY: 500, bubbles: true, cancelable: true })))],
        ];
        for (const [what, input] of inputs) {
          const before = d;
          const from = site.requests.length;
          await input();
          d = await settled(what, (n) => n.scale !== before.scale || n.x !== before.x || n.y !== before.y);
          assert.equal(d.level, needed(d), `${what}: the level`);
          const want = new Set(inView(d));
          assert.deepEqual(asked(from).filter((t) => !want.has(t)), [], `${what}: tiles out of view or of another level`);
          assert.equal(d.tiles, want.size, `${what}: every tile in view drawn`);
        }
        await browser.press('Escape');
        await left();
        assert.deepEqual(await browser.problems(), []);
      }
      // The mark over the deepest view.
      const differing = deepGreen.plain.filter((g, k) => Math.abs(g - deepGreen.marked[k]) > 24).length;
      assert.ok(differing > deepGreen.plain.length / 100, `the mark over the deep view: ${differing} of ${deepGreen.plain.length}`);
    });

    test('a box showing a copy smaller than the screen: full screen fetches the picture, sharp once in', async () => {
      const opened = site.requests.length; // the site serves every engine's visits
      await openRecording('narrow/small.html');
      const before = site.requests.slice(opened);
      assert.ok(before.some((r) => r.endsWith('narrow/small_1600_1200_C_0640_0480.class')), 'the box shows the copy');
      assert.ok(!before.some((r) => r.endsWith('narrow/small_1600_1200_C.class')));
      const from = site.requests.length;
      // While the picture is held back, the view shows the copy, and is not sharp.
      const release = site.gate('narrow/small_1600_1200_C.class');
      await browser.press('f');
      const held = await until(last, 'drawn');
      assert.equal(held.sharp, false);
      release();
      const d = await until(async () => {
        const n = await last();
        return n && n.sharp ? n : null;
      }, 'sharp');
      assert.ok(Math.round(SMALL.width * d.scale) > 640, `${d.scale}: the copy is too small for the screen`);
      assert.deepEqual(site.requests.slice(from).filter((r) => r.endsWith('.class')), ['/narrow/small_1600_1200_C.class']);
      await browser.press('Escape');
      await left();
      assert.deepEqual(await browser.problems(), []);
    });

    test('a picture without a pyramid: full screen, fitted, no zoom and no tile', async () => {
      await openRecording('plain/small.html');
      const from = site.requests.length;
      await browser.press('f');
      const first = await until(() => browser.evaluate(() => window.__zoom[0] || null), 'the view drawn');
      assert.ok(Math.abs(first.scale - Math.min(first.screen.width / SMALL.width, first.screen.height / SMALL.height)) < 1e-9);
      await browser.press('+');
      await browser.press('ArrowRight');
      await browser.press('f'); // after the keys before it
      await left();
      const views = await browser.evaluate(() => window.__zoom.map((d) => [d.scale, d.x, d.level]));
      assert.deepEqual(views.filter(([scale, x, level]) => scale !== first.scale || x !== SMALL.width / 2 || level !== -1), []);
      assert.deepEqual(site.requests.slice(from).filter((r) => r.includes('_zoom')), []);
      assert.deepEqual(await browser.problems(), []);
    });
  });
}
