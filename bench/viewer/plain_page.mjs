// The copies benchmark's photo and its plain page, shared by the benchmarks that measure
// the viewer against an <img srcset sizes>.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

import { magick } from '../../Converter/web/tests/support/harness.mjs';

// The widths of the plain page's files: the converter's default copy widths.
export const WIDTHS = [640, 1280, 1920, 2560];
const sharp = createRequire(import.meta.url)(process.env.VG_SHARP || 'sharp');

// A `w` x `h` photo at `file` (plasma, grainy: much detail per byte), made the same for
// the same `seed`.
export function plasmaPhoto(file, w, h, seed) {
  magick(['-seed', String(seed), '-size', `${w}x${h}`, 'plasma:fractal', '-blur', '0x1', '+noise', 'Gaussian',
    '-attenuate', '0.6', '-quality', '88', '-sampling-factor', '2x2', file]);
}

// The plain page of `photo` (`w` x `h`) in folder `dir`, as `name`.html: sharp's WebP
// files at WIDTHS (quality 80, as the copies), the original for the widest place, and
// ../plain.css as its style sheet (a file: the pages' policy allows no inline style),
// which this writes beside `dir`.
export async function plainPage(dir, photo, name, w, h) {
  fs.writeFileSync(path.join(dir, '..', 'plain.css'), 'img { max-width: 100%; height: auto; }\n');
  fs.mkdirSync(dir);
  const set = [];
  for (const x of WIDTHS.filter((x) => x < w)) {
    await sharp(photo).rotate().resize({ width: x }).webp({ quality: 80 }).toFile(path.join(dir, `${name}-${x}.webp`));
    set.push(`${name}-${x}.webp ${x}w`);
  }
  fs.copyFileSync(photo, path.join(dir, `${name}.jpg`));
  set.push(`${name}.jpg ${w}w`);
  fs.writeFileSync(path.join(dir, `${name}.html`),
    '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n<meta name="viewport" content="width=device-width">\n'
    + '<title>Plain image</title>\n<link rel="stylesheet" href="../plain.css">\n</head>\n<body>\n'
    + `<img src="${name}.jpg" srcset="${set.join(', ')}" sizes="(max-width: ${w}px) 100vw, ${w}px" width="${w}" height="${h}" alt="">\n`
    + '</body>\n</html>\n');
}
