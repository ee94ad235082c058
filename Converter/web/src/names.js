// @ts-check
// What a box says to assistive technology: its accessible name, its polite status
// line, and a slideshow's controls (the counter, the caption, play or pause).
import { isPaused } from './state.js';
import { frameName, styleFrames } from './view.js';

/** @typedef {import('./state.js').ViewerState} ViewerState */

/**
 * The box is named by what it shows now: the picture's name (its caption, else its
 * name) once drawn, "Loading: NAME" and the words shown while it loads, a notice or the
 * message as shown, so that the name holds the words in view (which speech input goes
 * by). What it says in words instead of a picture also goes to the polite status line,
 * once; the label describes the box.
 * @param {ViewerState} v
 * @param {import('./view.js').View} what
 */
export function describe(v, what) {
  const picture = frameName(v, styleFrames(v).shown);
  const kind = 'kind' in what ? what.kind : '';
  const words = 'text' in what ? what.text : '';
  const text = words.replace(/\s+/g, ' ').trim();
  let name = picture;
  if (kind === 'loading') name = 'Loading: ' + picture + (text ? '. ' + text : '');
  else if (kind === 'notice') name = text;
  else if (kind === 'message' && text) name = picture + ': ' + text;
  if (name !== v.name) {
    v.name = name;
    v.box.setAttribute('aria-label', name);
  }
  const said = kind === 'print' ? '' : words;
  if (v.status.textContent !== said) v.status.textContent = said;
  showControls(v);
}

/**
 * A slideshow's controls as its state is: the counter, the caption, play or pause.
 * @param {ViewerState} v
 */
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
