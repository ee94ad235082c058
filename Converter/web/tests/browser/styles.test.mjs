// The presentation styles and display options of pages made by `vellagard convert`, in
// every engine: the pointer over the box, the slideshow's frames, an animated GIF's
// frames, the keyboard, the link targets, the border and the deterrents.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { magick, startServer, tempDir, until } from '../support/harness.mjs';
import {
  COLOURS, boxRect, canvasPixel, convertInto, hex, makeSolidImages, screenPixels, viewerState, waitFor,
} from '../support/browser.mjs';
import { ENGINES, launchEngine, skipUnless } from '../support/engines.mjs';

const site = tempDir('vgi-styles-');
const src = path.join(site, 'src');
fs.mkdirSync(src);
const img = makeSolidImages(src);
let server;

const TEXT = [255, 255, 0];
const BACK = [32, 48, 64];
const BORDER = 7;
const LOOK = ['--background', hex(BACK), '--text-color', hex(TEXT), '--border', String(BORDER),
  '--loading', 'Loading now', '--status', 'Harbour, 1889'];
const RED = [...COLOURS.red, 255];
const GREEN = [...COLOURS.green, 255];
const BLUE = [...COLOURS.blue, 255];
const CLEAR = [0, 0, 0, 0];
// Every letter outside ASCII reaches the page as a character reference.
const MESSAGE = 'Café « déjà vu » → 20 € ✓';

before(async () => {
  convertInto(site, 'text', [img.red], ['--style', 'text-to-image', '--message', 'Press here', ...LOOK]);
  convertInto(site, 'imgtext', [img.red], ['--style', 'image-to-text', '--message', 'By the artist', ...LOOK]);
  convertInto(site, 'imgimg', [img.red], ['--style', 'image-to-image', '--second-image', img.green, ...LOOK]);
  convertInto(site, 'slides', [img.red, img.green, img.blue], ['--style', 'slideshow', '--delay', '500', ...LOOK]);
  convertInto(site, 'steps', [img.red, img.green, img.blue], ['--style', 'slideshow', '--delay', '60000', ...LOOK]);
  const gif = path.join(src, 'animated.gif');
  magick(['-delay', '50', '-size', '64x48', 'xc:rgb(255,0,0)', 'xc:rgb(0,160,0)', 'xc:rgb(0,0,255)', '-loop', '0', gif]);
  convertInto(site, 'anim', [gif], LOOK);
  convertInto(site, 'accents', [img.red], ['--style', 'text-to-image', '--message', MESSAGE, '--status', 'Photo: <Zoë> & "Ana"', ...LOOK.slice(0, -2)]);
  convertInto(site, 'link', [img.red], ['--link', '/landing.html?from=link', ...LOOK]);
  for (const frame of ['self', 'top', 'blank', 'main']) {
    convertInto(site, `link-${frame}`, [img.red], ['--link', `/landing.html?from=${frame}`, '--frame', frame, ...LOOK]);
  }
  const page = (body) => `<!DOCTYPE html><html><head><meta charset="utf-8"><title>t</title></head><body>${body}</body></html>`;
  fs.writeFileSync(path.join(site, 'landing.html'), page('<p>Landed</p>'));
  fs.writeFileSync(path.join(site, 'blank.html'), page('<p>Nothing yet</p>'));
  fs.writeFileSync(path.join(site, 'top.html'), page('<iframe src="link-top/red.html" width="200" height="200"></iframe>'));
  fs.writeFileSync(path.join(site, 'frames.html'), page(
    '<iframe name="main" src="blank.html" width="200" height="200"></iframe>' +
    '<iframe id="viewer" src="link-main/red.html" width="200" height="200"></iframe>'));
  fs.writeFileSync(path.join(site, 'selfframe.html'), page('<iframe id="viewer" src="link-self/red.html" width="200" height="200"></iframe>'));
  server = await startServer(site);
});
after(() => server?.close());

function same(p, want) {
  return p.every((v, i) => v === want[i]);
}

function nearly(p, want, tolerance = 0) {
  return p.every((v, i) => Math.abs(v - want[i]) <= tolerance);
}

const landing = (from) => server.url('localhost', 'landing.html') + `?from=${from}`;

for (const engine of ENGINES) {
  describe(engine, () => {
    let browser;
    before(async () => {
      browser = await launchEngine(engine);
    });
    after(() => browser?.close());

    // Moves the mouse over the viewer's box, or well away from it.
    const hover = async () => {
      const r = await boxRect(browser);
      await browser.mouse(r.x + r.width / 2, r.y + r.height / 2);
    };
    const leave = () => browser.mouse(600, 500);
    const open = async (rel) => {
      await leave();
      await browser.goto(server.url('localhost', rel));
    };
    // A browser of its own with fake timers, for a test that runs the clock: the clock
    // stays with the browser it is installed in.
    const withClock = async (t, fn) => {
      if (skipUnless(t, browser, 'clock', 'run fake timers')) return;
      const own = await launchEngine(engine);
      try {
        await own.clock.install();
        await fn(own);
      } finally {
        await own.close();
      }
    };
    // Clicks the box of the viewer inside the <iframe> `selector` of the page.
    const clickInFrame = async (selector) => {
      const frame = await browser.frame(selector);
      await waitFor(frame, { showing: 'image' });
      const at = await browser.evaluate((s) => {
        const f = document.querySelector(s);
        const r = f.getBoundingClientRect();
        return [r.x + f.clientLeft, r.y + f.clientTop];
      }, selector);
      const r = await boxRect(frame);
      await browser.click(at[0] + r.x + r.width / 2, at[1] + r.y + r.height / 2);
    };
    // The address of the frame `selector` of the page.
    const frameUrl = (selector) => browser.evaluate((s) => {
      const f = document.querySelector(s);
      return f.contentWindow ? f.contentWindow.location.href : '';
    }, selector);

    describe('box and text', () => {
      test('"Loading" shows in the text colour on the background until the bytes arrive', async () => {
        const release = server.gate('text/red_0064_0048_C.class');
        try {
          await open('text/red.html');
          await waitFor(browser, { showing: 'text', text: 'Loading now' });
          // A box of the page's size plus the border.
          const r = await boxRect(browser);
          assert.deepEqual([r.width, r.height], [64 + 2 * BORDER, 48 + 2 * BORDER]);
          // A screenshot can lag the page by a paint: wait until it shows the text.
          const all = await until(async () => {
            const px = (await screenPixels(browser, r)).flat();
            return px.some((p) => nearly(p, TEXT, 40)) ? px : null;
          }, 'a screenshot with the text drawn in the text colour');
          assert.ok(all.every((p) => nearly(p, BACK) || !nearly(p, [255, 255, 255])), 'nothing of the white page shows through');
          assert.ok(all.filter((p) => nearly(p, BACK)).length > all.length / 2, 'on the background colour');
        } finally {
          release();
        }
        await waitFor(browser, { showing: 'text', text: 'Press here' });
        assert.deepEqual(await browser.problems(), []);
      });

      test('texts in any script arrive as typed: the page is ASCII, with references beyond it', async () => {
        const html = fs.readFileSync(path.join(site, 'accents', 'red.html'));
        assert.ok(html.includes(Buffer.from('Caf&#xE9;')), 'é is a character reference');
        assert.ok(html.every((b) => b < 0x80), 'no byte beyond ASCII');
        await open('accents/red.html');
        await waitFor(browser, { showing: 'text', text: MESSAGE });
        await hover();
        const s = await waitFor(browser, { showing: 'image' });
        assert.equal(s.label, 'Photo: <Zoë> & "Ana"');
        assert.deepEqual(await browser.problems(), []);
      });

      test('border of the given width and colour around the image', async () => {
        await open('imgtext/red.html');
        await waitFor(browser, { showing: 'image' });
        const r = await boxRect(browser);
        assert.deepEqual([r.width, r.height], [64 + 2 * BORDER, 48 + 2 * BORDER]);
        // A screenshot can lag the canvas by a paint: wait until it shows the picture.
        const mid = [Math.floor(r.width / 2), Math.floor(r.height / 2)];
        const px = await until(async () => {
          const shot = await screenPixels(browser, r);
          return same(shot[mid[1]][mid[0]], COLOURS.red) ? shot : null;
        }, 'a screenshot with the picture');
        const wrong = [];
        for (let y = 0; y < px.length; y++) {
          for (let x = 0; x < px[y].length; x++) {
            const inRing = x < BORDER || y < BORDER || x >= px[y].length - BORDER || y >= px.length - BORDER;
            if (!same(px[y][x], inRing ? BACK : COLOURS.red)) wrong.push(`${x},${y}: ${px[y][x]}`);
          }
        }
        assert.deepEqual(wrong.slice(0, 5), [], `${wrong.length} pixels differ`);
        assert.deepEqual(await browser.problems(), []);
      });
    });

    describe('styles', () => {
      test('text to image: the message until the pointer enters, then the image and the label', async () => {
        await open('text/red.html');
        await waitFor(browser, { showing: 'text', text: 'Press here' });
        assert.deepEqual(await canvasPixel(browser, 5, 5), CLEAR, 'no image on the canvas while the text shows');
        const colours = await browser.evaluate(() => {
          const t = document.querySelector('.vgi-text');
          return [getComputedStyle(t).color, getComputedStyle(t).backgroundColor];
        });
        assert.deepEqual(colours, ['rgb(255, 255, 0)', 'rgb(32, 48, 64)']);
        await hover();
        const s = await waitFor(browser, { showing: 'image', frame: 0 });
        assert.equal(s.label, 'Harbour, 1889');
        assert.deepEqual(await canvasPixel(browser, 5, 5), RED);
        await leave();
        const back = await waitFor(browser, { showing: 'text', text: 'Press here' });
        assert.equal(back.label, null, 'the label goes with the pointer');
        assert.deepEqual(await canvasPixel(browser, 5, 5), CLEAR);
        assert.deepEqual(await browser.problems(), []);
      });

      test('image to text: the image, and the message while the pointer is over it', async () => {
        await open('imgtext/red.html');
        const s = await waitFor(browser, { showing: 'image', frame: 0 });
        assert.equal(s.label, null);
        await hover();
        await waitFor(browser, { showing: 'text', text: 'By the artist' });
        await leave();
        await waitFor(browser, { showing: 'image', frame: 0 });
        assert.deepEqual(await canvasPixel(browser, 5, 5), RED);
        assert.deepEqual(await browser.problems(), []);
      });

      test('image to image: the second image while the pointer is over the first', async () => {
        await open('imgimg/red.html');
        assert.equal((await waitFor(browser, { showing: 'image', frame: 0 })).frames, '2');
        assert.deepEqual(await canvasPixel(browser, 5, 5), RED);
        await hover();
        await waitFor(browser, { showing: 'image', frame: 1 });
        assert.deepEqual(await canvasPixel(browser, 5, 5), GREEN);
        await leave();
        await waitFor(browser, { showing: 'image', frame: 0 });
        assert.deepEqual(await canvasPixel(browser, 5, 5), RED);
        assert.deepEqual(await browser.problems(), []);
      });

      test('slideshow: the frames in order, looping, each drawn as it is shown', async () => {
        await open('slides/slideshow.html');
        for (const [frame, colour] of [[0, RED], [1, GREEN], [2, BLUE], [0, RED]]) {
          await waitFor(browser, { showing: 'image', frame });
          // The canvas may lag the state by a frame's drawing; it never shows another frame.
          const px = await until(async () => {
            const p = await canvasPixel(browser, 5, 5);
            return same(p, colour) || (await viewerState(browser)).frame !== String(frame) ? p : null;
          }, `frame ${frame} drawn`);
          if ((await viewerState(browser)).frame === String(frame)) assert.deepEqual(px, colour);
        }
        assert.deepEqual(await browser.problems(), []);
      });

      test('slideshow: every frame for the delay, not a moment less', async (t) => {
        await withClock(t, async (page) => {
          await page.initScript(() => {
            window.__loaded = [];
            document.addEventListener('vgi:frameload', (e) => window.__loaded.push(e.detail.index));
          });
          await page.goto(server.url('localhost', 'slides/slideshow.html'));
          const loaded = (i) => until(() => page.evaluate((k) => window.__loaded.includes(k), i), `frame ${i} decoded`);
          const expect = [[0, RED], [1, GREEN], [2, BLUE], [0, RED], [1, GREEN]];
          assert.equal((await waitFor(page, { showing: 'image', frame: 0 })).frames, '3');
          for (let step = 1; step < expect.length; step++) {
            const [was, wasColour] = expect[step - 1];
            const [next, colour] = expect[step];
            await loaded(next);
            await page.clock.runFor(499);
            assert.equal((await viewerState(page)).frame, String(was), `frame ${was} still shows after 499 ms`);
            assert.deepEqual(await canvasPixel(page, 5, 5), wasColour);
            await page.clock.runFor(1);
            // Due now: it shows as soon as the canvas has taken it over, with no more time run.
            await waitFor(page, { showing: 'image', frame: next });
            assert.deepEqual(await canvasPixel(page, 5, 5), colour);
          }
          assert.deepEqual(await page.problems(), []);
        });
      });

      // Firefox 153's ImageDecoder hands back an empty frame (width 0) when a frame is
      // decoded a second time; the viewer then plays the GIF through its own decoder.
      test('an animated GIF plays its frames, looping', async () => {
        await open('anim/animated.html');
        await waitFor(browser, { showing: 'image', frame: 0 });
        // WebKit, which has no ImageDecoder, plays it through the viewer's own decoder.
        assert.equal(await browser.evaluate(() => typeof ImageDecoder), browser.can.imageDecoder ? 'function' : 'undefined');
        for (const colour of [RED, GREEN, BLUE, RED, GREEN]) {
          await until(async () => same(await canvasPixel(browser, 5, 5), colour), `the GIF to show ${colour}`);
        }
        assert.deepEqual(await browser.problems(), []);
      });

      test('an animated GIF keeps each frame for its delay', async (t) => {
        await withClock(t, async (page) => {
          await page.goto(server.url('localhost', 'anim/animated.html'));
          await waitFor(page, { showing: 'image', frame: 0 });
          assert.deepEqual(await canvasPixel(page, 5, 5), RED);
          // Run the clock in steps until each next colour shows; never sooner than its delay.
          for (const colour of [GREEN, BLUE, RED, GREEN]) {
            let ran = 0;
            await until(async () => {
              if (nearly(await canvasPixel(page, 5, 5), colour)) return true;
              await page.clock.runFor(50);
              ran += 50;
              return false;
            }, `the GIF to show ${colour}`);
            assert.ok(ran >= 500, `the frame before ${colour} stayed 500 ms (ran ${ran})`);
          }
          assert.deepEqual(await page.problems(), []);
        });
      });
    });

    describe('the keyboard', () => {
      // Tab from the top of the page to the box; resolves when the box has the focus.
      const focusBox = async () => {
        await browser.press('Tab');
        await until(() => browser.evaluate(() => !!document.activeElement?.closest('.vgi-viewer')), 'the box to take the focus');
      };

      // [page, state before, after Enter or Space] for the styles that react to the
      // pointer.
      const cases = [
        ['text/red.html', { showing: 'text', text: 'Press here' }, { showing: 'image', frame: 0 }],
        ['imgtext/red.html', { showing: 'image', frame: 0 }, { showing: 'text', text: 'By the artist' }],
        ['imgimg/red.html', { showing: 'image', frame: 0 }, { showing: 'image', frame: 1 }],
      ];
      for (const [rel, first, entered] of cases) {
        test(`${rel.split('/')[0]}: Enter or Space acts as the pointer entering, Escape or leaving the focus as leaving`, async () => {
          await open(rel);
          await waitFor(browser, first);
          await focusBox();
          assert.equal(await browser.evaluate(() => document.activeElement.className), 'vgi-viewer');
          for (const key of ['Enter', ' ']) {
            await browser.press(key);
            await waitFor(browser, entered);
            assert.equal((await viewerState(browser)).label, 'Harbour, 1889', 'the label shows as under the pointer');
            await browser.press('Escape');
            await waitFor(browser, first);
          }
          // The focus leaves the box (a script's blur, or a click elsewhere). Only a
          // document with the system's focus gets blur events: not headless Firefox.
          if (browser.can.focusEvents) {
            await browser.press('Enter');
            await waitFor(browser, entered);
            await browser.evaluate(() => document.activeElement.blur());
            await waitFor(browser, first);
            await browser.evaluate(() => document.querySelector('.vgi-viewer').focus());
            await browser.press('Enter');
            await waitFor(browser, entered);
            await browser.click(600, 500);
            await until(() => browser.evaluate(() => !document.activeElement?.closest('.vgi-viewer')), 'the focus to leave');
            await waitFor(browser, first);
          }
          assert.equal(await browser.evaluate(() => window.scrollY), 0, 'Space did not scroll the page');
          assert.deepEqual(await browser.problems(), []);
        });
      }

      test('slideshow: the arrow keys step through the frames', async () => {
        await open('steps/slideshow.html');
        await waitFor(browser, { showing: 'image', frame: 0 });
        await focusBox();
        for (const [key, frame, colour] of [['ArrowRight', 1, GREEN], ['ArrowRight', 2, BLUE], ['ArrowRight', 0, RED], ['ArrowLeft', 2, BLUE]]) {
          await browser.press(key);
          await waitFor(browser, { showing: 'image', frame });
          await until(async () => same(await canvasPixel(browser, 5, 5), colour), `frame ${frame} drawn`);
        }
        assert.deepEqual(await browser.problems(), []);
      });

      test('targeted link: Tab reaches it and Enter opens it', async () => {
        await open('link/red.html');
        await waitFor(browser, { showing: 'image' });
        await focusBox();
        assert.equal(await browser.evaluate(() => document.activeElement.tagName), 'A');
        await browser.press('Enter');
        await until(async () => (await browser.url()) === landing('link'), 'the landing page');
      });
    });

    describe('link targets', () => {
      test('a click opens the link, with the pointer cursor over it', async () => {
        await open('link/red.html');
        await waitFor(browser, { showing: 'image' });
        assert.equal(await browser.evaluate(() => getComputedStyle(document.querySelector('.vgi-viewer')).cursor), 'pointer');
        const r = await boxRect(browser);
        await browser.click(r.x + r.width / 2, r.y + r.height / 2);
        await until(async () => (await browser.url()) === landing('link'), 'the landing page');
      });

      test('_self: the page itself, or only its frame when framed', async () => {
        await open('link-self/red.html');
        await waitFor(browser, { showing: 'image' });
        const r = await boxRect(browser);
        await browser.click(r.x + r.width / 2, r.y + r.height / 2);
        await until(async () => (await browser.url()) === landing('self'), 'the landing page');
        await open('selfframe.html');
        await clickInFrame('#viewer');
        await until(async () => (await frameUrl('#viewer')) === landing('self'), 'the frame to navigate');
        assert.equal(await browser.url(), server.url('localhost', 'selfframe.html'), 'the top page stays');
        assert.deepEqual(await browser.problems(), []);
      });

      test('_top: the whole window leaves the framing page', async () => {
        await open('top.html');
        await clickInFrame('iframe');
        await until(async () => (await browser.url()) === landing('top'), 'the window to leave the framing page');
        assert.deepEqual(await browser.problems(), []);
      });

      test('_blank: a new window, the page stays', async (t) => {
        if (skipUnless(t, browser, 'newWindows', 'follow the windows a page opens')) return;
        await open('link-blank/red.html');
        await waitFor(browser, { showing: 'image' });
        const r = await boxRect(browser);
        const [popup] = await Promise.all([browser.waitForWindow(), browser.click(r.x + r.width / 2, r.y + r.height / 2)]);
        await until(() => popup.url() === landing('blank'), 'the new window to load the link');
        assert.equal(await browser.url(), server.url('localhost', 'link-blank/red.html'));
        assert.equal(await popup.evaluate(() => window.opener), null, 'opened without access to this page');
        await popup.close();
        assert.deepEqual(await browser.problems(), []);
      });

      test('a named frame', async () => {
        await open('frames.html');
        await clickInFrame('#viewer');
        await until(async () => (await frameUrl('iframe[name="main"]')) === landing('main'), 'the frame named main to navigate');
        assert.equal(await browser.url(), server.url('localhost', 'frames.html'));
        assert.deepEqual(await browser.problems(), []);
      });
    });

    describe('deterrents', () => {
      test('no context menu, no dragging, no selection over the viewer', async () => {
        await open('imgtext/red.html');
        await waitFor(browser, { showing: 'image' });
        await browser.evaluate(() => {
          window.__menu = null;
          window.addEventListener('contextmenu', (e) => (window.__menu = e.defaultPrevented));
        });
        const r = await boxRect(browser);
        await browser.click(r.x + r.width / 2, r.y + r.height / 2, { button: 'right' });
        await until(() => browser.evaluate(() => window.__menu !== null), 'the context menu event');
        const found = await browser.evaluate(() => {
          const canvas = document.querySelector('.vgi-viewer canvas');
          const fire = (type, Kind) => !canvas.dispatchEvent(new Kind(type, { bubbles: true, cancelable: true }));
          return {
            menuPrevented: window.__menu,
            dragPrevented: fire('dragstart', DragEvent),
            selectPrevented: fire('selectstart', Event),
            // WebKit knows the property by its prefixed name only.
            userSelect: ((s) => s.userSelect || s.webkitUserSelect)(getComputedStyle(document.querySelector('.vgi-viewer'))),
            draggable: canvas.draggable,
          };
        });
        assert.deepEqual(found, { menuPrevented: true, dragPrevented: true, selectPrevented: true, userSelect: 'none', draggable: false });
        await browser.press('Escape'); // a menu the engine opened all the same goes
        assert.deepEqual(await browser.problems(), []);
      });

      test('the canvas is cleared while printing and drawn again after', async (t) => {
        await open('imgtext/red.html');
        await waitFor(browser, { showing: 'image' });
        await browser.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
        assert.deepEqual(await canvasPixel(browser, 5, 5), CLEAR);
        await browser.evaluate(() => window.dispatchEvent(new Event('afterprint')));
        assert.deepEqual(await canvasPixel(browser, 5, 5), RED);
        assert.deepEqual(await browser.problems(), []);
        // Print media without the events (print preview in some browsers).
        if (skipUnless(t, browser, 'print', 'emulate print media')) return;
        await browser.emulatePrint(true);
        await until(async () => (await canvasPixel(browser, 5, 5))[3] === 0, 'the canvas to clear for print media');
        await browser.emulatePrint(false);
        await until(async () => (await canvasPixel(browser, 5, 5))[3] === 255, 'the image to come back');
        assert.deepEqual(await browser.problems(), []);
      });
    });
  });
}
