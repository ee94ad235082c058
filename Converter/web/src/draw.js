// @ts-check
// Drawing: what the box shows now (view.js) onto its canvas: a picture in its place,
// keeping its proportions, with the watermark over it and its animation played, or a
// text over a blank canvas; and the page's budget kept after a picture is added.
import { animates, playAnimation, stopAnimation } from './animation.js';
import { touch, trimCache } from './budget.js';
import { fitRect } from './fit.js';
import { describe } from './names.js';
import { previewImage } from './preview.js';
import { pictureOf } from './resized.js';
import { view } from './view.js';
import { composed, markOver, needsSurface } from './watermark.js';

/** @typedef {import('./state.js').ViewerState} ViewerState */
/** @typedef {import('./view.js').PictureView} PictureView */

/**
 * Keeps the page within its budget of decoded pixels, after a picture is added: a box
 * whose shown picture had to go is drawn again (it says "loading").
 */
export function keepBudget() {
  for (const v of trimCache()) render(v);
}

/**
 * Shows what the box should show now. Pictures go to the canvas by transfer, without
 * a copy of their pixels; the returned promise settles once the view is on screen.
 * @param {ViewerState} v
 * @returns {Promise<void>}
 */
export function render(v) {
  const what = view(v);
  const token = ++v.token;
  v.label.style.display = v.hover && v.s.label && !v.printing ? 'block' : 'none';
  // A picture's name goes with the picture, once the words over the canvas are gone.
  if (!('bitmap' in what)) {
    describe(v, what);
    if (what.frame !== undefined) {
      // While a picture loads, its preview where the page carries one. The first
      // picture's is in the page's markup under the box, painted with the page: the box
      // lets it show through. Drawing it again would only cost the picture's own time (on
      // a slow phone, some 100 ms of the page's thread before the picture can be drawn).
      if (v.markup && what.frame === 0) {
        showMarkupPreview(v);
        return Promise.resolve();
      }
      const preview = previewImage(v, what.frame, () => render(v));
      if (preview) return showPreview(v, preview, what.frame, token);
    }
    showText(v, what.text, token);
    return Promise.resolve();
  }
  touch(v, what.entry);
  const rect = fitRect(v, what.entry.natural);
  const entry = /** @type {PictureView['entry'] & {bitmap: ImageBitmap}} */ (what.entry);
  const picture = pictureOf(v, entry, rect, () => {
    keepBudget();
    render(v); // shows the copy, if this frame is the one to show
  });
  if (v.shown === picture) {
    describe(v, what);
    return Promise.resolve();
  }
  // The canvas takes a bitmap over; a copy of an ImageBitmap shares its pixels.
  const mark = markOver(v, what.entry);
  const drawn = needsSurface(v, rect, mark)
    ? Promise.resolve(composed(v, picture, rect, mark))
    : createImageBitmap(picture);
  return drawn.then(
    (copy) => showPicture(v, what, picture, copy, token),
    () => {}
  );
}

/**
 * Shows `text` over a blank canvas; while printing, the canvas carries the watermark
 * alone where there is one.
 * @param {ViewerState} v
 * @param {string} text
 * @param {number} token the render's
 */
function showText(v, text, token) {
  stopAnimation(v);
  if (v.printing && v.s.watermark) {
    // The printed box carries the mark, drawn at once so that the print has it.
    Promise.resolve(composed(v, null, null)).then((mark) => {
      if (token === v.token) v.ctx.transferFromImageBitmap(mark);
      else mark.close();
    });
    v.drawn = true;
  } else if (v.drawn) {
    v.ctx.transferFromImageBitmap(null); // a blank canvas
    v.drawn = false;
  }
  v.shown = null;
  v.shownEntry = null;
  v.text.textContent = text;
  v.text.style.display = 'flex';
  // The printed mark shows through under the name.
  v.text.style.background = v.printing && v.s.watermark ? 'transparent' : v.s.borderColor;
  coloured(v, true);
  showing(v, 'text', '');
}

/**
 * Shows the first frame's preview in the page's markup: a blank canvas, no words, and no
 * colour of the box's own, so that the frame's shape below shows through.
 * @param {ViewerState} v
 */
function showMarkupPreview(v) {
  stopAnimation(v);
  if (v.drawn) {
    v.ctx.transferFromImageBitmap(null);
    v.drawn = false;
  }
  v.shown = null;
  v.shownEntry = null;
  v.text.style.display = 'none';
  v.text.textContent = '';
  coloured(v, false);
  showing(v, 'preview', '0');
}

/**
 * Shows frame `index`'s softened preview, scaled to the picture's place, with the
 * watermark over it as over the picture; the words "loading" stay with the box's name
 * and status line.
 * @param {ViewerState} v
 * @param {CanvasImageSource} preview
 * @param {number} index
 * @param {number} token the render's
 * @returns {Promise<void>}
 */
function showPreview(v, preview, index, token) {
  stopAnimation(v);
  const rect = fitRect(v, v.frames[index].full);
  // The quickest scaling: the preview is soft already, and on a slow phone the best
  // filter over the whole box would cost the picture's own time.
  const drawn = Promise.resolve(composed(v, preview, rect, v.s.watermark, 'low'));
  return drawn.then((bitmap) => {
    if (token !== v.token) {
      bitmap.close();
      return;
    }
    v.ctx.transferFromImageBitmap(bitmap);
    v.drawn = true;
    coloured(v, true);
    v.shown = null;
    v.shownEntry = null;
    v.text.style.display = 'none';
    v.text.textContent = '';
    showing(v, 'preview', String(index));
  }, () => {});
}

/**
 * Puts `copy` (of `picture`, the picture of what `what` shows) on the canvas, unless a
 * later render has come meanwhile, and plays its animation where it has one.
 * @param {ViewerState} v
 * @param {PictureView} what
 * @param {ImageBitmap} picture
 * @param {ImageBitmap} copy
 * @param {number} token the render's
 */
function showPicture(v, what, picture, copy, token) {
  if (token !== v.token) {
    copy.close();
    return;
  }
  v.ctx.transferFromImageBitmap(copy);
  v.drawn = true;
  coloured(v, true);
  const sameEntry = v.shownEntry === what.entry;
  v.shown = picture;
  v.shownEntry = what.entry;
  v.text.style.display = 'none';
  v.text.textContent = '';
  describe(v, what);
  showing(v, 'image', String(what.frame));
  if (!sameEntry || !v.animation) {
    stopAnimation(v);
    if (what.animation && animates(v)) playAnimation(v, what.entry);
  }
}

/**
 * Gives the box its colour behind the canvas, or none (the frame's shape shows through).
 * @param {ViewerState} v
 * @param {boolean} on
 */
function coloured(v, on) {
  v.box.style.background = on ? v.s.borderColor : 'transparent';
}

/**
 * What the box shows, for style sheets and scripts of the page: "image" with the
 * frame's number, "preview" with the number of the frame whose preview stands in for
 * its picture, or "text".
 * @param {ViewerState} v
 * @param {'image' | 'preview' | 'text'} kind
 * @param {string} frame
 */
function showing(v, kind, frame) {
  v.box.dataset.vgiShowing = kind;
  v.box.dataset.vgiFrame = frame;
}
