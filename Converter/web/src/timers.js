// Frames and the slideshow: loading a box's frames, starting a box, and its timers
// (the slideshow's steps, the retry of a failed picture, an animation's play).
import { decodedBytes, touch, trimCache } from './budget.js';
import { animates, playAnimation, render, stopAnimation } from './draw.js';
import { ViewerError } from './errors.js';
import { backoff, fetchFrame, retryable } from './fetch.js';
import { notice, sizeFromName } from './params.js';
import { fitRect, sizeBox } from './size.js';
import { announce, reducedMotion } from './state.js';

// Loads frame `i` once; the entry keeps the bitmap (or the error) for drawing. A frame
// that failed for a reason another try may mend is fetched again once its back-off has
// passed.
function loadFrame(v, i) {
  const frame = v.frames[i];
  if (!frame) return Promise.resolve(null);
  const had = frame.entry;
  if (had && !(had.error && retryable(had.error) && Date.now() >= had.retryAt)) return had.promise;
  /** @type {import('./state.js').FrameEntry} */
  const entry = {
    index: i, bitmap: null, sharp: null, sharpKey: '', animation: null, error: null, retryAt: 0,
    source: null, natural: null, settled: false, promise: null, counted: 0,
  };
  frame.entry = entry;
  entry.promise = fetchFrame(frame.url, storedSize(v, i), (natural) => decodeSize(v, i, natural)).then(
    (got) => frameLoaded(v, frame, entry, got),
    (error) => frameFailed(v, frame, entry, error)
  );
  return entry.promise;
}

// Frame `entry` of `frame` is in: it keeps the picture, unless a newer load of the
// frame has taken its place meanwhile.
function frameLoaded(v, frame, entry, { bitmap, animation, source, natural }) {
  if (frame.entry !== entry) {
    bitmap.close();
    if (animation) animation.close();
    return entry;
  }
  entry.bitmap = bitmap;
  entry.animation = animation;
  entry.source = source;
  entry.natural = natural;
  entry.settled = true;
  frame.failures = 0;
  touch(v, entry);
  trimCache();
  announce(v, 'vgi:frameload', { index: entry.index, ok: true, decodedBytes: decodedBytes() });
  return entry;
}

// Frame `entry` of `frame` failed: it keeps the error, and when to try again where
// another try may mend it.
function frameFailed(v, frame, entry, error) {
  entry.error = error instanceof ViewerError ? error : new ViewerError('decode', 'could not be shown');
  entry.settled = true;
  if (retryable(entry.error)) entry.retryAt = Date.now() + backoff(++frame.failures);
  if (!(error instanceof ViewerError)) console.warn('vgi:', frame.name, error);
  announce(v, 'vgi:frameload', { index: entry.index, ok: false, message: notice(frame.name, entry.error) });
  return entry;
}

// The size frame `i` of box `v` is stored at, as far as the page tells it: the page's
// size for the first (which may already be its size upright), the size in its file's
// name for the others; null where unknown.
function storedSize(v, i) {
  const named = sizeFromName(v.frames[i].name);
  if (i > 0 || !(v.s.width > 0 && v.s.height > 0)) return named && { ...named, upright: false };
  const upright = !!named && v.s.width !== v.s.height && named.width === v.s.height && named.height === v.s.width;
  return { width: v.s.width, height: v.s.height, upright };
}

// The size frame `i` of box `v`, a picture of `natural` CSS pixels upright, is decoded
// at: the size of its place in the box in device pixels where that is smaller than the
// picture, else (null) the picture's own, which is then scaled as it is drawn. The
// first frame sets the box's proportions, so only its width is asked for; a box not laid
// out yet (a few pixels or none) is too small to tell the size by.
function decodeSize(v, i, natural) {
  const { width, height } = v.device;
  if (width < 8 || height < 8) return null;
  if (i === 0) return width < natural.width ? { width, height: 0 } : null;
  const rect = fitRect(v, natural);
  return rect.width < natural.width || rect.height < natural.height ? { width: rect.width, height: rect.height } : null;
}

// The box takes the first picture's size upright; a photo stored on its side (EXIF
// orientation) turns the page's size.
function takeSize(v, first) {
  if (!first.bitmap || !first.natural) return;
  v.width = first.natural.width;
  v.height = first.natural.height;
}

// Starts box `v` once it comes near the screen: its first frame, then what its style
// shows next.
export function start(v) {
  v.started = true;
  if (v.frames.length === 0) {
    v.failed = new ViewerError('no-frames', 'This page names no image to show.');
  } else if (location.protocol === 'file:') {
    v.failed = new ViewerError('file-page',
      'This page has to be served over HTTP: opened from a file, the browser does not let it load its images.');
  }
  if (v.failed) {
    v.loaded = true;
    render(v).then(() => announce(v, 'vgi:ready', {}));
    return;
  }
  // The first picture shows as soon as it is in; a second one comes after it.
  loadFrame(v, 0).then((first) => {
    takeSize(v, first);
    sizeBox(v);
    v.loaded = true;
    render(v).then(() => announce(v, 'vgi:ready', {}));
    if (v.s.style === 'ImageImage') loadFrame(v, 1).then(() => render(v));
    updateTimers(v);
  });
}

export function isPaused(v) {
  if (v.paused !== null) return v.paused;
  return v.hover || v.focused || reducedMotion();
}

// Whether a slideshow moves on by itself now: loaded, not paused, on screen, its tab
// shown.
function running(v) {
  return v.s.style === 'SlideShow' && v.frames.length > 1 && v.loaded && !v.printing && !isPaused(v) &&
    v.onScreen && !document.hidden;
}

// Starts or stops the box's timers as its state says: the slideshow's, the retry of a
// failed picture's, an animation's.
export function updateTimers(v) {
  if (running(v)) {
    if (!v.timer) scheduleNext(v);
  } else {
    if (v.timer) clearTimeout(v.timer);
    v.timer = 0;
    // Paused on screen: the next frame is fetched all the same, ready for a step.
    const n = v.frames.length;
    if (v.s.style === 'SlideShow' && n > 1 && v.loaded && v.onScreen && !document.hidden) loadFrame(v, (v.current + 1) % n);
  }
  scheduleRetry(v);
  if (v.animation && !animates(v)) {
    stopAnimation(v);
    v.shown = null; // back to the first frame
    render(v);
  } else if (!v.animation && v.shownEntry && v.shownEntry.animation && animates(v)) {
    playAnimation(v, v.shownEntry);
  }
}

function scheduleNext(v) {
  const next = (v.current + 1) % v.frames.length;
  loadFrame(v, next);
  v.timer = setTimeout(() => advance(v, next), v.s.delay);
}

function advance(v, next) {
  v.timer = 0;
  if (!running(v)) return;
  const show = () => {
    if (v.timer || !running(v)) return; // stepped or paused meanwhile
    v.current = next;
    render(v);
    scheduleNext(v);
  };
  const entry = v.frames[next].entry;
  if (entry && entry.settled && !(entry.error && retryable(entry.error) && Date.now() >= entry.retryAt)) show();
  else loadFrame(v, next).then(show);
}

// The arrow keys: the next or the previous frame at once; the delay starts again.
export function step(v, by) {
  const n = v.frames.length;
  if (n < 2 || !v.loaded) return;
  if (v.timer) clearTimeout(v.timer);
  v.timer = 0;
  v.current = (v.current + by + n) % n;
  loadFrame(v, v.current).then(() => render(v));
  render(v);
  trimCache();
  updateTimers(v);
}

// A single picture that failed for a reason another try may mend is fetched again
// after its back-off while the box is near the screen.
function scheduleRetry(v) {
  if (v.retryTimer || v.s.style === 'SlideShow' || !v.near || !v.loaded) return;
  const i = v.s.style === 'ImageImage' && v.hover ? 1 : 0;
  const entry = v.frames[i] && v.frames[i].entry;
  if (!entry || !entry.error || !retryable(entry.error)) return;
  v.retryTimer = setTimeout(() => {
    v.retryTimer = 0;
    if (!v.near) return;
    loadFrame(v, i).then((again) => {
      if (i === 0 && again.bitmap && !v.shownEntry) {
        takeSize(v, again);
        sizeBox(v);
      }
      render(v);
      scheduleRetry(v);
    });
  }, Math.max(0, entry.retryAt - Date.now()));
}
