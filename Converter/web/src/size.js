// @ts-check
// The box's size: as the page says, never wider than its container, and the canvas's
// size in device pixels that pictures are drawn at, followed as it changes.
import { render } from './draw.js';
import { followSize } from './frames.js';
import { fitControl } from './fullscreen.js';
import { dropResized } from './resized.js';
import { MB, viewerOf } from './state.js';

/** @typedef {import('./state.js').ViewerState} ViewerState */

/**
 * The box is as large as the page says and never wider than its container: it scales
 * down keeping the picture's proportions. The canvas fills it inside the border. A box
 * over its page's frame has the frame's size, which the page sets before the viewer runs.
 * @param {ViewerState} v
 */
export function sizeBox(v) {
  if (!v.frame) {
    const w = v.width || 300;
    const h = v.height || 150;
    v.box.style.width = w + 2 * v.s.border + 'px';
    v.canvas.style.aspectRatio = w + ' / ' + h;
  }
  // Measured at once, so that what is drawn next has the box's new shape; where the size
  // observer tells device pixels exactly, it corrects the rounding when it reports.
  measure(v);
}

// How far the visitor has zoomed in with two fingers (the visual viewport's scale): the
// picture then covers more device pixels than the pixel ratio tells.
export function pinchScale() {
  const vv = typeof window !== 'undefined' && window.visualViewport;
  return vv && vv.scale > 1 ? vv.scale : 1;
}

/** @param {ViewerState} v */
export function measure(v) {
  const r = v.canvas.getBoundingClientRect();
  setDevice(v, devicePixels(r.width, r.height, (window.devicePixelRatio || 1) * pinchScale()), r);
}

// The size pictures are drawn at: the canvas's size in device pixels, sharp on
// high-density screens, within what browsers allow for one bitmap.
function devicePixels(width, height, ratio) {
  let w = Math.max(1, Math.round(width * (ratio || 1)));
  let h = Math.max(1, Math.round(height * (ratio || 1)));
  const scale = Math.min(1, 16384 / w, 16384 / h, Math.sqrt((64 * MB) / (w * h)));
  if (scale < 1) {
    w = Math.max(1, Math.floor(w * scale));
    h = Math.max(1, Math.floor(h * scale));
  }
  return { width: w, height: h };
}

/** @param {ViewerState} v */
function setDevice(v, size, css) {
  v.css = { width: css.width, height: css.height };
  fitControl(v);
  if (v.device.width === size.width && v.device.height === size.height) return;
  v.device = size;
  dropResized(v); // made for the old size
  v.shown = null;
  render(v);
  followSize(v); // a larger copy where the box now needs more pixels
}


const resizeObserver = typeof ResizeObserver === 'function' ? new ResizeObserver((records) => {
  for (const r of records) {
    const v = viewerOf.get(r.target);
    if (!v) continue;
    // The exact device pixels where the browser tells them; they are taken only when
    // they agree with the CSS size times the pixel ratio (an emulated screen may
    // report CSS pixels there).
    const ratio = window.devicePixelRatio || 1;
    const css = r.contentRect;
    const exact = r.devicePixelContentBoxSize && r.devicePixelContentBoxSize[0];
    const pinch = pinchScale();
    if (pinch > 1) {
      v.exact = false;
      setDevice(v, devicePixels(css.width, css.height, ratio * pinch), css);
    } else if (exact && Math.abs(exact.inlineSize - css.width * ratio) <= 1 && Math.abs(exact.blockSize - css.height * ratio) <= 1) {
      v.exact = true;
      setDevice(v, devicePixels(exact.inlineSize, exact.blockSize, 1), css);
    } else {
      v.exact = false;
      setDevice(v, devicePixels(css.width, css.height, ratio), css);
    }
  }
}) : null;

/** @param {ViewerState} v */
export function observeSize(v) {
  if (!resizeObserver) return;
  viewerOf.set(v.canvas, v);
  try {
    resizeObserver.observe(v.canvas, { box: 'device-pixel-content-box' });
  } catch (e) {
    resizeObserver.observe(v.canvas);
  }
}

