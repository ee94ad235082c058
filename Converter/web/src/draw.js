// Drawing: what a box shows now (a picture or a text), the picture at the box's device
// size, the watermark over it, an animated GIF's frames, and the accessible name.
import { touch, trimCache } from './budget.js';
import { decodeOptions } from './decode.js';
import { notice } from './params.js';
import { reducedMotion } from './state.js';
import { drawWatermark } from './watermark.js';

// What the box shows now: the image of a frame, or a text.
function view(v) {
  if (v.printing) return { text: '' };
  if (v.failed) return { text: notice('', v.failed) };
  if (!v.loaded) return { text: v.s.loading };
  const firstError = v.frames[0].entry && v.frames[0].entry.error;
  // A first image that can't be shown (locked, missing, damaged) says so in every style.
  if (firstError && v.s.style !== 'SlideShow') return { text: notice(v.frames[0].name, firstError) };
  let index = 0;
  switch (v.s.style) {
    case 'TextFirst':
      if (!v.hover) return { text: v.s.message };
      break;
    case 'ImageFirst':
      if (v.hover) return { text: v.s.message };
      break;
    case 'ImageImage':
      if (v.hover && v.frames.length > 1) index = 1;
      break;
    case 'SlideShow':
      index = v.current;
      break;
  }
  const entry = v.frames[index].entry;
  if (entry && entry.error) return { text: notice(v.frames[index].name, entry.error) };
  if (!entry || !entry.bitmap) return { text: v.s.loading };
  return { frame: index, entry, bitmap: entry.bitmap, animation: entry.animation };
}

// Whether an animated GIF plays: always, unless the visitor asked for less motion;
// then only while the box is entered (pointer, tap or keyboard).
export function animates(v) {
  return !v.printing && (v.hover || !reducedMotion());
}

// Plays `animation` on the canvas of `v`, whose first frame is already shown, until
// stopAnimation. Delays under 20 ms count as 100 ms, as browsers do for GIFs.
export function playAnimation(v, animation) {
  const run = { stopped: false, timer: 0 };
  v.animation = run;
  let loops = 0;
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
      return animationFrame(v, image, run)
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

// An animation's decoded frame `image` as drawn: at the box's device size, with the
// watermark where there is one; `image` is closed.
function animationFrame(v, image, run) {
  const close = () => image.close && image.close();
  const { width, height } = v.device;
  const w = image.displayWidth || image.width;
  const h = image.displayHeight || image.height;
  const sized = w === width && h === height;
  return createImageBitmap(image, sized ? {} : { resizeWidth: width, resizeHeight: height, resizeQuality: 'high' })
    .finally(close)
    .then((picture) => {
      if (!v.s.watermark || run.stopped) return picture;
      const mark = marked(v, picture);
      picture.close();
      return mark;
    });
}

export function stopAnimation(v) {
  if (!v.animation) return;
  v.animation.stopped = true;
  clearTimeout(v.animation.timer);
  v.animation = null;
}

// The picture of `entry` as drawn: the decoded image itself when it has the box's
// device size, else a copy at that size, decoded again from the image file or resized
// with the browser's best filter. The copy is made once per size, in the background;
// until it is there the image itself is shown and the browser scales it.
function pictureOf(v, entry) {
  const { width, height } = v.device;
  const bitmap = entry.bitmap;
  if (bitmap.width === width && bitmap.height === height) return bitmap;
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
  const made = entry.source
    ? createImageBitmap(entry.source, decodeOptions({ width, height }))
    : createImageBitmap(bitmap, { resizeWidth: width, resizeHeight: height, resizeQuality: 'high' });
  made.then(
    (sharp) => {
      if (entry.sharpKey !== key || !entry.bitmap) {
        sharp.close();
        return;
      }
      entry.sharp = sharp;
      touch(v, entry);
      trimCache();
      render(v); // shows it, if this frame is the one to show
    },
    () => {} // the browser's own scaling stays
  );
  return bitmap;
}

// `source` (a picture, or nothing) at the box's device size with the watermark drawn
// over it: an ImageBitmap, made at once where the browser has OffscreenCanvas, else a
// promise of one.
function marked(v, source) {
  const { width, height } = v.device;
  const canvas = v.surface(width, height);
  const ctx = canvas.getContext('2d');
  ctx.clearRect(0, 0, width, height);
  if (source) {
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(source, 0, 0, width, height);
  }
  drawWatermark(ctx, v.s.watermark, width, height, window.devicePixelRatio || 1);
  return canvas.transferToImageBitmap ? canvas.transferToImageBitmap() : createImageBitmap(canvas);
}

// The accessible name follows what the box shows; changes are announced politely.
function describe(v, what) {
  const name = what.text !== undefined ? what.text || v.s.label || 'Protected image' : v.s.label || 'Protected image';
  if (name === v.name) return;
  v.name = name;
  v.box.setAttribute('aria-label', name);
  v.status.textContent = name;
}

// Shows what the box should show now. Pictures go to the canvas by transfer, without
// a copy of their pixels; the returned promise settles once the view is on screen.
export function render(v) {
  const what = view(v);
  const token = ++v.token;
  v.label.style.display = v.hover && v.s.label && !v.printing ? 'block' : 'none';
  describe(v, what);
  if (!what.bitmap) {
    showText(v, what.text, token);
    return Promise.resolve();
  }
  touch(v, what.entry);
  const picture = pictureOf(v, what.entry);
  if (v.shown === picture) return Promise.resolve();
  // The canvas takes a bitmap over; a copy of an ImageBitmap shares its pixels.
  return (v.s.watermark ? Promise.resolve(marked(v, picture)) : createImageBitmap(picture)).then(
    (copy) => showPicture(v, what, picture, copy, token),
    () => {}
  );
}

// Shows `text` over a blank canvas; while printing, the canvas carries the watermark
// alone where there is one.
function showText(v, text, token) {
  stopAnimation(v);
  if (v.printing && v.s.watermark) {
    // The printed box carries the mark, drawn at once so that the print has it.
    Promise.resolve(marked(v, null)).then((mark) => {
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
  showing(v, 'text', '');
}

// Puts `copy` (of `picture`, the picture of what `what` shows) on the canvas, unless a
// later render has come meanwhile, and plays its animation where it has one.
function showPicture(v, what, picture, copy, token) {
  if (token !== v.token) {
    copy.close();
    return;
  }
  v.ctx.transferFromImageBitmap(copy);
  v.drawn = true;
  const sameEntry = v.shownEntry === what.entry;
  v.shown = picture;
  v.shownEntry = what.entry;
  v.text.style.display = 'none';
  v.text.textContent = '';
  showing(v, 'image', String(what.frame));
  if (!sameEntry || !v.animation) {
    stopAnimation(v);
    if (what.animation && animates(v)) playAnimation(v, what.animation);
  }
}

// What the box shows, for style sheets and scripts of the page: "image" with the
// frame's number, or "text".
function showing(v, kind, frame) {
  v.box.dataset.vgiShowing = kind;
  v.box.dataset.vgiFrame = frame;
}

