// @ts-check
// A picture's preview: the small WebP the page carries for it (params.js), decoded as
// soon as the box wants to show the picture, softened, and drawn scaled to the
// picture's place (draw.js) until the picture itself is in.
import { newCanvas } from './watermark.js';

/** @typedef {import('./state.js').ViewerState} ViewerState */
/** @typedef {import('./state.js').Preview} Preview */

/**
 * Softens the `width` x `height` RGBA pixels in `data` in place: `passes` box blurs of
 * radius 1 across and down, the edges repeated. Colours are weighed by their alpha, so
 * a transparent neighbour's colour does not bleed in.
 * @param {Uint8ClampedArray} data
 * @param {number} width
 * @param {number} height
 * @param {number} passes
 */
export function soften(data, width, height, passes) {
  const n = width * height;
  const p = new Float32Array(n * 4);
  for (let i = 0; i < n; i++) {
    const a = data[i * 4 + 3] / 255;
    p[i * 4] = data[i * 4] * a;
    p[i * 4 + 1] = data[i * 4 + 1] * a;
    p[i * 4 + 2] = data[i * 4 + 2] * a;
    p[i * 4 + 3] = data[i * 4 + 3];
  }
  const line = new Float32Array(Math.max(width, height) * 4);
  // One blur along the `count` pixels that start at `start`, `step` pixels apart.
  const blur = (start, count, step) => {
    for (let k = 0; k < count; k++) for (let c = 0; c < 4; c++) line[k * 4 + c] = p[(start + k * step) * 4 + c];
    for (let k = 0; k < count; k++) {
      const before = Math.max(0, k - 1);
      const after = Math.min(count - 1, k + 1);
      for (let c = 0; c < 4; c++) p[(start + k * step) * 4 + c] = (line[before * 4 + c] + line[k * 4 + c] + line[after * 4 + c]) / 3;
    }
  };
  for (let pass = 0; pass < passes; pass++) {
    for (let y = 0; y < height; y++) blur(y * width, width, 1);
    for (let x = 0; x < width; x++) blur(x, height, width);
  }
  for (let i = 0; i < n; i++) {
    const a = p[i * 4 + 3];
    const to = a > 0 ? 255 / a : 0;
    data[i * 4] = p[i * 4] * to;
    data[i * 4 + 1] = p[i * 4 + 1] * to;
    data[i * 4 + 2] = p[i * 4 + 2] * to;
    data[i * 4 + 3] = a;
  }
}

/**
 * The softened preview of frame `index` of box `v`, ready to draw; null where the frame
 * has none, or while it is being decoded: then `ready` is called once it can be drawn.
 * A preview the browser cannot decode is given up, and the box shows what it shows
 * without one.
 * @param {ViewerState} v
 * @param {number} index
 * @param {() => void} ready
 * @returns {CanvasImageSource|null}
 */
export function previewImage(v, index, ready) {
  const frame = v.frames[index];
  /** @type {Preview|null} */
  const preview = frame ? frame.preview : null;
  if (!preview) return null;
  if (preview.image || preview.failed) return preview.image;
  if (!preview.decoding) {
    preview.decoding = true;
    decodePreview(preview.data).then(
      (image) => {
        preview.image = image;
        ready();
      },
      () => {
        preview.failed = true;
      }
    );
  }
  return null;
}

/**
 * @param {Uint8Array<ArrayBuffer>} data
 * @returns {Promise<CanvasImageSource>}
 */
async function decodePreview(data) {
  const bitmap = await createImageBitmap(new Blob([data], { type: 'image/webp' }));
  const { width, height } = bitmap;
  const canvas = newCanvas(width, height);
  const ctx = /** @type {CanvasRenderingContext2D|OffscreenCanvasRenderingContext2D} */ (canvas.getContext('2d'));
  ctx.drawImage(bitmap, 0, 0);
  bitmap.close();
  const pixels = ctx.getImageData(0, 0, width, height);
  soften(pixels.data, width, height, 2);
  ctx.putImageData(pixels, 0, 0);
  return canvas;
}
