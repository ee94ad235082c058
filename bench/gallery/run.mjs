// The converter's gallery page of 200 photos (convert --gallery, copies at 640 and 1280
// wide) on a phone (390 x 844 CSS pixels at 3 device pixels to one, Chromium), against a
// plain page of <img srcset sizes loading="lazy"> in the same grid, whose files sharp
// made from the same photos at the same widths, as WebP at the same quality (80):
// - the bytes the server sent until the first screen is drawn, and after scrolling
//   screen by screen to the end of the page (each screen drawn before the next);
// - the time from navigation to the first screen drawn, with Chromium's phone profile
//   (the CPU 4 times slower, 150 ms latency, 9 Mbit/s, through CDP), turn about;
// - the most decoded frames the viewer held at once while scrolling to the end.
//
//   VG_BIN_DIR=build/bin node bench/gallery/run.mjs [--runs N] [--count N]
//
// sharp is taken from node_modules (or VG_SHARP). Not a test: it prints figures and
// fails only when something does not work.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

import {
  convert, launchBrowser, magick, median, startServer, tempDir, throttleLikeAPhone,
} from '../../Converter/web/tests/support/harness.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? Number(args[args.indexOf(name) + 1]) : fallback);
const runs = option('--runs', 5);
const count = option('--count', 200);
const WIDTHS = [640, 1280];
const [W, H] = [1600, 1200];
const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const sharp = createRequire(import.meta.url)(process.env.VG_SHARP || 'sharp');

const site = tempDir('vgi-bench-gallery-');
const src = path.join(site, 'src');
fs.mkdirSync(src);
// Eight grainy photo-like pictures; each photo is one of them with its own hue.
const bases = [];
for (let b = 0; b < 8; b++) {
  const base = path.join(site, `base${b}.png`);
  magick(['-seed', String(b + 1), '-size', `${W}x${H}`, 'plasma:fractal', '-blur', '0x1', '+noise', 'Gaussian', '-attenuate', '0.6', base]);
  bases.push(base);
}
const photos = [];
for (let i = 0; i < count; i++) {
  const photo = path.join(src, `photo-${String(i).padStart(3, '0')}.jpg`);
  magick([bases[i % 8], '-modulate', `100,100,${(i * 37) % 200}`, '-quality', '88', photo]);
  photos.push(photo);
}
console.log(`${count} photos of ${W} x ${H} made`);

// The converter's site: the photos' protected files, their copies and the gallery page.
convert(photos, path.join(site, 'viewer'), ['--gallery', '--gallery-title', 'Gallery', '--widths', WIDTHS.join(','),
  '--loading', '', '--status', '']);

// The plain page: sharp's files, the original for the widest places, in the same grid.
const plain = path.join(site, 'plain');
fs.mkdirSync(plain);
fs.copyFileSync(path.join(site, 'viewer', 'vgi.css'), path.join(plain, 'vgi.css'));
fs.writeFileSync(path.join(plain, 'plain.css'), 'ul.vgi-gallery img { display: block; max-width: 100%; height: auto; }\n');
const items = [];
for (const photo of photos) {
  const name = path.basename(photo, '.jpg');
  const set = [];
  for (const x of WIDTHS) {
    await sharp(photo).resize({ width: x }).webp({ quality: 80 }).toFile(path.join(plain, `${name}-${x}.webp`));
    set.push(`${name}-${x}.webp ${x}w`);
  }
  fs.copyFileSync(photo, path.join(plain, `${name}.jpg`));
  set.push(`${name}.jpg ${W}w`);
  // A cell is the screen less the page's margins in one column (below 528 px), else
  // a third to a quarter of it; 33vw covers both.
  items.push(`<li><a href="${name}.jpg"><img src="${name}-640.webp" srcset="${set.join(', ')}" `
    + `sizes="(max-width: 527px) calc(100vw - 32px), 33vw" width="${W}" height="${H}" loading="lazy" alt="${name}"></a></li>`);
}
fs.writeFileSync(path.join(plain, 'index.html'),
  '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n<meta name="viewport" content="width=device-width, initial-scale=1">\n'
  + '<title>Gallery</title>\n<link rel="stylesheet" href="vgi.css">\n<link rel="stylesheet" href="plain.css">\n</head>\n'
  + '<body class="vgi-gallery-page">\n<h1 class="vgi-gallery-title">Gallery</h1>\n<ul class="vgi-gallery">\n'
  + items.join('\n') + '\n</ul>\n</body>\n</html>\n');
// The pages, vgi.js and the style sheets are sent gzipped, as web servers send them.
const server = await startServer(site, { gzip: true });

// Resolves, in the page, with the time of the frame after every picture of the screen
// is drawn: a box showing its picture, an <img> complete.
function screenDrawn() {
  const frame = () => new Promise((r) => requestAnimationFrame(() => r(performance.now())));
  const inView = (el) => {
    const r = el.getBoundingClientRect();
    return r.bottom > 0 && r.top < innerHeight && r.width > 0;
  };
  const drawn = () => {
    const boxes = [...document.querySelectorAll('.vgi-viewer')];
    const imgs = [...document.querySelectorAll('ul.vgi-gallery img')];
    if (boxes.length === 0 && imgs.length === 0) return false;
    return boxes.filter(inView).every((b) => b.dataset.vgiShowing === 'image')
      && imgs.filter(inView).every((i) => i.complete && i.naturalWidth > 0);
  };
  return (async () => {
    while (!drawn()) await frame();
    return frame();
  })();
}

async function open(browser, rel, { throttled, scroll }) {
  const context = await browser.newContext(PHONE);
  const page = await context.newPage();
  if (throttled) await throttleLikeAPhone(context, page);
  // The most decoded frames the viewer's boxes held, as each reports it when a picture
  // is in (after the page's budget has let the oldest go).
  await page.addInitScript(() => {
    window.benchDecoded = 0;
    document.addEventListener('vgi:frameload', (e) => {
      window.benchDecoded = Math.max(window.benchDecoded, (e.detail && e.detail.decodedBytes) || 0);
    });
  });
  const from = server.requests.length;
  await page.goto(server.url('localhost', rel), { waitUntil: 'commit' });
  const ms = await page.evaluate(screenDrawn);
  const first = server.bytesSince(from);
  let end = null;
  if (scroll) {
    for (;;) {
      const more = await page.evaluate(() => {
        const before = scrollY;
        scrollBy(0, innerHeight);
        return scrollY > before;
      });
      await page.evaluate(screenDrawn);
      if (!more) break;
    }
    end = server.bytesSince(from);
  }
  const decoded = await page.evaluate(() => window.benchDecoded);
  await context.close();
  return { ms, first, end, decoded };
}

const browser = await launchBrowser();
const pages = { viewer: 'viewer/index.html', plain: 'plain/index.html' };
const bytes = {};
for (const [k, rel] of Object.entries(pages)) bytes[k] = await open(browser, rel, { throttled: false, scroll: true });
const ms = { viewer: [], plain: [] };
for (let r = 0; r < runs; r++) {
  for (const [k, rel] of Object.entries(pages)) ms[k].push((await open(browser, rel, { throttled: true, scroll: false })).ms);
}
await browser.close();
await server.close();

for (const when of ['first', 'end']) {
  for (const how of ['gzipped', 'uncompressed']) {
    const v = bytes.viewer[when][how];
    const p = bytes.plain[when][how];
    console.log(`${when === 'first' ? 'first screen drawn' : 'after scrolling to the end'}, bytes ${how}: `
      + `gallery page ${v} (${bytes.viewer[when].files} files), <img srcset loading=lazy> ${p} (${bytes.plain[when].files} files): `
      + `${(v / p).toFixed(2)} x`);
  }
}
console.log(`after scrolling to the end: decoded frames at most ${(bytes.viewer.decoded / 2 ** 20).toFixed(1)} MiB at once `
  + '(the page\'s budget: 64 MiB)');
const t = (k) => median(ms[k]);
console.log(`phone profile, time to the first screen drawn (median of ${runs}, turn about): gallery page ${t('viewer').toFixed(0)} ms `
  + `[${ms.viewer.map((x) => x.toFixed(0)).join(' ')}], <img srcset loading=lazy> ${t('plain').toFixed(0)} ms `
  + `[${ms.plain.map((x) => x.toFixed(0)).join(' ')}]: ${(t('viewer') / t('plain')).toFixed(2)} x`);
