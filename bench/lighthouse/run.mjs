// Lighthouse on the converter's pages, in Debian's Chromium: a gallery of 30 photos of
// 2400 x 1800 (two stored on their side, EXIF orientation 6 and 8) with copies at the
// default ladder, and one of those photos' own pages, each on Lighthouse's phone profile
// (its default: a mid-range phone, the CPU 4 times slower, a slow 4G network, simulated)
// and its desktop profile. Prints, per page and profile, the performance score, the
// cumulative layout shift, the largest contentful paint and the accessibility score,
// and the median of the runs.
//
//   VG_BIN_DIR=build/bin node bench/lighthouse/run.mjs [--runs N]
//
// The pages are served by the tests' server (the strict policy, the text files gzipped).
// Not a test: it prints figures and fails only when something does not work.
import fs from 'node:fs';
import path from 'node:path';

import { convert, CHROMIUM, magick, median, startServer, tempDir } from '../../Converter/web/tests/support/harness.mjs';
import { makeSidewaysJpeg } from '../../Converter/web/tests/support/browser.mjs';

const args = process.argv.slice(2);
const runs = args.includes('--runs') ? Number(args[args.indexOf('--runs') + 1]) : 3;
const { default: lighthouse } = await import('lighthouse');
const { launch } = await import('chrome-launcher');
const desktopConfig = (await import('lighthouse/core/config/desktop-config.js')).default;

const site = tempDir('vgi-bench-lighthouse-');
const src = path.join(site, 'src');
fs.mkdirSync(src);
const photos = [];
for (let i = 0; i < 30; i++) {
  const file = path.join(src, `photo-${String(i).padStart(2, '0')}.jpg`);
  if (i === 3 || i === 7) {
    makeSidewaysJpeg(file, 2400, 1800, i === 3 ? 6 : 8);
  } else {
    magick(['-seed', String(i + 1), '-size', '2400x1800', 'plasma:fractal', '-blur', '0x1', '-quality', '85', file]);
  }
  photos.push(file);
}
convert(photos, path.join(site, 'trip'), ['--gallery', '--gallery-title', 'Our trip']);
const server = await startServer(site, { gzip: true });

const chrome = await launch({
  chromePath: CHROMIUM,
  chromeFlags: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const rows = [];
try {
  for (const page of ['trip/index.html', 'trip/photo-00.html']) {
    for (const [profile, config] of [['phone', undefined], ['desktop', desktopConfig]]) {
      const got = { performance: [], cls: [], lcp: [], accessibility: [] };
      for (let r = 0; r < runs; r++) {
        const result = await lighthouse(server.url('localhost', page), {
          port: chrome.port, output: 'json', logLevel: 'error', onlyCategories: ['performance', 'accessibility', 'seo'],
        }, config);
        const lhr = result.lhr;
        got.performance.push(lhr.categories.performance.score * 100);
        got.accessibility.push(lhr.categories.accessibility.score * 100);
        got.cls.push(lhr.audits['cumulative-layout-shift'].numericValue);
        got.lcp.push(lhr.audits['largest-contentful-paint'].numericValue);
        const failed = Object.values(lhr.audits).filter((a) => a.score === 0 && a.scoreDisplayMode === 'binary').map((a) => a.id);
        if (failed.length) console.log(`${page} (${profile}), run ${r + 1}: audits failed: ${failed.join(', ')}`);
      }
      const row = {
        page, profile,
        performance: got.performance.join(', '),
        cls: got.cls.map((v) => v.toFixed(3)).join(', '),
        lcp: got.lcp.map((v) => (v / 1000).toFixed(2) + ' s').join(', '),
        accessibility: got.accessibility.join(', '),
        median: `performance ${median(got.performance)}, CLS ${median(got.cls).toFixed(3)}, LCP ${(median(got.lcp) / 1000).toFixed(2)} s`,
      };
      rows.push(row);
      console.log(JSON.stringify(row));
    }
  }
} finally {
  await chrome.kill();
  await server.close();
}
console.table(rows);
