// @ts-check
// Starting a box and its timers: the slideshow's steps, the retry of a failed picture,
// an animation's play. Its frames are loaded by frames.js.
import { animates, playAnimation, stopAnimation } from './animation.js';
import { keepBudget, render } from './draw.js';
import { KIND, ViewerError } from './errors.js';
import { retryable } from './fetch.js';
import { followSize, loadFrame, takeSize } from './frames.js';
import { showControls } from './names.js';
import { STYLE } from './params.js';
import { sizeBox } from './size.js';
import { announce, isPaused } from './state.js';
import { styleFrames } from './view.js';

/** @typedef {import('./state.js').ViewerState} ViewerState */

/**
 * Starts box `v` once it comes near the screen: its first frame (a slideshow's may be
 * another, named by the address), then what its style shows next.
 * @param {ViewerState} v
 */
export function startBox(v) {
  v.started = true;
  if (v.frames.length === 0) {
    v.failed = new ViewerError(KIND.NO_FRAMES, 'This page names no image to show.');
  } else if (location.protocol === 'file:') {
    v.failed = new ViewerError(KIND.FILE_PAGE,
      'This page has to be served over HTTP: opened from a file, the browser does not let it load its images.');
  }
  if (v.failed) {
    v.loaded = true;
    render(v).then(() => announce(v, 'vgi:ready', {}));
    return;
  }
  // The first picture shows as soon as it is in; a second one comes after it.
  loadFrame(v, v.current).then((first) => {
    takeSize(v, first);
    sizeBox(v);
    v.loaded = true;
    render(v).then(() => {
      announce(v, 'vgi:ready', {});
      // A box that took another shape with its picture (a page of an earlier version of
      // a photo stored on its side) may need a larger copy than the one it asked for.
      followSize(v);
    });
    // The other picture in view (Image to image's second) comes after it.
    for (const i of styleFrames(v).inView) if (i !== v.current) loadFrame(v, i).then(() => render(v));
    updateTimers(v);
  });
}

/**
 * A box that comes near the screen again after the page's budget let its pictures go
 * fetches them again: the one it shows, and for Image to image the other.
 * @param {ViewerState} v
 */
export function reloadShown(v) {
  if (!v.loaded || v.failed) return;
  for (const i of styleFrames(v).inView) {
    if (v.frames[i] && !v.frames[i].entry) loadFrame(v, i).then(() => render(v));
  }
}

/**
 * Whether a slideshow moves on by itself now: loaded, not paused, on screen, its tab
 * shown.
 * @param {ViewerState} v
 */
function running(v) {
  return v.s.style === STYLE.SLIDESHOW && v.frames.length > 1 && v.loaded && !v.printing && !isPaused(v) &&
    v.onScreen && !document.hidden;
}

/**
 * Starts or stops the box's timers as its state says: the slideshow's, the retry of a
 * failed picture's, an animation's.
 * @param {ViewerState} v
 */
export function updateTimers(v) {
  showControls(v);
  if (running(v)) {
    if (!v.timer) scheduleNext(v);
  } else {
    if (v.timer) clearTimeout(v.timer);
    v.timer = 0;
    // Paused on screen: the next frame is fetched all the same, ready for a step.
    const next = styleFrames(v).next;
    if (next >= 0 && v.loaded && v.onScreen && !document.hidden) loadFrame(v, next);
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

/** @param {ViewerState} v */
function scheduleNext(v) {
  const next = styleFrames(v).next;
  loadFrame(v, next);
  v.timer = setTimeout(() => advance(v, next), v.s.delay);
}

/**
 * @param {ViewerState} v
 * @param {number} next the frame to show
 */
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

/**
 * The arrow keys: the next or the previous frame at once; the delay starts again.
 * @param {ViewerState} v
 * @param {number} by 1 or -1
 */
export function step(v, by) {
  const n = v.frames.length;
  if (n < 2 || !v.loaded) return;
  if (v.timer) clearTimeout(v.timer);
  v.timer = 0;
  v.current = (v.current + by + n) % n;
  loadFrame(v, v.current).then(() => render(v));
  render(v);
  keepBudget();
  updateTimers(v);
}

/**
 * A single picture that failed for a reason another try may mend is fetched again
 * after its back-off while the box is near the screen.
 * @param {ViewerState} v
 */
function scheduleRetry(v) {
  if (v.retryTimer || v.s.style === STYLE.SLIDESHOW || !v.near || !v.loaded) return;
  const i = styleFrames(v).shown;
  const entry = v.frames[i] && v.frames[i].entry;
  if (!entry || !entry.error || !retryable(entry.error)) return;
  v.retryTimer = setTimeout(() => {
    v.retryTimer = 0;
    if (!v.near) return;
    loadFrame(v, i).then((again) => {
      if (i === 0 && again && again.bitmap && !v.shownEntry) {
        takeSize(v, again);
        sizeBox(v);
      }
      render(v);
      scheduleRetry(v);
    });
  }, Math.max(0, entry.retryAt - Date.now()));
}
