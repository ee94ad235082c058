// The viewer's full screen and zoom against OpenSeadragon (its defaults) over a Deep Zoom
// pyramid of the same photo made by `vips dzsave` with the same tiles (254 pixels,
// overlap 1) and WebP quality, both served by one local server, in the same run, turn
// about. The photos are bench/zoom/make_photos.sh's (8000 x 6000 and 12000 x 8000).
//
// The scenario, in a 1366 x 768 window at one device pixel to one (desktop) and on a
// 390 x 844 phone at 3 (phone): the page opened, then
//   full screen  - the picture's box made full screen;
//   zoom         - zoomed about the centre to the picture's own pixels (one picture
//                  pixel to one device pixel);
//   pan          - moved one screen to the right.
// For each gesture: the time from the gesture to the frame after the view is sharp
// (every tile of the level it needs drawn), the bytes fetched, and the most decoded
// tile pixels held during the whole scenario.
//
// The viewer is driven through its keyboard (`f` on its focused full-screen control,
// there `+` twice the zoom about the centre down to the picture's own pixels, ArrowRight
// four times for a quarter of the screen each) and is sharp when its box says so
// (`data-vgi-sharp`, every tile of the level the view asked for drawn); OpenSeadragon through its API (zoomTo,
// panBy; full screen, which browsers grant only to a person's input, by setFullScreen
// from the key `f` on its page), sharp when its springs have come to rest and its
// tiled image reports itself fully loaded (every tile of the view at the level it
// wants drawn), then the next frame.
//
// Bytes and decoded memory come from an unthrottled visit; the times from `--runs`
// visits each, in Chromium with the CPU 4 times slower (CDP
// Emulation.setCPUThrottlingRate) and a 150 ms round trip at 9 Mbit/s (CDP
// Network.emulateNetworkConditions). Firefox and WebKit (engines named on the command
// line) are unthrottled and only reported; there OpenSeadragon goes over the whole page
// (setFullPage) for full screen, which their drivers here do not get granted to it.
//
//   xvfb-run -a node bench/zoom/viewer.mjs [--runs N] [--photos 8000,12000]
//     [--profiles desktop,phone] [--viewers vg,osd] [--osd-drawer canvas|auto]
//     [chromium] [firefox] [webkit]
//
// OpenSeadragon draws with its canvas drawer (the 2D canvas the viewer draws with too)
// unless `--osd-drawer auto`: its own choice is WebGL, which a browser without a GPU, as
// here, runs in software (SwiftShader), many times slower than on a real device.
//
// Needs build/bin (VG_BIN_DIR overrides), vips (libvips-tools), ImageMagick and the
// openseadragon package from node_modules. VG_BENCH_DIR keeps the photos between runs
// (default /tmp/vg-bench-zoom, shared with bench/zoom/run.sh). Not a test: it prints
// figures and fails only when something does not work.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

import {
  convert, launchBrowser, median, repoRoot, startServer, tempDir, throttleLikeAPhone,
} from '../../Converter/web/tests/support/harness.mjs';
import { launchEngine } from '../../Converter/web/tests/support/engines.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const runs = Number(option('--runs', 5));
const sizes = option('--photos', '8000,12000').split(',');
const profileNames = option('--profiles', 'desktop,phone').split(',');
const osdDrawer = option('--osd-drawer', 'canvas');
const viewers = option('--viewers', 'vg,osd').split(',');
const engines = args.filter((a) => ['chromium', 'firefox', 'webkit'].includes(a));
if (engines.length === 0) engines.push('chromium');

const PROFILES = {
  desktop: { viewport: { width: 1366, height: 768 }, deviceScaleFactor: 1 },
  phone: { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
};
const GESTURES = ['fullscreen', 'zoom', 'pan'];

// The pyramid's settings as the converter has them.
const source = (file, re) => Number(fs.readFileSync(path.join(repoRoot, file), 'utf8').match(re)[1]);
const QUALITY = source('Converter/copies/image_copies.h', /kCopyQuality = (\d+);/);
const TILE = source('Converter/copies/zoom_pyramid.h', /kZoomTileSize = (\d+);/);
const OVERLAP = source('Converter/copies/zoom_pyramid.h', /kZoomTileOverlap = (\d+);/);

const work = process.env.VG_BENCH_DIR || '/tmp/vg-bench-zoom';
execFileSync('bash', [path.join(repoRoot, 'bench/zoom/make_photos.sh'), path.join(work, 'in')], { stdio: 'inherit' });
const PHOTOS = {
  8000: { file: 'photo_8000x6000.jpg', width: 8000, height: 6000 },
  12000: { file: 'photo_12000x8000.jpg', width: 12000, height: 8000 },
};

const site = tempDir('vgi-bench-zoom-');
// OpenSeadragon's page: the script, its button images, and a page whose script puts a
// viewer of the size asked for (the viewer's box on its page) over the pyramid asked for.
const osdRoot = path.dirname(createRequire(import.meta.url).resolve('openseadragon'));
const osdVersion = JSON.parse(fs.readFileSync(path.join(osdRoot, '../../package.json'), 'utf8')).version;
fs.mkdirSync(path.join(site, 'osd'));
fs.copyFileSync(path.join(osdRoot, 'openseadragon.min.js'), path.join(site, 'osd', 'openseadragon.min.js'));
fs.cpSync(path.join(osdRoot, 'images'), path.join(site, 'osd', 'images'), { recursive: true });
fs.writeFileSync(path.join(site, 'osd', 'page.css'), 'body { margin: 8px; background: #fff } #box { background: #000 }\n');
fs.writeFileSync(path.join(site, 'osd', 'page.js'), `
const q = new URLSearchParams(location.search);
const box = document.getElementById('box');
box.style.width = q.get('w') + 'px';
box.style.height = q.get('h') + 'px';
const options = { element: box, tileSources: q.get('dzi'), prefixUrl: '../osd/images/' };
if (q.get('drawer') !== 'auto') options.drawer = q.get('drawer');
window.viewer = OpenSeadragon(options);
// Full screen from a key, as a person asks for it: browsers grant it to a user's input.
// With "fullpage" (Firefox and WebKit, whose drivers here get no full screen for it) the
// viewer over the whole page instead, as the viewer's own view lies over the window
// where full screen is refused.
document.addEventListener('keydown', (e) => {
  if (e.key !== 'f') return;
  if (q.get('fullpage')) window.viewer.setFullPage(true);
  else window.viewer.setFullScreen(true);
});
`);
const osdPolicy = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:";

const pages = {}; // size -> { vg, osd } page paths under site
for (const size of sizes) {
  const photo = PHOTOS[size];
  const name = path.basename(photo.file, '.jpg');
  const file = path.join(work, 'in', photo.file);
  console.log(`converting ${photo.file} and making its Deep Zoom pyramid ...`);
  convert([file], path.join(site, `vg-${size}`), ['--loading', '', '--status', '']);
  fs.mkdirSync(path.join(site, `osd-${size}`));
  // The tiles as the converter's: no metadata (vips would add an EXIF chunk to each).
  execFileSync('vips', ['dzsave', file, path.join(site, `osd-${size}`, name), '--tile-size', String(TILE),
    '--overlap', String(OVERLAP), '--suffix', `.webp[Q=${QUALITY},strip]`]);
  fs.writeFileSync(path.join(site, `osd-${size}`, `${name}.html`), '<!DOCTYPE html>\n<html lang="en">\n<head>\n'
    + '<meta charset="utf-8">\n<meta name="viewport" content="width=device-width">\n<title>OpenSeadragon</title>\n'
    + '<link rel="stylesheet" href="../osd/page.css">\n<script src="../osd/openseadragon.min.js" defer></script>\n'
    + '<script src="../osd/page.js" defer></script>\n</head>\n<body>\n<div id="box"></div>\n</body>\n</html>\n');
  pages[size] = { vg: `vg-${size}/${name}.html`, osd: `osd-${size}/${name}.html`, dzi: `${name}.dzi`, photo };
}

// The pages, the scripts and the style sheets are sent gzipped, as web servers send them.
const server = await startServer(site, { gzip: true });
for (const p of Object.values(pages)) server.policy(p.osd, osdPolicy);

// In the page: watches, frame by frame, for `done()` to hold, and puts the time of the
// frame after into window.benchDone (polled from here: an engine's driver does not wait
// long for one script).
const SETTLE = `() => {
  window.benchDone = undefined;
  const look = () => requestAnimationFrame(() => {
    if (done()) requestAnimationFrame(() => { window.benchDone = performance.now(); });
    else look();
  });
  look();
}`;

// The page's side of each viewer, run in the page (page.evaluate with a string body).
// isSharp(): whether the view is sharp; pixels(): decoded tile pixels held now.
const SIDES = {
  vg: `(() => {
    const box = () => document.querySelector('.vgi-viewer');
    // On the page: its picture drawn; full screen: every tile it asked for drawn.
    window.benchIsSharp = () => {
      const b = box();
      if (!b || b.dataset.vgiShowing !== 'image') return false;
      return b.dataset.zoom === undefined || b.dataset.vgiSharp === 'true';
    };
    window.benchPixels = () => (window.benchDecoded || 0) / 4;
    // Full screen, or the layer over the window where the browser grants none.
    window.benchFull = () => {
      const layer = document.querySelector('.vgi-fullscreen-view');
      return !!layer && window.benchCovers(layer);
    };
  })()`,
  osd: `(() => {
    const sizeOf = (d) => {
      if (!d) return 0;
      if (d.naturalWidth) return d.naturalWidth * d.naturalHeight;
      if (d.canvas && d.canvas.width) return d.canvas.width * d.canvas.height;
      if (d.width && d.height) return d.width * d.height;
      return 0;
    };
    window.benchIsSharp = () => {
      const v = window.viewer;
      const item = v && v.world.getItemAt(0);
      if (!item) return false;
      const vp = v.viewport;
      const resting = vp.getZoom(true) === vp.getZoom(false)
        && vp.getCenter(true).equals(vp.getCenter(false));
      // Until its next update it has not seen a change of its box's size (full screen).
      const seen = vp.getContainerSize().x === v.container.clientWidth
        && vp.getContainerSize().y === v.container.clientHeight;
      return resting && seen && item.getFullyLoaded();
    };
    window.benchFull = () => window.benchCovers(window.viewer.container);
    window.benchPixels = () => {
      const cache = window.viewer.tileCache;
      let n = 0;
      for (const records of [cache._cachesLoaded, cache._zombiesLoaded]) {
        for (const r of Object.values(records || {})) n += sizeOf(r.data);
      }
      return n;
    };
  })()`,
};

// A page to visit in: drive.evaluate(body, arg) runs a function's text in the page,
// drive.press(key) sends a key; goto(url) opens a page; close() ends the visit.
// Chromium: a fresh context for each visit, throttled through CDP when asked, the
// viewer's decoded bytes heard from the page's start.
async function chromiumSession(browser, profile, throttled) {
  const context = await browser.newContext(PROFILES[profile]);
  const page = await context.newPage();
  if (throttled) await throttleLikeAPhone(context, page);
  await page.addInitScript(() => {
    window.benchDecoded = 0;
    // The viewer's own accounting of its decoded pixels (its budget), as it reports it
    // when a picture comes in and after each full-screen draw.
    const heard = (e) => {
      window.benchDecoded = Math.max(window.benchDecoded, (e.detail && e.detail.decodedBytes) || 0);
      if (e.detail && e.detail.budget) window.benchBudget = e.detail.budget;
    };
    document.addEventListener('vgi:frameload', heard);
    document.addEventListener('vgi:zoom', heard);
  });
  return {
    drive: {
      evaluate: (body, arg) => page.evaluate(`(${body})(${JSON.stringify(arg ?? null)})`),
      press: (key) => page.keyboard.press(key),
    },
    goto: (url) => page.goto(url, { waitUntil: 'commit' }),
    close: () => context.close(),
  };
}

// Firefox and WebKit through the tests' driver: one page for all visits, unthrottled.
function engineSession(browser) {
  return {
    drive: {
      evaluate: (body, arg) => browser.evaluate(new Function(`return (${body})(${JSON.stringify(arg ?? null)});`)),
      press: (key) => browser.press(key),
    },
    goto: (url) => browser.goto(url),
    close: async () => {},
    fullPage: true,
  };
}

// Polls `body` in the page until it returns true (the page may be slowed 4 times).
async function waitFor(drive, body, what) {
  const end = Date.now() + (Number(process.env.VG_BENCH_WAIT_S) || 300) * 1000;
  while (!(await drive.evaluate(body))) {
    if (Date.now() > end) {
      const state = await drive.evaluate(`() => {
        const b = document.querySelector('.vgi-viewer');
        return { full: !!document.fullscreenElement, covers: !!window.benchFull && window.benchFull(),
          sharp: !!window.benchIsSharp && window.benchIsSharp(), zoom: b ? b.dataset.zoom : null,
          said: b ? b.dataset.vgiSharp : null, showing: b ? b.dataset.vgiShowing : null };
      }`);
      throw new Error(`timed out waiting for ${what}: ${JSON.stringify(state)}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The gestures. Each marks its start in the page (window.benchT0) and returns once sent.
async function gesture(kind, drive, which) {
  await drive.evaluate('() => { window.benchT0 = undefined; }');
  if (kind === 'osd' && which === 'fullscreen') {
    await drive.evaluate(`() => document.addEventListener('keydown', () => { window.benchT0 = performance.now(); },
      { capture: true, once: true })`);
    await drive.press('f');
    return;
  }
  if (kind === 'osd') {
    await drive.evaluate(`(which) => {
      const v = window.viewer;
      const vp = v.viewport;
      window.benchT0 = performance.now();
      if (which === 'zoom') vp.zoomTo(vp.imageToViewportZoom(1 / devicePixelRatio));
      else vp.panBy(new OpenSeadragon.Point(vp.getBounds().width, 0));
    }`, which);
    return;
  }
  // The viewer: the first key's time, taken as it arrives. Full screen from the box
  // focused; there the view has the focus and takes the keys.
  await drive.evaluate(`(fullscreen) => {
    if (fullscreen) document.querySelector('.vgi-fullscreen').focus();
    document.addEventListener('keydown', () => { if (window.benchT0 === undefined) window.benchT0 = performance.now(); },
      { capture: true, once: true });
  }`, which === 'fullscreen');
  if (which === 'fullscreen') {
    await drive.press('f');
  } else if (which === 'zoom') {
    // Twice the zoom a key, from the fit on the screen to one picture pixel to one
    // device pixel (data-zoom 1).
    const scale = Number(await drive.evaluate('() => document.querySelector(".vgi-viewer").dataset.zoom'));
    for (let k = Math.ceil(Math.log2(1 / scale) - 1e-9); k > 0; k--) await drive.press('+');
  } else {
    // An arrow key pans a quarter of the screen.
    for (let k = 0; k < 4; k++) await drive.press('ArrowRight');
  }
}

// One visit of the whole scenario; returns the time of each step (ms, from the gesture's
// start, or from navigation for the first view) and the bytes fetched for each.
async function visit(session, kind, p, { memory }) {
  const { drive } = session;
  const url = kind === 'vg' ? server.url('localhost', p.vg)
    : `${server.url('localhost', p.osd)}?dzi=${encodeURIComponent(p.dzi)}&w=${p.box.width}&h=${p.box.height}&drawer=${osdDrawer}${session.fullPage ? '&fullpage=1' : ''}`;
  const got = { ms: {}, bytes: {}, files: {}, picture: {}, pixels: 0 };
  let from = server.requests.length;
  await session.goto(url);
  await waitFor(drive, kind === 'vg' ? '() => !!document.querySelector(".vgi-viewer")' : '() => !!window.viewer', 'the viewer');
  // Whether element `e` covers the window (less its scroll bars, where it has them).
  await drive.evaluate(`() => {
    window.benchCovers = (e) => e.clientWidth >= document.documentElement.clientWidth
      && e.clientHeight >= document.documentElement.clientHeight;
  }`);
  await drive.evaluate(`() => ${SIDES[kind]}`);
  if (memory) {
    // Sampled every frame: it costs time, so only in the visit that counts bytes.
    await drive.evaluate(`() => {
      window.benchMaxPixels = 0;
      const sample = () => {
        window.benchMaxPixels = Math.max(window.benchMaxPixels, window.benchPixels());
        requestAnimationFrame(sample);
      };
      requestAnimationFrame(sample);
    }`);
  }
  // Full screen is done once the view fills the window and is sharp there.
  const arm = (which) => drive.evaluate(SETTLE.replace('done()', which === 'fullscreen'
    ? '(window.benchFull() && window.benchIsSharp())' : 'window.benchIsSharp()'));
  const settled = async (which) => {
    await waitFor(drive, '() => window.benchDone !== undefined', `${kind}: ${which || 'open'} sharp`);
    return drive.evaluate('() => window.benchDone');
  };
  await arm();
  got.ms.open = await settled();
  // The bytes sent for the requests since the last step; and of them, the picture's
  // (its copies and tiles: neither the pages, scripts, style sheets nor buttons).
  const step = (name) => {
    const b = server.bytesSince(from);
    got.bytes[name] = b.gzipped;
    got.files[name] = b.files;
    got.picture[name] = 0;
    const to = server.requests.length;
    for (let i = from; i < to; i++) {
      if (/\.(class|webp)$/.test(server.requests[i])) got.picture[name] += server.bytesSince(i).gzipped - server.bytesSince(i + 1).gzipped;
    }
    from = to;
  };
  step('open');
  for (const which of GESTURES) {
    // Full screen is watched from before its key (until then the view does not fill the
    // window): either viewer may be done within the round trips of the driver's next
    // call. The others are watched once their keys or calls are sent, the view changing
    // only then.
    const early = which === 'fullscreen';
    if (early) await arm(which);
    await gesture(kind, drive, which);
    if (!early) await arm(which);
    const end = await settled(which);
    got.ms[which] = end - await drive.evaluate('() => window.benchT0');
    step(which);
  }
  if (memory) got.pixels = await drive.evaluate('() => window.benchMaxPixels');
  got.state = await drive.evaluate(kind === 'vg'
    ? '() => ({ zoom: document.querySelector(".vgi-viewer").dataset.zoom, fullscreen: !!document.fullscreenElement, budget: window.benchBudget })'
    : '() => ({ drawer: window.viewer.drawer.getType(), zoom: window.viewer.viewport.viewportToImageZoom(window.viewer.viewport.getZoom()), '
      + 'fullscreen: !!document.fullscreenElement, box: [window.viewer.container.clientWidth, window.viewer.container.clientHeight] })');
  await session.close();
  return got;
}

// The viewer's box on its page, whose size OpenSeadragon's box is given.
async function boxOf(session, p) {
  await session.goto(server.url('localhost', p.vg));
  await waitFor(session.drive, '() => !!document.querySelector(".vgi-viewer")', 'the viewer');
  const r = await session.drive.evaluate(`() => {
    const b = document.querySelector('.vgi-viewer').getBoundingClientRect();
    return { width: Math.round(b.width), height: Math.round(b.height) };
  }`);
  await session.close();
  return r;
}

const fmt = (x) => x.toLocaleString('en-US');
const ratio = (a, b) => (b ? (a / b).toFixed(2) : '-');

// Both viewers on photo `p` in one engine and profile: one visit each for the bytes and
// the decoded pixels (with `memory`), then `runs` visits each, turn about, for the times
// (`timed()` opens each such visit's page).
async function compare(label, p, session, timed, { memory }) {
  p.box = await boxOf(await session(), p);
  console.log(`${label}: the viewer's box on its page ${p.box.width} x ${p.box.height}; OpenSeadragon's the same`);
  // A viewer left out (--viewers) counts as nothing fetched, held or timed.
  const none = { ms: {}, bytes: {}, files: {}, picture: {}, pixels: 0, state: null };
  for (const step of ['open', ...GESTURES]) {
    none.ms[step] = 0;
    none.bytes[step] = 0;
    none.picture[step] = 0;
  }
  const once = { vg: none, osd: none };
  for (const kind of viewers) once[kind] = await visit(await session(), kind, p, { memory });
  for (const step of ['open', ...GESTURES]) {
    console.log(`${label}, ${step}: bytes ${fmt(once.vg.bytes[step])} (${once.vg.files[step]} files) against `
      + `OpenSeadragon's ${fmt(once.osd.bytes[step])} (${once.osd.files[step]} files): ${ratio(once.vg.bytes[step], once.osd.bytes[step])} x`);
  }
  const all = ['open', ...GESTURES];
  for (const what of ['bytes', 'picture']) {
    const total = (k, steps) => steps.reduce((n, step) => n + once[k][what][step], 0);
    console.log(`${label}, whole scenario, ${what === 'bytes' ? 'all bytes' : 'the picture\'s bytes (copies, tiles)'}: `
      + `${fmt(total('vg', all))} against ${fmt(total('osd', all))}: `
      + `${ratio(total('vg', all), total('osd', all))} x; the gestures alone ${fmt(total('vg', GESTURES))} against `
      + `${fmt(total('osd', GESTURES))}: ${ratio(total('vg', GESTURES), total('osd', GESTURES))} x`);
  }
  if (memory) {
    console.log(`${label}: decoded pixels held at most ${(once.vg.pixels * 4 / 2 ** 20).toFixed(1)} MiB (the viewer's budget `
      + `${once.vg.state && once.vg.state.budget ? (once.vg.state.budget / 2 ** 20).toFixed(0) : '?'} MiB: its tiles, the box's picture and `
      + `the one under the tiles) against OpenSeadragon's tile cache ${(once.osd.pixels * 4 / 2 ** 20).toFixed(1)} MiB (4 bytes a pixel): `
      + `${ratio(once.vg.pixels, once.osd.pixels)} x`);
  }
  console.log(`${label}: at the end ${JSON.stringify(once.vg.state)}; OpenSeadragon ${JSON.stringify(once.osd.state)}`);
  const ms = { vg: [none.ms], osd: [none.ms] };
  for (const kind of viewers) ms[kind] = [];
  for (let r = 0; r < runs; r++) {
    for (const kind of viewers) ms[kind].push((await visit(await timed(), kind, p, { memory: false })).ms);
  }
  for (const step of all) {
    const m = (k) => median(ms[k].map((x) => x[step]));
    console.log(`${label}, ${step}: ${m('vg').toFixed(0)} ms against OpenSeadragon's ${m('osd').toFixed(0)} ms `
      + `(median of ${runs}): ${ratio(m('vg'), m('osd'))} x  [${ms.vg.map((x) => x[step].toFixed(0)).join(' ')}] `
      + `[${ms.osd.map((x) => x[step].toFixed(0)).join(' ')}]`);
  }
}

for (const engine of engines) {
  for (const size of sizes) {
    const p = pages[size];
    for (const profile of profileNames) {
      const label = `${engine} ${profile}, ${p.photo.width} x ${p.photo.height}`;
      if (engine === 'chromium') {
        const browser = await launchBrowser();
        await compare(label, p, () => chromiumSession(browser, profile, false),
          () => chromiumSession(browser, profile, true), { memory: true });
        await browser.close();
        continue;
      }
      // WebKit's view is never narrower than its window's toolbar: no phone there.
      if (engine === 'webkit' && profile === 'phone') continue;
      const { viewport, deviceScaleFactor } = PROFILES[profile];
      const browser = await launchEngine(engine, { ...viewport, deviceScaleFactor });
      const session = () => engineSession(browser);
      await compare(`${label}, unthrottled`, p, session, session, { memory: false });
      await browser.close();
    }
  }
}
await server.close();
console.log(`OpenSeadragon ${osdVersion}; vips ${execFileSync('vips', ['--version'], { encoding: 'utf8' }).trim()}; `
  + `tiles ${TILE} + ${OVERLAP}, WebP quality ${QUALITY}`);
