// A photo's page through the viewer with smaller copies (the converter's own, at its
// default widths 640, 1280, 1920 and 2560, WebP quality 80), against a plain
// page whose <img srcset sizes> files were made by sharp at the same widths, as WebP at
// the same quality, and against the viewer without copies (the original), turn about:
// - chromium: a phone (390 x 844 CSS pixels at 3 device pixels to one): the bytes it
//   transfers, and the time from navigation to the picture drawn with the phone profile
//   (the CPU 4 times slower, the network at 150 ms latency and 9 Mbit/s, through CDP),
//   and to the picture's first pixels: for the viewer with copies its preview, in the
//   page's markup (the frame's <svg class="vgi-preview">) and so in the page's first
//   paint (Chromium's 'first-paint' entry), which the viewer's box lets show through
//   (it says "preview") until the picture is in; for the others the picture itself; and
//   each page's first paint;
// - firefox, webkit: unthrottled, a 1024 x 768 window at one device pixel to one: the
//   time from a host page's <iframe> made to the picture drawn in it (WebKitWebDriver
//   waits for a page's load, after which the viewer has often drawn already); for the
//   <img> the frame after img.decode() has resolved (an engine may decode it only when
//   it is to be painted, after its load), and also the frame after its load.
//
//   VG_SHARP=/path/to/node_modules/sharp VG_BIN_DIR=build/bin \
//     xvfb-run -a node bench/viewer/copies.mjs [--runs N] [--time-only] [chromium] [firefox] [webkit]
//
// The photos are made the same in every run (seeded plasma); the bytes are measured for
// four more photos of the same size as well (not with --time-only).
//
// Not a test: it prints figures and fails only when something does not work.
import fs from 'node:fs';
import path from 'node:path';

import {
  convert, launchBrowser, median, startServer, tempDir, throttleLikeAPhone,
} from '../../Converter/web/tests/support/harness.mjs';
import { launchEngine } from '../../Converter/web/tests/support/engines.mjs';
import { plainPage, plasmaPhoto } from './plain_page.mjs';

const args = process.argv.slice(2);
const runs = Number(args[args.indexOf('--runs') + 1]) || 5;
const engines = args.filter((a) => ['chromium', 'firefox', 'webkit'].includes(a));
if (engines.length === 0) engines.push('chromium', 'firefox', 'webkit');
const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

const site = tempDir('vgi-bench-copies-');
const photos = [];
// A photo, made the same for the same `seed`; the viewer's pages of it without copies
// and with the converter's own, and the plain page.
async function makePhoto(name, w, h, seed) {
  const photo = path.join(site, `${name}.jpg`);
  plasmaPhoto(photo, w, h, seed);
  convert([photo], path.join(site, `${name}-original`), ['--loading', '', '--status', '', '--widths', 'none']);
  convert([photo], path.join(site, `${name}-copies`), ['--loading', '', '--status', '']);
  await plainPage(path.join(site, `${name}-plain`), photo, name, w, h);
  return { name, width: w };
}
photos.push(await makePhoto('photo4000', 4000, 3000, 1), await makePhoto('photo1024', 1024, 768, 1));
// More photos of 4000 x 3000 for the bytes alone: how many bytes a copy takes against
// sharp's file of the same width depends on the picture.
const BYTE_SEEDS = [2, 3, 4, 5];
const bytePhotos = engines.includes('chromium') && !args.includes('--time-only') ? await Promise.all(BYTE_SEEDS.map((seed) => makePhoto(`bytes${seed}`, 4000, 3000, seed))) : [];
// The host page of the engines' runs: its script (a file: the pages' policy allows no
// inline script) puts the page named after "#" in an <iframe> of the window's size and
// records, in the frame after the picture is drawn, the time since the <iframe> was made.
fs.writeFileSync(path.join(site, 'host.html'), '<!DOCTYPE html><html><head><meta charset="utf-8"><title>host</title>'
  + '<link rel="stylesheet" href="host.css"><script src="host.js" defer></script></head><body></body></html>');
fs.writeFileSync(path.join(site, 'host.css'), 'body { margin: 0 } iframe { border: 0; width: 100vw; height: 100vh; display: block }');
fs.writeFileSync(path.join(site, 'host.js'), `
const frame = document.createElement('iframe');
const t0 = performance.now();
frame.src = decodeURIComponent(location.hash.slice(1));
document.body.appendChild(frame);
const shown = () => {
  const doc = frame.contentDocument;
  if (!doc) return false;
  const box = doc.querySelector('.vgi-viewer');
  if (box) return box.dataset.vgiShowing === 'image';
  const img = doc.querySelector('img');
  return !!img && img.complete && img.naturalWidth > 0 && doc.readyState !== 'loading' && img;
};
const poll = () => {
  const done = shown();
  if (!done) {
    requestAnimationFrame(poll);
    return;
  }
  requestAnimationFrame(() => {
    window.benchLoaded = performance.now() - t0;
    // An <img> is decoded when it is to be painted, which may be after it has loaded: the
    // frame after img.decode() is the first that surely shows it.
    if (done === true) window.benchTime = window.benchLoaded;
    else done.decode().then(() => requestAnimationFrame(() => (window.benchTime = performance.now() - t0)));
  });
};
requestAnimationFrame(poll);
`);
// The pages, vgi.js and the style sheets are sent gzipped, as web servers send them.
const server = await startServer(site, { gzip: true });

// Time from navigation to the frame after the picture is drawn: for the <img> the
// frame after its load, for the viewer the frame after its box shows the picture; and
// to the frame after its first pixels are (the viewer's preview, where it has one).
async function open(browser, rel, throttled) {
  const context = await browser.newContext(PHONE);
  const page = await context.newPage();
  if (throttled) await throttleLikeAPhone(context, page);
  const from = server.requests.length;
  await page.goto(server.url('localhost', rel), { waitUntil: 'commit' });
  const [drawn, ms, paint, markup] = await page.evaluate(async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r(performance.now())));
    const showing = () => {
      const box = document.querySelector('.vgi-viewer');
      if (box) return box.dataset.vgiShowing;
      const img = document.querySelector('img');
      return !!img && img.complete && img.naturalWidth > 0 ? 'image' : '';
    };
    let seen = 0;
    for (;;) {
      const now = showing();
      if (now === 'image') {
        const at = await frame();
        // The page's first paint: the earliest anything in its markup shows. Its entry may
        // come a frame or two after the frame it tells of.
        const paintEntry = () => performance.getEntriesByType('paint').find((e) => e.name === 'first-paint');
        for (let k = 0; k < 10 && !paintEntry(); k++) await frame();
        const painted = paintEntry();
        return [seen || at, at, painted ? painted.startTime : 0, !!document.querySelector('.vgi-shape > .vgi-preview')];
      }
      const at = await frame();
      if (now === 'preview' && !seen) seen = at;
    }
  });
  const bytes = server.bytesSince(from);
  await context.close();
  // A preview in the markup is painted with the page: its first pixels are the first paint.
  return { ms, first: markup && paint ? paint : drawn, drawn, paint, bytes };
}

const report = (label, got) => {
  const t = (k) => median(got[k].ms);
  console.log(`${label}: time to the picture (median of ${runs}): viewer with copies ${t('copies').toFixed(0)} ms, `
    + `<img srcset> ${t('plain').toFixed(0)} ms, viewer without copies ${t('original').toFixed(0)} ms: `
    + `${(t('copies') / t('plain')).toFixed(2)} x the srcset page`);
  if (!got.copies.first || !got.copies.first.length) return;
  const f = median(got.copies.first);
  console.log(`${label}: time to the picture's first pixels (median of ${runs}): viewer with copies ${f.toFixed(0)} ms `
    + `(its preview), <img srcset> ${t('plain').toFixed(0)} ms (the picture): ${(f / t('plain')).toFixed(2)} x the srcset page`);
  const d = median(got.copies.drawn);
  console.log(`${label}: the box showing the preview (median of ${runs}) from ${d.toFixed(0)} ms: `
    + `${(d / t('plain')).toFixed(2)} x the srcset page's picture`);
  const p = median(got.copies.paint);
  const q = median(got.plain.paint);
  console.log(`${label}: first paint (median of ${runs}): the viewer's page ${p.toFixed(0)} ms, the srcset page ${q.toFixed(0)} ms `
    + `(${(q / t('plain')).toFixed(2)} x its picture); the viewer's page ${(p / q).toFixed(2)} x the srcset page's`);
};
const kinds = ['plain', 'copies', 'original'];

if (engines.includes('chromium')) {
  const browser = await launchBrowser();
  const ratios = []; // bytes as sent against the srcset page, for each 4000 x 3000 photo
  for (const { name, width } of photos) {
    const got = Object.fromEntries(kinds.map((k) => [k, { ms: [], first: [], drawn: [], paint: [], bytes: 0 }]));
    for (const k of kinds) got[k].bytes = (await open(browser, `${name}-${k}/${name}.html`, false)).bytes;
    for (let r = 0; r < runs; r++) {
      for (const k of kinds) {
        const visit = await open(browser, `${name}-${k}/${name}.html`, true);
        got[k].ms.push(visit.ms);
        got[k].first.push(visit.first);
        got[k].drawn.push(visit.drawn);
        got[k].paint.push(visit.paint);
      }
    }
    for (const how of ['gzipped', 'uncompressed']) {
      const b = (k) => got[k].bytes[how];
      console.log(`chromium phone, ${name}: bytes ${how}: viewer with copies ${b('copies')}, <img srcset> ${b('plain')}, `
        + `viewer without copies ${b('original')}: ${(b('copies') / b('plain')).toFixed(2)} x the srcset page, `
        + `${(b('copies') / b('original')).toFixed(2)} x the original's`);
    }
    if (width === 4000) ratios.push(got.copies.bytes.gzipped / got.plain.bytes.gzipped);
    report(`chromium phone profile, ${name}`, got);
  }
  // The bytes of the other photos, and of all five together.
  for (const { name } of bytePhotos) {
    const b = {};
    for (const k of kinds) b[k] = (await open(browser, `${name}-${k}/${name}.html`, false)).bytes.gzipped;
    ratios.push(b.copies / b.plain);
    console.log(`chromium phone, ${name}: bytes as sent: viewer with copies ${b.copies}, <img srcset> ${b.plain}: `
      + `${(b.copies / b.plain).toFixed(2)} x the srcset page, ${(b.copies / b.original).toFixed(2)} x the original's`);
  }
  console.log(`chromium phone, ${ratios.length} photos of 4000 x 3000: bytes as sent ${Math.min(...ratios).toFixed(2)}`
    + `-${Math.max(...ratios).toFixed(2)} x the srcset page (median ${median(ratios).toFixed(2)} x)`);
  await browser.close();
}

for (const engine of engines.filter((e) => e !== 'chromium')) {
  const browser = await launchEngine(engine, { width: 1024, height: 768 });
  let visit = 0;
  const measure = async (rel) => {
    // A new query each time: a change of the "#" alone would not load the page again.
    await browser.goto(server.url('localhost', 'host.html') + `?${++visit}#` + encodeURIComponent(rel));
    for (;;) {
      const got = await browser.evaluate(() => (window.benchTime ? [window.benchTime, window.benchLoaded] : null));
      if (got) return got;
      await new Promise((r) => setTimeout(r, 20));
    }
  };
  for (const { name } of photos) {
    const got = Object.fromEntries(kinds.map((k) => [k, { ms: [], loaded: [] }]));
    for (const k of kinds) await measure(`${name}-${k}/${name}.html`); // warm up
    for (let r = 0; r < runs; r++) {
      for (const k of kinds) {
        const [ms, loaded] = await measure(`${name}-${k}/${name}.html`);
        got[k].ms.push(ms);
        got[k].loaded.push(loaded);
      }
    }
    report(`${engine} unthrottled, ${name} (the <img> decoded)`, got);
    const load = median(got.plain.loaded);
    console.log(`${engine} unthrottled, ${name}: the <img> loaded (before its decode) at ${load.toFixed(0)} ms: `
      + `${(median(got.copies.ms) / load).toFixed(2)} x that`);
  }
  await browser.close();
}
await server.close();
