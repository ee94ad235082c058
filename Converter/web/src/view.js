// @ts-check
// What a box shows now, by its style and state: a frame's picture, or a text (loading,
// a notice, the message, the printed line); which frames its style shows and keeps;
// and the name of each frame's picture.
import { STYLE, notice, pictureName } from './params.js';

/** @typedef {import('./state.js').ViewerState} ViewerState */
/** @typedef {import('./state.js').FrameEntry} FrameEntry */

/**
 * What a box shows: the picture of a frame, or a text of a kind.
 * @typedef {{frame: number, entry: FrameEntry, bitmap: ImageBitmap, animation: FrameEntry['animation']}} PictureView
 * @typedef {{text: string, kind: 'loading' | 'notice' | 'message' | 'print', frame?: number}} TextView
 * @typedef {PictureView | TextView} View
 */

/**
 * The frames of box `v` its style puts in view: `inView` those it shows as the pointer
 * or the keyboard enters and leaves (both pictures of Image to image, a slideshow's
 * current one, else the first), `shown` the one of them it shows now, or shows once
 * entered, and `next` the frame a slideshow shows next (-1 for none). The page's
 * budget keeps these; a box that comes near again fetches those in view.
 * @param {ViewerState} v
 * @returns {{shown: number, inView: number[], next: number}}
 */
export function styleFrames(v) {
  const n = v.frames.length;
  if (v.s.style === STYLE.SLIDESHOW) return { shown: v.current, inView: [v.current], next: n > 1 ? (v.current + 1) % n : -1 };
  if (v.s.style === STYLE.IMAGE_IMAGE && n > 1) return { shown: v.hover ? 1 : 0, inView: [0, 1], next: -1 };
  return { shown: 0, inView: [0], next: -1 };
}

/**
 * What the box shows now: the image of a frame, or a text of a kind: "loading",
 * "notice", "message" or "print". While loading, `frame` is the frame whose picture
 * the box is waiting to show (and may show its preview for), where it shows a picture
 * at all once loaded.
 * @param {ViewerState} v
 * @returns {View}
 */
export function view(v) {
  if (v.printing) return printed(v);
  if (v.failed) return { text: notice('', v.failed), kind: 'notice' };
  if (!v.loaded) return { text: v.s.loading, kind: 'loading', ...(showsMessage(v) ? {} : { frame: styleFrames(v).shown }) };
  const firstError = v.frames[0].entry && v.frames[0].entry.error;
  // A first image that can't be shown (locked, missing, damaged) says so in every style.
  if (firstError && v.s.style !== STYLE.SLIDESHOW) return { text: notice(v.frames[0].name, firstError), kind: 'notice' };
  // The message styles show their text instead of the picture, one until entered, the
  // other while entered.
  if (showsMessage(v)) return { text: v.s.message, kind: 'message' };
  const index = styleFrames(v).shown;
  const entry = v.frames[index].entry;
  if (entry && entry.error) return { text: notice(v.frames[index].name, entry.error), kind: 'notice' };
  if (!entry || !entry.bitmap) return { text: v.s.loading, kind: 'loading', frame: index };
  return { frame: index, entry, bitmap: entry.bitmap, animation: entry.animation };
}

/**
 * Whether the box's style shows its message now: Text to image until entered, Image to
 * text while entered.
 * @param {ViewerState} v
 */
function showsMessage(v) {
  return (v.s.style === STYLE.TEXT_FIRST && !v.hover) || (v.s.style === STYLE.IMAGE_FIRST && v.hover);
}

/**
 * The printed box: the picture's name and a line saying the picture is not printed, or,
 * where the page has a watermark, the mark alone under the name.
 * @param {ViewerState} v
 * @returns {TextView}
 */
function printed(v) {
  const name = frameName(v, styleFrames(v).shown);
  return { text: v.s.watermark ? name : name + '\nThis picture is not printed.', kind: 'print' };
}

/**
 * The name of frame `i`'s picture: its caption, else the name the page gives it, else
 * its file's name.
 * @param {ViewerState} v
 * @param {number} i
 */
export function frameName(v, i) {
  return v.s.captions[i] || v.s.names[i] || pictureName(v.s.frames[i]) || 'Image';
}
