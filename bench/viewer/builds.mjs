// Two or more builds of the viewer on the same page, visits taken in turn: a 4000 x 3000
// photo (the copies benchmark's, seeded plasma) converted with its copies, served once
// with each build's light vgi.js (and its decoders), and the plain <img srcset> page of
// the same photo (sharp's WebP files at the copies' widths and quality). Chromium with
// the phone profile (390 x 844 CSS pixels at 3 device pixels to one, the CPU 4 times
// slower, 150 ms latency, 9 Mbit/s). For each: the median time from navigation to the
// frame after the picture is drawn, against the plain page's, and when the viewer's box
// was made, vgi.js and the picture's file in.
//
// The differences a change makes to the picture's time are smaller than the spread of
// one benchmark run against another; alternating the builds within one run, over many
// visits, is what tells them apart.
//
//   VG_BIN_DIR=build/bin xvfb-run -a node bench/viewer/builds.mjs [--runs N] [--size WxH] BUILD...
//
// Each BUILD is a git revision (its viewer built with esbuild into a temporary folder)
// or "." for the working tree's. Not a test: it prints figures and fails only when
// something does not work.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import {
  convert, launchBrowser, median, repoRoot, startServer, tempDir, throttleLikeAPhone,
} from '../../Converter/web/tests/support/harness.mjs';
import { plainPage, plasmaPhoto } from './plain_page.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const runs = Number(option('--runs', 30));
const [width, height] = option('--size', '4000x3000').split('x').map(Number);
const builds = args.filter((a, i) => !a.startsWith('--') && !['--runs', '--size'].includes(args[i - 1]));
if (builds.length === 0) {
  console.error('usage: node bench/viewer/builds.mjs [--runs N] [--size WxH] BUILD... (a git revision, or "." for the working tree)');
  process.exit(2);
}
const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

// The light viewer (vgi.js as a run with copies writes it) and its decoders, of `build`,
// into `into`.
function buildViewer(build, into) {
  let web = path.join(repoRoot, 'Converter', 'web');
  if (build !== '.') {
    const tree = tempDir('vgi-bench-build-');
    const archive = execFileSync('git', ['-C', repoRoot, 'archive', build, 'Converter/web'], { maxBuffer: 1 << 28 });
    execFileSync('tar', ['-x', '-C', tree], { input: archive });
    // The build script finds esbuild in the repository's node_modules.
    fs.symlinkSync(path.join(repoRoot, 'node_modules'), path.join(tree, 'node_modules'));
    web = path.join(tree, 'Converter', 'web');
  }
  const out = tempDir('vgi-bench-viewer-');
  execFileSync('node', [path.join(web, 'build.mjs'), path.join(out, 'vgi.js'), 'bench'], { stdio: 'inherit' });
  fs.copyFileSync(path.join(out, 'vgi-light.js'), path.join(into, 'vgi.js'));
  fs.copyFileSync(path.join(out, 'vgi-decoders.js'), path.join(into, 'vgi-decoders.js'));
}

const site = tempDir('vgi-bench-builds-');
const photo = path.join(site, 'photo.jpg');
plasmaPhoto(photo, width, height, 1);
const converted = path.join(site, 'converted');
convert([photo], converted, ['--loading', '', '--status', '']);
const folders = builds.map((build, i) => {
  const folder = `build${i}`;
  fs.cpSync(converted, path.join(site, folder), { recursive: true });
  buildViewer(build, path.join(site, folder));
  return folder;
});
await plainPage(path.join(site, 'plain'), photo, 'photo', width, height);

const server = await startServer(site, { gzip: true });
const browser = await launchBrowser();

// One visit: when the picture was drawn (the frame after), the box made, vgi.js and the
// picture's file in (ms from navigation).
async function visit(folder) {
  const context = await browser.newContext(PHONE);
  const page = await context.newPage();
  await throttleLikeAPhone(context, page);
  await page.goto(server.url('localhost', `${folder}/photo.html`), { waitUntil: 'commit' });
  const got = await page.evaluate(async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r(performance.now())));
    let made = 0;
    for (;;) {
      const box = document.querySelector('.vgi-viewer');
      if (box && !made) made = performance.now();
      const img = document.querySelector('img');
      if (box ? box.dataset.vgiShowing === 'image' : img && img.complete && img.naturalWidth > 0) {
        const picture = await frame();
        const files = performance.getEntriesByType('resource');
        const inAt = (test) => Math.max(0, ...files.filter((e) => test(e.name)).map((e) => e.responseEnd));
        return { picture, made, script: inAt((n) => n.endsWith('/vgi.js')), file: inAt((n) => /\.(class|webp|jpg)$/.test(n)) };
      }
      await frame();
    }
  });
  await context.close();
  return got;
}

const all = [...folders, 'plain'];
const visits = Object.fromEntries(all.map((f) => [f, []]));
for (let r = 0; r < runs; r++) for (const f of all) visits[f].push(await visit(f));
await browser.close();
await server.close();

const m = (f, k) => median(visits[f].map((v) => v[k]));
const plain = m('plain', 'picture');
console.log(`chromium phone profile, a ${width} x ${height} photo, median of ${runs} visits each, taken in turn:`);
console.log(`  <img srcset>: the picture at ${plain.toFixed(0)} ms (its file in at ${m('plain', 'file').toFixed(0)} ms)`);
builds.forEach((build, i) => {
  const f = folders[i];
  console.log(`  ${build}: the picture at ${m(f, 'picture').toFixed(0)} ms, ${(m(f, 'picture') / plain).toFixed(2)} x the srcset page `
    + `(vgi.js in at ${m(f, 'script').toFixed(0)} ms, the box made at ${m(f, 'made').toFixed(0)} ms, its file in at ${m(f, 'file').toFixed(0)} ms)`);
});
