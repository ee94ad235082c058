// The peer of `vellagard convert` for the copies benchmark: the same widths of every
// photo as WebP at the same quality, with sharp (libvips), one photo after another.
// Usage: node sharp_copies.cjs OUT_DIR QUALITY WIDTHS FILE...   (WIDTHS like 640,1280)
const path = require('path');
const sharp = require(process.env.VG_SHARP || 'sharp');

const [out, quality, widths, ...files] = process.argv.slice(2);
sharp.cache(false);
(async () => {
  for (const file of files) {
    const base = path.basename(file, path.extname(file));
    for (const width of widths.split(',').map(Number)) {
      await sharp(file)
        .rotate()  // upright by the EXIF orientation, as the converter's copies are
        .resize({ width })
        .webp({ quality: Number(quality), effort: 4 })
        .toFile(path.join(out, `${base}_${width}.webp`));
    }
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
