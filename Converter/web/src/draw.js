// Drawing: what a box shows now (a picture or a text), the picture in the box keeping
// its proportions, the watermark over it, an animated GIF's frames, and the accessible
// name.
import { touch, trimCache } from './budget.js';
import { decodeOptions, drawnAsIs, resizeQuality } from './decode.js';
import { notice, pictureName } from './params.js';
import { fitRect } from './fit.js';
import { isPaused, reducedMotion } from './state.js';
import { drawWatermark } from './watermark.js';

// What the box shows now: the image of a frame, or a text of a kind: "loading",
// "notice", "message" or "print".
function view(v) {
  if (v.printing) return printed(v);
  if (v.failed) return { text: notice('', v.failed), kind: 'notice' };
  if (!v.loaded) return { text: v.s.loading, kind: 'loading' };
  const firstError = v.frames[0].entry && v.frames[0].entry.error;
  // A first image that can't be shown (locked, missing, damaged) says so in every style.
  if (firstError && v.s.style !== 'SlideShow') return { text: notice(v.frames[0].name, firstError), kind: 'notice' };
  let index = 0;
  switch (v.s.style) {
    case 'TextFirst':
      if (!v.hover) return { text: v.s.message, kind: 'message' };
      break;
    case 'ImageFirst':
      if (v.hover) return { text: v.s.message, kind: 'message' };
      break;
    case 'ImageImage':
      if (v.hover && v.frames.length > 1) index = 1;
      break;
    case 'SlideShow':
      index = v.current;
      break;
  }
  const entry = v.frames[index].entry;
  if (entry && entry.error) return { text: notice(v.frames[index].name, entry.error), kind: 'notice' };
  if (!entry || !entry.bitmap) return { text: v.s.loading, kind: 'loading' };
  return { frame: index, entry, bitmap: entry.bitmap, animation: entry.animation };
}

// The printed box: the picture's name and a line saying the picture is not printed, or,
// where the page has a watermark, the mark alone under the name.
function printed(v) {
  const name = frameName(v, frameShown(v));
  return { text: v.s.watermark ? name : name + '\nThis picture is not printed.', kind: 'print' };
}

// The name of frame `i`'s picture: its caption, else the name the page gives it, else
// its file's name.
export function frameName(v, i) {
  return v.s.captions[i] || v.s.names[i] || pictureName(v.s.frames[i]) || 'Image';
}

// Whether an animated GIF plays: always, unless the visitor asked for less motion;
// then only while the box is entered (pointer, tap or keyboard).
export function animates(v) {
  return !v.printing && (v.hover || !reducedMotion());
}

// Plays `animation` on the canvas of `v`, whose first frame is already shown, until
// stopAnimation. Delays under 20 ms count as 100 ms, as browsers do for GIFs.
export function playAnimation(v, entry) {
  const animation = entry.animation;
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

// An animation's decoded frame `image` of `entry` as drawn: in its place in the box,
// with the watermark where there is one; `image` is closed.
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

export function stopAnimation(v) {
  if (!v.animation) return;
  v.animation.stopped = true;
  clearTimeout(v.animation.timer);
  v.animation = null;
}

// The picture of `entry` as drawn: the decoded image itself when it has the size of its
// place in the box (`rect`, device pixels), or is a smaller copy of the picture at its
// own size, little larger than its place (see drawnAsIs); else a copy at that size,
// decoded again from the image file or resized with the browser's best filter. The copy
// is made once per size, in the background; until it is there the image itself is
// shown, scaled.
function pictureOf(v, entry, rect) {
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
  const made = entry.source
    ? createImageBitmap(entry.source, decodeOptions({ width, height }, fileWidth(v, entry)))
    : createImageBitmap(bitmap, { resizeWidth: width, resizeHeight: height, resizeQuality: resizeQuality(width, bitmap.width) });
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

// Whether `entry` holds a smaller copy of its picture decoded at the copy's own size,
// drawn as it is in `rect`, its place: little larger (see drawnAsIs), of its proportions.
function copyAsIs(v, entry, rect) {
  const copy = copyOf(v, entry);
  const { width, height } = entry.bitmap;
  return !!copy && width === copy.width && drawnAsIs(rect.width, width) && Math.abs((height * rect.width) / width - rect.height) <= 1;
}

// The width of the file `entry` was decoded from, upright: its copy's, else the picture's.
function fileWidth(v, entry) {
  const copy = copyOf(v, entry);
  return copy ? copy.width : entry.natural.width;
}

// The smaller copy of its picture `entry` holds, or undefined for the picture itself.
function copyOf(v, entry) {
  return v.frames[entry.index].copies[entry.level];
}

// Whether a picture in `rect` is drawn on a surface of the box's size first: it does not
// fill the box, or a watermark goes over it.
function needsSurface(v, rect) {
  return !!v.s.watermark || rect.width !== v.device.width || rect.height !== v.device.height;
}

// The box's device size with `source` (a picture, or nothing) in `rect`, centred on the
// box's colour where it leaves room, and the watermark drawn over all: an ImageBitmap,
// made at once where the browser has OffscreenCanvas, else a promise of one.
function composed(v, source, rect) {
  const { width, height } = v.device;
  const canvas = v.surface(width, height);
  const ctx = canvas.getContext('2d');
  ctx.clearRect(0, 0, width, height);
  if (source) {
    if (rect.width !== width || rect.height !== height) {
      ctx.fillStyle = v.s.borderColor;
      ctx.fillRect(0, 0, width, height);
    }
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(source, rect.x, rect.y, rect.width, rect.height);
  }
  drawWatermark(ctx, v.s.watermark, width, height, window.devicePixelRatio || 1);
  return canvas.transferToImageBitmap ? canvas.transferToImageBitmap() : createImageBitmap(canvas);
}

// The frame whose picture the box shows, or shows once it is entered or in.
function frameShown(v) {
  if (v.s.style === 'SlideShow') return v.current;
  return v.s.style === 'ImageImage' && v.hover && v.frames.length > 1 ? 1 : 0;
}

// The box is named by what it shows now: the picture's name (its caption, else its
// name) once drawn, "Loading: NAME" and the words shown while it loads, a notice or the
// message as shown, so that the name holds the words in view (which speech input goes
// by). What it says in words instead of a picture also goes to the polite status line,
// once; the label describes the box.
function describe(v, what) {
  const i = frameShown(v);
  const picture = frameName(v, i);
  const text = (what.text || '').replace(/\s+/g, ' ').trim();
  let name = picture;
  if (what.kind === 'loading') name = 'Loading: ' + picture + (text ? '. ' + text : '');
  else if (what.kind === 'notice') name = text;
  else if (what.kind === 'message' && text) name = picture + ': ' + text;
  if (name !== v.name) {
    v.name = name;
    v.box.setAttribute('aria-label', name);
  }
  const said = what.kind === 'print' ? '' : what.text || '';
  if (v.status.textContent !== said) v.status.textContent = said;
  showControls(v);
}

// A slideshow's controls as its state is: the counter, the caption, play or pause.
export function showControls(v) {
  const c = v.controls;
  if (!c) return;
  const n = v.frames.length;
  const counter = v.current + 1 + ' / ' + n;
  if (c.counter.textContent !== counter) c.counter.textContent = counter;
  const caption = frameName(v, v.current);
  if (c.caption.textContent !== caption) {
    c.caption.textContent = caption;
    c.caption.title = caption;
  }
  const paused = isPaused(v);
  const name = paused ? 'Play' : 'Pause';
  if (c.play.getAttribute('aria-label') !== name) {
    c.play.setAttribute('aria-label', name);
    c.play.textContent = paused ? '\u25B6' : '\u275A\u275A';
  }
  for (const b of [c.previous, c.next]) b.disabled = n < 2;
}

// Shows what the box should show now. Pictures go to the canvas by transfer, without
// a copy of their pixels; the returned promise settles once the view is on screen.
export function render(v) {
  const what = view(v);
  const token = ++v.token;
  v.label.style.display = v.hover && v.s.label && !v.printing ? 'block' : 'none';
  // A picture's name goes with the picture, once the words over the canvas are gone.
  if (!what.bitmap) {
    describe(v, what);
    showText(v, what.text, token);
    return Promise.resolve();
  }
  touch(v, what.entry);
  const rect = fitRect(v, what.entry.natural);
  const picture = pictureOf(v, what.entry, rect);
  if (v.shown === picture) {
    describe(v, what);
    return Promise.resolve();
  }
  // The canvas takes a bitmap over; a copy of an ImageBitmap shares its pixels.
  const drawn = needsSurface(v, rect) ? Promise.resolve(composed(v, picture, rect)) : createImageBitmap(picture);
  return drawn.then(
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
  describe(v, what);
  showing(v, 'image', String(what.frame));
  if (!sameEntry || !v.animation) {
    stopAnimation(v);
    if (what.animation && animates(v)) playAnimation(v, what.entry);
  }
}

// What the box shows, for style sheets and scripts of the page: "image" with the
// frame's number, or "text".
function showing(v, kind, frame) {
  v.box.dataset.vgiShowing = kind;
  v.box.dataset.vgiFrame = frame;
}

