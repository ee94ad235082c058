// Boxes fit their container: a large page on a phone scales down, keeps its
// proportions, draws sharp at the phone's pixel density and follows a rotation.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, samplesDir, startServer, tempDir, until } from '../support/harness.mjs';
import {
  assertNoProblems, boxRect, compareWithOriginal, convertInto, copyInto, makeSidewaysJpeg, openPage, waitFor,
} from '../support/browser.mjs';
import { PLAYWRIGHT_ONLY } from '../support/engines.mjs';

const site = tempDir('vgi-fit-');
const BORDER = 6;
let server;
let browser;

// Written against Playwright's own API: runs where the suite runs Chromium.
describe('chromium', { skip: PLAYWRIGHT_ONLY }, () => {
  before(async () => {
    const photo = path.join(samplesDir, 'cloud study.jpg'); // 1024 x 768
    fs.mkdirSync(path.join(site, 'originals'));
    copyInto(path.join(site, 'originals'), photo, 'cloud.jpg');
    convertInto(site, 'big', [photo], ['--border', String(BORDER), '--widths', 'none']); // the original itself
    // 640 x 480 as stored, 480 x 640 as shown.
    const sideways = makeSidewaysJpeg(path.join(site, 'originals', 'upright.jpg'), 640, 480);
    convertInto(site, 'sideways', [sideways]);
    server = await startServer(site);
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  // The canvas's CSS size on a converted page in a `vw` x `vh` window: the frame holds
  // the picture (W x H) with its borders, as large as the window less the margins allows,
  // keeping its proportions; the canvas is the frame less the borders.
  function framed(vw, vh, W = 1024, H = 768, B = BORDER) {
    const fw = Math.min(W + 2 * B, vw - 16, ((vh - 16) * (W + 2 * B)) / (H + 2 * B));
    return [fw - 2 * B, (fw * (H + 2 * B)) / (W + 2 * B) - 2 * B];
  }

  // The page's width against the viewport's, the box and the canvas's CSS size.
  function layout(page) {
    return page.evaluate(() => {
      const canvas = document.querySelector('.vgi-viewer canvas').getBoundingClientRect();
      return {
        scrollWidth: document.documentElement.scrollWidth,
        viewport: window.innerWidth,
        canvas: [canvas.width, canvas.height],
      };
    });
  }

  test('a 1024 x 768 page on a phone: no sideways scrolling, sharp, redrawn on rotation', async () => {
    const context = await browser.newContext({
      viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
    });
    const { page, problems } = await openPage(context, server.url('localhost', 'big/cloud study.html'));
    await waitFor(page, { showing: 'image' });
    // [viewport, what the canvas may be wide at most]
    for (const viewport of [{ width: 390, height: 844 }, { width: 844, height: 390 }]) {
      const [widest, high] = framed(viewport.width, viewport.height);
      await page.setViewportSize(viewport);
      const l = await until(async () => {
        const now = await layout(page);
        return now.viewport === viewport.width && Math.abs(now.canvas[0] - widest) < 1 ? now : null;
      }, `the box to fit ${viewport.width} pixels`);
      assert.ok(l.scrollWidth <= l.viewport, `no sideways scrolling: ${l.scrollWidth} > ${l.viewport}`);
      assert.ok(Math.abs(l.canvas[1] - high) < 1, `the proportions stay: ${l.canvas}`);
      const r = await boxRect(page);
      assert.ok(Math.abs(r.width - l.canvas[0] - 2 * BORDER) < 1, 'the border stays as it is');
      // The picture has the canvas's size in device pixels and matches the original
      // resized to it with the browser's best filter.
      const want = [Math.round(l.canvas[0] * 3), Math.round(l.canvas[1] * 3)];
      const c = await until(async () => {
        const got = await compareWithOriginal(page, '/originals/cloud.jpg');
        return Math.abs(got.width - want[0]) <= 1 && Math.abs(got.height - want[1]) <= 1 ? got : null;
      }, `a picture of ${want.join(' x ')} device pixels`);
      assert.equal(c.most, 0, `${c.differing} samples differ, by up to ${c.most}`);
    }
    assertNoProblems(problems);
    await context.close();
  });

  test('never enlarged: in a wide window the box keeps the page size', async () => {
    const context = await browser.newContext({ viewport: { width: 1600, height: 900 } });
    const { page, problems } = await openPage(context, server.url('localhost', 'big/cloud study.html'));
    await waitFor(page, { showing: 'image' });
    assert.deepEqual((await layout(page)).canvas, [1024, 768]);
    const c = await compareWithOriginal(page, '/originals/cloud.jpg');
    assert.deepEqual([c.width, c.height, c.most], [1024, 768, 0]);
    assertNoProblems(problems);
    await context.close();
  });

  test('a picture larger than its box is decoded at the box\'s size: upright, sharp, no larger copy', async () => {
    // [page, original, viewport width, the canvas's CSS size in it, how far its samples
    // may be from the original's resized]: a JPEG is decoded at a scale of eighths while
    // it arrives, then resized; a photo on its side is decoded whole, as before.
    const cases = [
      ['big/cloud study.html', 'cloud.jpg', 600, framed(600, 700), 6, (vw) => framed(vw, 700)],
      ['sideways/upright.html', 'upright.jpg', 316, [300, 400], 0, (vw) => framed(vw, 700, 480, 640, 0)],
    ];
    const chunked = await startServer(site, { announceLength: false });
    // From a server that announces the length of its files, and one that does not.
    for (const [[url, original, width, css, near, at], from] of cases.flatMap((c) => [[c, server], [c, chunked]])) {
      const context = await browser.newContext({ viewport: { width, height: 700 } });
      await context.addInitScript(() => {
        window.__decoded = [];
        document.addEventListener('vgi:frameload', (e) => window.__decoded.push(e.detail.decodedBytes));
      });
      const { page, problems } = await openPage(context, from.url('localhost', url));
      await waitFor(page, { showing: 'image' });
      const l = await layout(page);
      assert.ok(Math.abs(l.canvas[0] - css[0]) < 1 && Math.abs(l.canvas[1] - css[1]) < 1, `${url}: canvas of ${l.canvas}`);
      const c = await compareWithOriginal(page, `/originals/${original}`);
      // To the pixel: a box whose size falls near half a pixel may round either way.
      const want = css.map(Math.round);
      assert.ok(Math.abs(c.width - want[0]) <= 1 && Math.abs(c.height - want[1]) <= 1,
        `${url}: the picture has the canvas's size: ${c.width} x ${c.height} for ${want.join(' x ')}`);
      assert.ok(c.most <= near, `${url}: ${c.differing} samples differ, by up to ${c.most}`);
      // What was decoded first is the box's size, not the whole picture.
      const decoded = await page.evaluate(() => window.__decoded[0]);
      assert.ok(decoded <= c.width * (c.height + 1) * 4, `${url}: ${decoded} bytes decoded first`);
      // A narrower window: decoded again at the new size, from the file.
      await page.setViewportSize({ width: width - 100, height: 700 });
      const narrow = at(width - 100).map(Math.round);
      const again = await until(async () => {
        const got = await compareWithOriginal(page, `/originals/${original}`);
        return got.width === narrow[0] ? got : null;
      }, `${url}: a picture ${narrow[0]} pixels wide`);
      assert.deepEqual([again.width, again.height, again.most], [...narrow, 0], `${url}: ${again.differing} samples differ`);
      assertNoProblems(problems);
      await context.close();
    }
    await chunked.close();
  });
});
