// @ts-check
// An animated GIF's frames played on a box's canvas, each in the picture's place with
// the watermark over it, as long as the box may move.
import { resizeQuality } from './decode.js';
import { fitRect } from './fit.js';
import { reducedMotion } from './state.js';
import { composed, needsSurface } from './watermark.js';

/** @typedef {import('./state.js').ViewerState} ViewerState */
/** @typedef {import('./state.js').FrameEntry} FrameEntry */
/** @typedef {{stopped: boolean, timer: number}} Run */

/**
 * Whether an animated GIF plays: always, unless the visitor asked for less motion;
 * then only while the box is entered (pointer, tap or keyboard).
 * @param {ViewerState} v
 */
export function animates(v) {
  return !v.printing && (v.hover || !reducedMotion());
}

/**
 * Plays the animation of `entry` on the canvas of `v`, whose first frame is already
 * shown, until stopAnimation. Delays under 20 ms count as 100 ms, as browsers do for
 * GIFs.
 * @param {ViewerState} v
 * @param {FrameEntry} entry
 */
export function playAnimation(v, entry) {
  const animation = entry.animation;
  if (!animation) return;
  /** @type {Run} */
  const run = { stopped: false, timer: 0 };
  v.animation = run;
  let loops = 0;
  /** @type {(index: number, ms: number) => void} */
  const next = (index, ms) => {
    run.timer = setTimeout(() => {
      let k = index + 1;
      if (k >= animation.count) {
        loops++;
        if (loops > animation.repeat) return; // played as often as the file says
        k = 0;
      }
      show(k);
    }, ms < 20 ? 100 : ms);
  };
  /** @type {(index: number) => void} */
  const show = (index) => {
    animation.frame(index).then(({ image, ms }) => {
      const close = () => image.close && image.close();
      if (run.stopped) {
        close();
        return null;
      }
      if (index === 0 && loops === 0) {
        close(); // on the canvas already
        next(index, ms);
        return null;
      }
      return animationFrame(v, entry, image, run)
        .then((picture) => {
          if (run.stopped) {
            picture.close();
            return;
          }
          v.ctx.transferFromImageBitmap(picture);
          next(index, ms);
        });
    }).catch(() => {}); // a frame that can't be decoded ends the animation where it stands
  };
  show(0);
}

/**
 * An animation's decoded frame `image` of `entry` as drawn: in its place in the box,
 * with the watermark where there is one; `image` is closed.
 * @param {ViewerState} v
 * @param {FrameEntry} entry
 * @param {any} image a VideoFrame, or ImageData from the viewer's own decoder
 * @param {Run} run
 * @returns {Promise<ImageBitmap>}
 */
function animationFrame(v, entry, image, run) {
  const close = () => image.close && image.close();
  const rect = fitRect(v, entry.natural);
  const w = image.displayWidth || image.width;
  const h = image.displayHeight || image.height;
  const sized = w === rect.width && h === rect.height;
  return createImageBitmap(image, sized ? {} : { resizeWidth: rect.width, resizeHeight: rect.height, resizeQuality: resizeQuality(rect.width, w) })
    .finally(close)
    .then((picture) => {
      if (run.stopped || !needsSurface(v, rect)) return picture;
      const drawn = composed(v, picture, rect);
      picture.close();
      return drawn;
    });
}

/**
 * Stops the animation box `v` plays, if any.
 * @param {ViewerState} v
 */
export function stopAnimation(v) {
  if (!v.animation) return;
  v.animation.stopped = true;
  clearTimeout(v.animation.timer);
  v.animation = null;
}
