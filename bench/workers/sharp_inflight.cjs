// The peer of `vellagard convert --jobs N` for the workers benchmark: the same widths of
// every photo as WebP at the same quality, with sharp (libvips), as site generators' image
// plugins make them: IN_FLIGHT photos at a time, each read once and cloned per width.
// Usage: node sharp_inflight.cjs OUT_DIR QUALITY WIDTHS IN_FLIGHT FILE...
const path = require('path');
const sharp = require(process.env.VG_SHARP || 'sharp');

const [out, quality, widths, inFlight, ...files] = process.argv.slice(2);
sharp.cache(false);

async function onePhoto(file) {
  const base = path.basename(file, path.extname(file));
  const input = sharp(file).rotate(); // upright by the EXIF orientation, as the converter's copies are
  await Promise.all(
    widths
      .split(',')
      .map(Number)
      .map((width) =>
        input
          .clone()
          .resize({ width })
          .webp({ quality: Number(quality), effort: 4 })
          .toFile(path.join(out, `${base}_${width}.webp`)),
      ),
  );
}

(async () => {
  let next = 0;
  const lane = async () => {
    while (next < files.length) await onePhoto(files[next++]);
  };
  await Promise.all(Array.from({ length: Number(inFlight) }, lane));
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
