// @ts-check
// The watermark: the page's text drawn into the picture itself, so that whatever
// captures the canvas carries it. Repeated diagonally across the picture, light text
// with a dark outline (it shows on light and dark pictures alike), semi-transparent.
// Also the surface a picture is composed on at the box's size, with the mark over it.
import { isCopyName } from './params.js';

/** @typedef {import('./state.js').ViewerState} ViewerState */
/** @typedef {{x: number, y: number, width: number, height: number}} Rect */
/** @typedef {OffscreenCanvas|HTMLCanvasElement} Canvas */
/** @typedef {OffscreenCanvasRenderingContext2D|CanvasRenderingContext2D} Context2D */

/**
 * The text's size in CSS pixels for a box of `width` x `height` CSS pixels: readable
 * on a phone, unobtrusive on a large box.
 * @param {number} width
 * @param {number} height
 */
export function watermarkFontSize(width, height) {
  return Math.max(12, Math.min(36, Math.round(Math.min(width, height) / 12)));
}

/**
 * Where the text goes: rows along a rising diagonal, each row's copies `gap` apart,
 * every other row shifted by half a step. Returns { angle, size, places: [[x, y], ...] }
 * in the rotated frame, centred on the picture; `measure(text)` is the text's width at
 * `size` device pixels.
 * @param {number} width
 * @param {number} height
 * @param {number} ratio device pixels per CSS pixel
 * @param {(text: string) => number} measure
 * @param {string} text
 */
export function watermarkLayout(width, height, ratio, measure, text) {
  const size = watermarkFontSize(width / ratio, height / ratio) * ratio;
  const angle = -Math.atan2(Math.min(height, width), Math.max(width, height) * 1.2);
  const textWidth = Math.max(size, measure(text));
  const stepX = textWidth + size * 3;
  const stepY = size * 4;
  // The rotated rows must cover the picture's corners: half its diagonal each way.
  const reach = Math.hypot(width, height) / 2 + textWidth;
  /** @type {[number, number][]} */
  const places = [];
  let row = 0;
  for (let y = -reach; y <= reach; y += stepY, row++) {
    const shift = row % 2 ? stepX / 2 : 0;
    for (let x = -reach - shift; x <= reach; x += stepX) places.push([x, y]);
  }
  return { angle, size, places };
}

/**
 * @param {number} width
 * @param {number} height
 * @returns {Canvas}
 */
export function newCanvas(width, height) {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(width, height);
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  return c;
}

/**
 * The 2D context of `canvas`, which has had no other kind.
 * @param {Canvas} canvas
 */
function context2d(canvas) {
  return /** @type {Context2D} */ (canvas.getContext('2d'));
}

const FONT = 'system-ui, -apple-system, "Segoe UI", Roboto, sans-serif';

// One copy of the text, outlined, drawn once and then stamped at every place: much
// cheaper than laying out and outlining the text again for each copy.
/** @type {{key: string, canvas: Canvas, pad: number} | null} */
let stamp = null;
/**
 * @param {string} text
 * @param {number} size in device pixels
 */
function stampOf(text, size) {
  const key = size + '|' + text;
  if (stamp && stamp.key === key) return stamp;
  const font = '600 ' + size + 'px ' + FONT;
  const probe = context2d(newCanvas(1, 1));
  probe.font = font;
  const line = Math.max(2, size / 6); // half of it shows outside the letters
  const pad = Math.ceil(line * 2);
  const width = Math.ceil(probe.measureText(text).width) + 2 * pad;
  const height = Math.ceil(size * 1.5) + 2 * pad;
  const canvas = newCanvas(width, height);
  const ctx = context2d(canvas);
  ctx.font = font;
  ctx.textAlign = 'left';
  ctx.textBaseline = 'middle';
  ctx.lineJoin = 'round';
  ctx.lineWidth = line;
  ctx.strokeStyle = '#101010';
  ctx.fillStyle = '#F4F4F4';
  ctx.strokeText(text, pad, height / 2);
  ctx.fillText(text, pad, height / 2);
  stamp = { key, canvas, pad };
  return stamp;
}

/**
 * Draws `text` over what `ctx` (a 2D context of `width` x `height` device pixels,
 * `ratio` device pixels per CSS pixel) holds.
 * @param {Context2D} ctx
 * @param {string} text
 * @param {number} width
 * @param {number} height
 * @param {number} ratio
 */
export function drawWatermark(ctx, text, width, height, ratio) {
  if (!text) return;
  const size = watermarkFontSize(width / ratio, height / ratio) * ratio;
  const { canvas, pad } = stampOf(text, size);
  const layout = watermarkLayout(width, height, ratio, () => canvas.width - 2 * pad, text);
  ctx.save();
  ctx.translate(width / 2, height / 2);
  ctx.rotate(layout.angle);
  ctx.globalAlpha = 0.4;
  ctx.imageSmoothingEnabled = true;
  const top = canvas.height / 2;
  for (const [x, y] of layout.places) ctx.drawImage(canvas, x - pad, y - top);
  ctx.restore();
}

/**
 * A drawing surface of the given size, reused: an OffscreenCanvas where there is one.
 * @returns {(width: number, height: number) => Canvas}
 */
export function makeSurface() {
  /** @type {Canvas|null} */
  let canvas = null;
  return (width, height) => {
    if (!canvas) canvas = newCanvas(width, height);
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
    return canvas;
  };
}

/**
 * The mark to draw over `entry`'s picture: none where the page says its smaller copies
 * carry it in their pixels and `entry` is one of them, or its frame's file is itself a
 * copy (a picture published at a largest size): drawn twice, it would show twice, at two
 * sizes. The page's watermark otherwise.
 * @param {ViewerState} v
 * @param {import('./state.js').FrameEntry|null} entry
 * @returns {string}
 */
export function markOver(v, entry) {
  if (!v.s.watermark || !v.s.watermarkInFiles || !entry) return v.s.watermark;
  const frame = v.frames[entry.index];
  return frame && (entry.level < frame.copies.length || isCopyName(frame.name)) ? '' : v.s.watermark;
}

/**
 * Whether a picture in `rect` is drawn on a surface of the box's size first: it does
 * not fill the box, or a watermark goes over it.
 * @param {ViewerState} v
 * @param {Rect} rect
 * @param {string} [mark] the mark drawn over it (the page's watermark by default)
 */
export function needsSurface(v, rect, mark = v.s.watermark) {
  return !!mark || rect.width !== v.device.width || rect.height !== v.device.height;
}

/**
 * The box's device size with `source` (a picture, or nothing) in `rect`, centred on the
 * box's colour where it leaves room, and the watermark drawn over all: an ImageBitmap,
 * made at once where the browser has OffscreenCanvas, else a promise of one.
 * @param {ViewerState} v
 * @param {CanvasImageSource|null} source
 * @param {Rect|null} rect where `source` goes; null without one
 * @param {string} [mark] the mark drawn over all (the page's watermark by default)
 * @param {ImageSmoothingQuality} [quality] how `source` is scaled: the browser's best
 *   filter by default; "low" for a preview, soft already, made many times larger
 * @returns {ImageBitmap|Promise<ImageBitmap>}
 */
export function composed(v, source, rect, mark = v.s.watermark, quality = 'high') {
  const { width, height } = v.device;
  const canvas = v.surface(width, height);
  const ctx = context2d(canvas);
  ctx.clearRect(0, 0, width, height);
  if (source && rect) {
    if (rect.width !== width || rect.height !== height) {
      ctx.fillStyle = v.s.borderColor;
      ctx.fillRect(0, 0, width, height);
    }
    ctx.imageSmoothingQuality = quality;
    ctx.drawImage(source, rect.x, rect.y, rect.width, rect.height);
  }
  drawWatermark(ctx, mark, width, height, window.devicePixelRatio || 1);
  return 'transferToImageBitmap' in canvas ? canvas.transferToImageBitmap() : createImageBitmap(canvas);
}
