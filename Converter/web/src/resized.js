// @ts-check
// A frame's picture at the size of its place in the box: the decoded image itself where
// it has that size or is a smaller copy little larger than its place, else a copy at
// that size made in the background, counted in the page's budget.
import { touch } from './budget.js';
import { decodeOptions, drawnAsIs, resizeQuality } from './decode.js';

/** @typedef {import('./state.js').ViewerState} ViewerState */
/** @typedef {import('./state.js').FrameEntry} FrameEntry */
/** @typedef {import('./watermark.js').Rect} Rect */

/**
 * The picture of `entry` as drawn: the decoded image itself when it has the size of
 * its place in the box (`rect`, device pixels), or is a smaller copy of the picture at
 * its own size, little larger than its place (see drawnAsIs); else a copy at that size,
 * decoded again from the image file or resized with the browser's best filter. The copy
 * is made once per size, in the background, and `made` is called once it is there and
 * counted; until then the image itself is shown, scaled.
 * @param {ViewerState} v
 * @param {FrameEntry & {bitmap: ImageBitmap}} entry a frame entry holding its picture
 * @param {Rect} rect
 * @param {() => void} made
 * @returns {ImageBitmap}
 */
export function pictureOf(v, entry, rect, made) {
  const { width, height } = rect;
  const bitmap = entry.bitmap;
  if (bitmap.width === width && bitmap.height === height) return bitmap;
  if (copyAsIs(v, entry, rect)) return bitmap;
  const key = width + 'x' + height;
  if (entry.sharpKey === key) return entry.sharp || bitmap;
  entry.sharpKey = key;
  if (entry.sharp) {
    entry.sharp.close();
    entry.sharp = null;
    touch(v, entry);
  }
  // From the image file where there is one: sharper than the bitmap resized, which may
  // itself have been decoded smaller.
  const resized = entry.source
    ? createImageBitmap(entry.source, decodeOptions({ width, height }, fileWidth(v, entry)))
    : createImageBitmap(bitmap, { resizeWidth: width, resizeHeight: height, resizeQuality: resizeQuality(width, bitmap.width) });
  resized.then(
    (sharp) => {
      if (entry.sharpKey !== key || !entry.bitmap) {
        sharp.close();
        return;
      }
      entry.sharp = sharp;
      touch(v, entry);
      made();
    },
    () => {} // the browser's own scaling stays
  );
  return bitmap;
}

/**
 * Lets go of the copies made for the box's old size, but for the one shown, which stays
 * until the next is drawn.
 * @param {ViewerState} v
 */
export function dropResized(v) {
  for (const frame of v.frames) {
    const entry = frame.entry;
    if (entry && entry.sharp && entry !== v.shownEntry) {
      entry.sharp.close();
      entry.sharp = null;
      entry.sharpKey = '';
      touch(v, entry);
    }
  }
}

/**
 * Whether `entry` holds a smaller copy of its picture decoded at the copy's own size,
 * drawn as it is in `rect`, its place: little larger (see drawnAsIs), of its
 * proportions.
 * @param {ViewerState} v
 * @param {FrameEntry & {bitmap: ImageBitmap}} entry
 * @param {Rect} rect
 */
function copyAsIs(v, entry, rect) {
  const copy = copyOf(v, entry);
  const { width, height } = entry.bitmap;
  return !!copy && width === copy.width && drawnAsIs(rect.width, width) && Math.abs((height * rect.width) / width - rect.height) <= 1;
}

/**
 * The width of the file `entry` was decoded from, upright: its copy's, else the
 * picture's.
 * @param {ViewerState} v
 * @param {FrameEntry} entry
 */
function fileWidth(v, entry) {
  const copy = copyOf(v, entry);
  return copy ? copy.width : entry.natural ? entry.natural.width : Infinity;
}

/**
 * The smaller copy of its picture `entry` holds, or undefined for the picture itself.
 * @param {ViewerState} v
 * @param {FrameEntry} entry
 */
function copyOf(v, entry) {
  return v.frames[entry.index].copies[entry.level];
}
