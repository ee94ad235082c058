// Time and memory of the viewer's TIFF decoder on the two hostile shapes of
// fuzz/viewer/make_seeds.mjs at full size: 4,096 tags of 20,000 BYTE values over the
// same bytes (69 KB), and one Deflate strip of zeros inflating to 512 MiB for a
// 32-megapixel image (half a megabyte). Each file is decoded in a fresh node process;
// the peak resident size is the kernel's (getrusage).
//
//   node bench/viewer/tiff_hostile.mjs
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const here = path.dirname(new URL(import.meta.url).pathname);
const root = path.resolve(here, '../..');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vg-tiff-bench-'));
try {
  const made = spawnSync(process.execPath, [path.join(root, 'fuzz/viewer/make_seeds.mjs'), work, '--full'], { stdio: 'inherit' });
  if (made.status !== 0) process.exit(1);
  const decode = `
    import fs from 'node:fs';
    import { decodeTiff } from ${JSON.stringify(path.join(root, 'Converter/web/src/tiff.js'))};
    const bytes = new Uint8Array(fs.readFileSync(process.argv[1]));
    const started = performance.now();
    let outcome;
    try { const image = await decodeTiff(bytes); outcome = 'decoded ' + image.width + ' x ' + image.height; }
    catch (e) { outcome = 'refused: ' + e.message; }
    const ms = performance.now() - started;
    console.log(outcome + ', ' + ms.toFixed(1) + ' ms, peak ' + (process.resourceUsage().maxRSS / 1024).toFixed(0) + ' MB');
  `;
  for (const name of ['many-tags.tif', 'deflate-bomb.tif']) {
    const file = path.join(work, name);
    const r = spawnSync(process.execPath, ['--input-type=module', '-e', decode, file], { encoding: 'utf8' });
    process.stdout.write(`${name} (${fs.statSync(file).size} bytes): ${r.stdout || r.stderr}`);
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
