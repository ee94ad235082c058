// @ts-check
// Where a picture goes in its box, in device pixels. Depends only on the box's state.

/** @typedef {import('./state.js').ViewerState} ViewerState */

/**
 * Where a picture of `natural` CSS pixels (upright; null when unknown) goes in the box,
 * in device pixels: as large as the box allows keeping its proportions, never larger
 * than itself, centred. A picture of the box's own proportions (within a hundredth)
 * fills it.
 * @param {ViewerState} v
 */
export function fitRect(v, natural) {
  const { width, height } = v.device;
  const full = { x: 0, y: 0, width, height };
  if (!natural || !(natural.width > 0 && natural.height > 0)) return full;
  const css = v.css.width > 0 && v.css.height > 0 ? v.css : { width: v.width || width, height: v.height || height };
  const scale = Math.min(1, css.width / natural.width, css.height / natural.height);
  const w = Math.round((natural.width * scale * width) / css.width);
  const h = Math.round((natural.height * scale * height) / css.height);
  // Within a pixel, or a hundredth: a box over its page's frame holds the borders inside
  // the frame, which scales as a whole, so its canvas may be a pixel or two off the
  // picture's proportions; the picture fills it rather than leave a line of the box's
  // colour.
  const near = (a, b) => Math.abs(a - b) <= Math.max(1, b / 100);
  if (near(w, width) && near(h, height)) return full;
  const fit = { width: Math.max(1, Math.min(w, width)), height: Math.max(1, Math.min(h, height)) };
  return { x: Math.floor((width - fit.width) / 2), y: Math.floor((height - fit.height) / 2), ...fit };
}
