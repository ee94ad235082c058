// @ts-check
// Loading a box's frames: which file to fetch for each (the smallest of the picture's
// copies that covers its place in the box, else the picture itself), the load and what
// it leaves in the frame's entry, and the fetch of a larger copy when the box comes to
// need more pixels.
import { decodedBytes, release, touch } from './budget.js';
import { drawnAsIs, loadDecodersAhead } from './decode.js';
import { keepBudget, render } from './draw.js';
import { KIND, ViewerError } from './errors.js';
import { backoff, fetchFrame, preloadedByPage, retryable } from './fetch.js';
import { fitRect } from './fit.js';
import { notice, sizeFromName } from './params.js';
import { announce } from './state.js';

/** @typedef {import('./state.js').ViewerState} ViewerState */
/** @typedef {import('./state.js').Frame} Frame */
/** @typedef {import('./state.js').FrameEntry} FrameEntry */

/**
 * The level of frame `i` its place in box `v` asks for now: the index of the smallest
 * copy whose width covers that place's width in device pixels, or the number of copies
 * for the picture itself (as for a frame without copies, or a box not laid out yet).
 * Never below a level already drawn.
 * @param {ViewerState} v
 * @param {number} i
 * @returns {number}
 */
function levelWanted(v, i) {
  const frame = v.frames[i];
  const n = frame.copies.length;
  const full = frame.full; // known where there are copies
  if (n === 0 || !full) return 0;
  if (v.device.width < 8 || v.device.height < 8) return Math.max(frame.best, n);
  return Math.max(levelCovering(frame, Math.min(fitRect(v, full).width, full.width)), frame.best);
}

/**
 * The level of `frame` with `width` pixels across or more: the index of its smallest
 * such copy, or the number of copies for the picture itself.
 * @param {Frame} frame
 * @param {number} width
 */
function levelCovering(frame, width) {
  const level = frame.copies.findIndex((copy) => copy.width >= width);
  return level < 0 ? frame.copies.length : level;
}

/**
 * The file of frame `i` at `level`, its size as stored and whether it is fetched whole
 * (see fetchFrame): a copy is stored upright, and stands for the picture at its full
 * size; one the page preloads is fetched whole. The picture itself is always read as it
 * arrives, to decode a JPEG while it comes.
 * @param {ViewerState} v
 * @param {number} i
 * @param {number} level
 */
function source(v, i, level) {
  const frame = v.frames[i];
  const copy = frame.copies[level];
  if (copy) return { url: copy.url, stored: { ...frame.full, upright: true }, whole: preloadedByPage(copy.url) };
  return { url: frame.url, stored: storedSize(v, i), whole: false };
}

/**
 * @param {number} i
 * @param {number} level
 * @returns {FrameEntry}
 */
function newEntry(i, level) {
  return {
    index: i, level, bitmap: null, sharp: null, sharpKey: '', animation: null, error: null, retryAt: 0,
    source: null, natural: null, settled: false, promise: null, counted: 0,
  };
}

/**
 * Loads frame `i` once; the entry keeps the bitmap (or the error) for drawing. A frame
 * that failed for a reason another try may mend is fetched again once its back-off has
 * passed. A frame whose place has come to need a larger copy than the one it holds
 * keeps showing that one until the larger is in.
 * @param {ViewerState} v
 * @param {number} i
 * @returns {Promise<FrameEntry|null>}
 */
export function loadFrame(v, i) {
  const frame = v.frames[i];
  if (!frame) return Promise.resolve(null);
  const had = frame.entry;
  const level = levelWanted(v, i);
  if (had && had.bitmap && had.level < level) fetchLarger(v, i, level);
  if (had && !(had.error && retryable(had.error) && Date.now() >= had.retryAt)) return had.promise || Promise.resolve(had);
  const entry = newEntry(i, level);
  frame.entry = entry;
  const { url, stored, whole } = source(v, i, level);
  if (!frame.copies.length) loadDecodersAhead();
  entry.promise = fetchFrame(url, stored, (natural) => decodeSize(v, i, natural, level), whole).then(
    (got) => frameLoaded(v, frame, entry, got),
    (error) => (copyMissing(frame, entry, error) ? loadFrame(v, i) : frameFailed(v, frame, entry, error))
  );
  return entry.promise;
}

/** @type {readonly import('./errors.js').Kind[]} */
const SAME_FOR_THE_PICTURE = [KIND.NETWORK, KIND.CSP, KIND.LOCKED, KIND.HTTP_SERVER];

/**
 * Whether `entry`, a copy of `frame`, failed for a reason of its own (missing, damaged):
 * the frame is then fetched as the picture itself. A locked copy says what the picture
 * would say.
 * @param {Frame} frame
 * @param {FrameEntry} entry
 * @param {unknown} error
 */
function copyMissing(frame, entry, error) {
  const n = frame.copies.length;
  if (entry.level >= n || frame.entry !== entry || !(error instanceof ViewerError)) return false;
  // What another try may mend is tried again as it is; the policy and the lock would
  // refuse the picture too.
  if (SAME_FOR_THE_PICTURE.includes(error.kind)) return false;
  frame.best = n;
  frame.entry = null;
  return true;
}

/**
 * Fetches copy `level` of frame `i` (or the picture itself) in the background; once it
 * is in, it takes the place of the smaller one, which is let go.
 * @param {ViewerState} v
 * @param {number} i
 * @param {number} level
 */
function fetchLarger(v, i, level) {
  const frame = v.frames[i];
  if ((frame.pending && frame.pending.level >= level) || level <= frame.stuck) return;
  const entry = newEntry(i, level);
  frame.pending = entry;
  const { url, stored, whole } = source(v, i, level);
  entry.promise = fetchFrame(url, stored, (natural) => decodeSize(v, i, natural, level), whole).then(
    (got) => {
      const old = frame.entry;
      if (frame.pending === entry) frame.pending = null;
      if (old && old.level >= level && old.bitmap) {
        got.bitmap.close();
        if (got.animation) got.animation.close();
        return old;
      }
      frame.entry = entry;
      if (old) release(old);
      frameLoaded(v, frame, entry, got);
      render(v);
      return entry;
    },
    (error) => {
      // The smaller picture stays; this level is not asked for again, a larger one
      // only when the box needs more still.
      if (frame.pending === entry) frame.pending = null;
      frame.stuck = Math.max(frame.stuck, level);
      if (!(error instanceof ViewerError)) console.warn('vgi:', frame.name, error);
      return frame.entry;
    }
  );
}

/**
 * Fetches in the background, as for a larger box, the smallest file of frame `i` with
 * `width` pixels across or more (the picture itself where no copy has so many): its
 * width and the load's promise, or null where the frame holds such a file already, has
 * no copies, or that file failed before.
 * @param {ViewerState} v
 * @param {number} i
 * @param {number} width
 * @returns {{width: number, promise: Promise<FrameEntry|null>}|null}
 */
export function fetchWidth(v, i, width) {
  const frame = v.frames[i];
  const n = frame ? frame.copies.length : 0;
  if (n === 0 || !frame.full || !frame.entry) return null;
  const level = levelCovering(frame, width);
  if (frame.entry.level >= level || level <= frame.stuck) return null;
  fetchLarger(v, i, level);
  const pending = frame.pending;
  if (!pending || pending.level < level || !pending.promise) return null;
  return { width: level < n ? frame.copies[level].width : frame.full.width, promise: pending.promise };
}

/**
 * The box's size has changed: the frame it shows fetches a larger copy where its place
 * now needs one.
 * @param {ViewerState} v
 */
export function followSize(v) {
  const entry = v.shownEntry;
  if (!entry || !entry.bitmap || v.frames[entry.index].entry !== entry) return;
  const level = levelWanted(v, entry.index);
  if (entry.level < level) fetchLarger(v, entry.index, level);
}

/**
 * Frame `entry` of `frame` is in: it keeps the picture, unless a newer load of the
 * frame has taken its place meanwhile.
 * @param {ViewerState} v
 * @param {Frame} frame
 * @param {FrameEntry} entry
 * @param {{bitmap: ImageBitmap, animation: FrameEntry['animation'], source: Blob|null, natural: {width: number, height: number}}} got
 */
function frameLoaded(v, frame, entry, { bitmap, animation, source: file, natural }) {
  if (frame.entry !== entry) {
    bitmap.close();
    if (animation) animation.close();
    return entry;
  }
  entry.bitmap = bitmap;
  entry.animation = animation;
  entry.source = file;
  entry.natural = natural;
  entry.settled = true;
  frame.failures = 0;
  frame.best = Math.max(frame.best, entry.level);
  touch(v, entry);
  keepBudget();
  announce(v, 'vgi:frameload', { index: entry.index, ok: true, decodedBytes: decodedBytes() });
  return entry;
}

/**
 * Frame `entry` of `frame` failed: it keeps the error, and when to try again where
 * another try may mend it.
 * @param {ViewerState} v
 * @param {Frame} frame
 * @param {FrameEntry} entry
 * @param {unknown} error
 */
function frameFailed(v, frame, entry, error) {
  entry.error = error instanceof ViewerError ? error : new ViewerError(KIND.DECODE, 'could not be shown');
  entry.settled = true;
  if (retryable(entry.error)) entry.retryAt = Date.now() + backoff(++frame.failures);
  if (!(error instanceof ViewerError)) console.warn('vgi:', frame.name, error);
  announce(v, 'vgi:frameload', { index: entry.index, ok: false, message: notice(frame.name, entry.error) });
  return entry;
}

/**
 * The size frame `i` of box `v` is stored at, as far as the page tells it: the page's
 * size for the first (which may already be its size upright), the size in its file's
 * name for the others; null where unknown.
 * @param {ViewerState} v
 * @param {number} i
 */
function storedSize(v, i) {
  const named = sizeFromName(v.frames[i].name);
  if (i > 0 || !(v.s.width > 0 && v.s.height > 0)) return named && { ...named, upright: false };
  const upright = !!named && v.s.width !== v.s.height && named.width === v.s.height && named.height === v.s.width;
  return { width: v.s.width, height: v.s.height, upright };
}

/**
 * The size frame `i` of box `v`, a picture of `natural` CSS pixels upright, is decoded
 * at from its file at `level` (a copy, or the picture itself): the size of its place in
 * the box in device pixels where that is smaller than the picture, else (null) the
 * file's own, which is then scaled as it is drawn. A copy little larger than its place
 * (see drawnAsIs) is kept at its own size too. The first frame sets the box's
 * proportions, so only its width is asked for; a box not laid out yet (a few pixels or
 * none) is too small to tell the size by.
 * @param {ViewerState} v
 * @param {number} i
 * @param {{width: number, height: number}} natural
 * @param {number} level
 * @returns {{width: number, height: number}|null}
 */
function decodeSize(v, i, natural, level) {
  const { width, height } = v.device;
  if (width < 8 || height < 8) return null;
  const rect = i === 0 ? { width, height: 0 } : fitRect(v, natural);
  const copy = v.frames[i].copies[level];
  if (copy && drawnAsIs(rect.width, copy.width)) return null;
  if (i === 0) return width < natural.width ? rect : null;
  return rect.width < natural.width || rect.height < natural.height ? { width: rect.width, height: rect.height } : null;
}

/**
 * The box takes the first picture's size upright; a photo stored on its side (EXIF
 * orientation) turns the page's size.
 * @param {ViewerState} v
 * @param {FrameEntry|null} first
 */
export function takeSize(v, first) {
  if (!first || !first.bitmap || !first.natural) return;
  v.width = first.natural.width;
  v.height = first.natural.height;
}
