// @ts-check
// Building the box: the elements that replace a viewer element on the page, its state,
// and what it listens to (the pointer, the keyboard, coming near the screen).
import { STYLE, parseSettings, readParams, safeLink } from './params.js';
import { render } from './draw.js';
import { addFullScreen } from './fullscreen.js';
import { observeSize, sizeBox } from './size.js';
import { isPaused, viewerOf } from './state.js';
import { reloadShown, startBox, step, updateTimers } from './timers.js';
import { makeSurface } from './watermark.js';

/** @typedef {import('./state.js').ViewerState} ViewerState */

function el(tag, styles) {
  const e = document.createElement(tag);
  Object.assign(e.style, styles || {});
  return e;
}

function rgba(hex, alpha) {
  const v = parseInt(hex.slice(1), 16);
  return 'rgba(' + (v >> 16) + ',' + ((v >> 8) & 255) + ',' + (v & 255) + ',' + alpha + ')';
}

// The relative luminance of an #RRGGBB colour, as contrast ratios are reckoned.
export function luminance(hex) {
  const v = parseInt(hex.slice(1), 16);
  const lin = (c) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(v >> 16) + 0.7152 * lin((v >> 8) & 255) + 0.0722 * lin(v & 255);
}

// The focus ring's two tones (vgi.css draws them on :focus-visible, inside the box's
// edge): next to the box the one of black and white that stands out more from the box's
// colour, outside it the other, which stands out from the first; whatever the page
// around, one of the two stands out from it. The ring covers the border.
function ringTones(box, colour, border) {
  box.style.setProperty('--vgi-border', border + 'px');
  const dark = (luminance(colour) + 0.05) / 0.05 >= 1.05 / (luminance(colour) + 0.05);
  box.style.setProperty('--vgi-ring-inner', dark ? '#000000' : '#FFFFFF');
  box.style.setProperty('--vgi-ring-outer', dark ? '#FFFFFF' : '#000000');
}

let labels = 0;

// Styles that change with the pointer, and so take the keyboard focus as well.
/** @type {readonly import('./params.js').Style[]} */
const INTERACTIVE = [STYLE.TEXT_FIRST, STYLE.IMAGE_FIRST, STYLE.IMAGE_IMAGE, STYLE.SLIDESHOW];

// The address of a protected file named on the page, relative to the page; '' for a
// name no address can be made of (its frame then says it could not be loaded).
function frameUrl(name) {
  try {
    return new URL(name, document.baseURI).href;
  } catch (e) {
    return '';
  }
}

// Makes the box for viewer element `object`, puts it in the element's place and starts
// watching it.
/** @returns {import('./state.js').ViewerState} */
export function createViewer(object) {
  const s = parseSettings(readParams(object), object.getAttribute('width'), object.getAttribute('height'));
  // A page of this version holds the element in a frame whose shape has the box's size
  // already: the box lies over it. An element of an earlier page is the box's place.
  const parent = object.parentElement;
  const frame = parent && parent.classList.contains('vgi-frame') ? parent : null;
  const parts = buildBox(s, frame);
  object.style.display = 'none';
  object.after(parts.box, parts.status);
  if (frame) for (const said of frame.querySelectorAll('.vgi-without')) said.style.display = 'none';
  const v = newState(s, parts, frame);
  addFullScreen(v);
  sizeBox(v);
  watchPointer(v);
  watchKeys(v);
  watchControls(v);
  render(v);
  watchVisibility(v);
  return v;
}

// The box's elements: the box (a link for the link style) holding the canvas, the text
// over it, the label and a slideshow's controls, and the status line beside it.
function buildBox(s, frame) {
  const box = makeOuterBox(s);
  const canvas = el('canvas', { display: 'block', width: '100%', height: 'auto' });
  if (frame) {
    // Over the frame, the canvas filling it above the controls.
    Object.assign(box.style, { position: 'absolute', left: '0', top: '0', right: '0', bottom: '0', display: 'flex', flexDirection: 'column' });
    Object.assign(canvas.style, { flex: '1 1 0', minHeight: '0', height: 'auto' });
  }
  canvas.draggable = false;
  const text = makeText(s);
  const label = makeLabel(s);
  const controls = s.style === STYLE.SLIDESHOW && s.frames.length > 0 ? makeControls(s) : null;
  box.append(canvas, text, label);
  if (controls) {
    box.append(controls.bar);
    // The text and the label over the pictures leave the controls free.
    text.style.bottom = '44px';
    label.style.bottom = '44px';
  }
  if (s.label) {
    // The label describes the box; its name is the picture's.
    label.id = 'vgi-label-' + ++labels;
    box.setAttribute('aria-describedby', label.id);
  }
  const status = makeStatus();
  const stop = (e) => e.preventDefault();
  for (const type of ['contextmenu', 'dragstart', 'selectstart']) box.addEventListener(type, stop);
  return { box, canvas, text, label, status, controls };
}

// A slideshow's controls, in a row below its pictures: previous, play or pause, next,
// the counter ("3 / 12") and the picture's caption.
function makeControls(s) {
  const bar = el('span', {
    display: 'flex',
    alignItems: 'center',
    gap: '4px',
    flex: 'none',
    height: '44px',
    padding: '0 4px',
    boxSizing: 'border-box',
    overflow: 'hidden',
    textAlign: 'left',
    font: '14px/18px system-ui, sans-serif',
    color: s.textColor,
    background: s.borderColor,
    cursor: 'default',
  });
  bar.className = 'vgi-controls';
  const button = (name, glyph) => {
    const b = el('button', {
      flex: 'none',
      width: '40px',
      height: '36px',
      margin: '0',
      padding: '0',
      border: '1px solid ' + rgba(s.textColor, 0.6),
      borderRadius: '4px',
      background: 'transparent',
      color: s.textColor,
      font: '20px/1 system-ui, sans-serif',
      cursor: 'pointer',
    });
    b.type = 'button';
    b.className = 'vgi-control';
    b.setAttribute('aria-label', name);
    b.textContent = glyph;
    return b;
  };
  const previous = button('Previous picture', '\u2039');
  const play = button('Pause', '\u275A\u275A');
  const next = button('Next picture', '\u203A');
  const counter = el('span', { flex: 'none', padding: '0 6px', fontVariantNumeric: 'tabular-nums', whiteSpace: 'nowrap' });
  counter.className = 'vgi-counter';
  const caption = el('span', { flex: '1 1 0', minWidth: '0', overflow: 'hidden', whiteSpace: 'nowrap', textOverflow: 'ellipsis' });
  caption.className = 'vgi-caption';
  bar.append(previous, play, next, counter, caption);
  return { bar, previous, play, next, counter, caption };
}

// The box itself, with its role for assistive technology and the data attributes the
// page's style sheets and scripts may read.
function makeOuterBox(s) {
  const link = s.style === STYLE.IMAGE_LINK ? safeLink(s.link, document.baseURI) : '';
  const box = link ? el('a') : el('span');
  box.className = 'vgi-viewer';
  Object.assign(box.style, {
    display: 'inline-block',
    position: 'relative',
    boxSizing: 'border-box',
    maxWidth: '100%',
    verticalAlign: 'top',
    overflow: 'hidden',
    border: s.border + 'px solid ' + s.borderColor,
    background: s.borderColor,
    color: s.textColor,
    userSelect: 'none',
    webkitUserSelect: 'none',
    webkitTouchCallout: 'none',
    webkitTapHighlightColor: 'transparent',
    textDecoration: 'none',
    cursor: link ? 'pointer' : 'default',
  });
  if (link) {
    box.href = link;
    box.target = s.target;
    if (s.target === '_blank') box.rel = 'noopener';
  }
  box.draggable = false;
  const interactive = INTERACTIVE.includes(s.style) && s.frames.length > 0;
  // A slideshow holds its controls: a region, not a picture, whose children would be
  // hidden from assistive technology.
  const slideshow = s.style === STYLE.SLIDESHOW && s.frames.length > 0;
  if (!link) box.setAttribute('role', slideshow ? 'region' : interactive ? 'button' : 'img');
  if (interactive) {
    box.tabIndex = 0;
    if (slideshow) box.setAttribute('aria-roledescription', 'slideshow');
    else box.setAttribute('aria-pressed', 'false');
  }
  if (interactive || link) ringTones(box, s.borderColor, s.border);
  box.dataset.vgiStyle = s.style;
  box.dataset.vgiFrames = String(s.frames.length);
  return box;
}

// The notice or message over the canvas.
function makeText(s) {
  const text = el('span', {
    position: 'absolute',
    left: '0',
    top: '0',
    right: '0',
    bottom: '0',
    display: 'flex',
    alignItems: 'center',
    justifyContent: 'center',
    textAlign: 'center',
    padding: '4px',
    boxSizing: 'border-box',
    overflow: 'hidden',
    whiteSpace: 'pre-line',
    overflowWrap: 'anywhere',
    font: '14px/1.3 system-ui, sans-serif',
    color: s.textColor,
    background: s.borderColor,
  });
  text.className = 'vgi-text';
  return text;
}

// The status label the pointer shows.
function makeLabel(s) {
  const label = el('span', {
    position: 'absolute',
    left: '0',
    right: '0',
    bottom: '0',
    padding: '3px 6px',
    overflow: 'hidden',
    whiteSpace: 'nowrap',
    textOverflow: 'ellipsis',
    font: '13px/1.3 system-ui, sans-serif',
    color: s.textColor,
    background: rgba(s.borderColor, 0.8),
    display: 'none',
  });
  label.className = 'vgi-label';
  label.textContent = s.label;
  return label;
}

// What the box shows, said politely to screen readers; out of sight.
function makeStatus() {
  const status = el('span', {
    position: 'absolute',
    width: '1px',
    height: '1px',
    margin: '-1px',
    padding: '0',
    overflow: 'hidden',
    clipPath: 'inset(50%)',
    whiteSpace: 'nowrap',
    border: '0',
  });
  status.className = 'vgi-status';
  status.setAttribute('role', 'status');
  return status;
}

// A slideshow opened at "slideshow.html#3" starts at its third picture; a fragment that
// names no picture of it is not the slideshow's business.
function firstFrame(s) {
  const m = s.style === STYLE.SLIDESHOW && /^#([1-9][0-9]{0,5})$/.exec(location.hash);
  const k = m ? Number(m[1]) - 1 : 0;
  return k < s.frames.length ? k : 0;
}

// A box's state as it starts: see ViewerState in state.js.
function newState(s, { box, canvas, text, label, status, controls }, frame) {
  return {
    s,
    box,
    canvas,
    text,
    label,
    status,
    controls,
    frame,
    markup: !!(frame && frame.querySelector('.vgi-shape > .vgi-preview')),
    control: null, // the full-screen control, once given
    name: '',
    width: s.width,
    height: s.height,
    pointer: false, // a mouse or pen over the box, or a tap on it
    key: false, // Enter or Space on the focused box
    focused: false,
    hover: false, // the pointer's or the keyboard's "entered"
    paused: null, // a slideshow's Space: true paused, false playing, null as the pointer says
    printing: false,
    current: firstFrame(s), // slideshow position
    frames: s.frames.map((name, k) => {
      const c = s.copies[k];
      return {
        name, url: frameUrl(name), entry: null, failures: 0, pending: null, best: 0, stuck: -1, full: c ? c.full : null,
        copies: c ? c.list.map((copy) => ({ ...copy, url: frameUrl(copy.name) })) : [],
        // Drawn in the picture's place, which its copies tell.
        preview: c && s.previews[k] ? { data: s.previews[k], image: null, decoding: false, failed: false } : null,
      };
    }),
    failed: null, // an error of the whole box: it shows its notice
    started: false,
    loaded: false,
    near: false, // within about a screen of the viewport
    onScreen: false,
    ctx: canvas.getContext('bitmaprenderer'),
    shown: null, // the picture on the canvas
    drawn: false, // the canvas holds something
    surface: makeSurface(), // where a watermark is drawn over the picture
    shownEntry: null, // the frame entry it belongs to
    token: 0, // counts renders; a copy made for an older one is dropped
    device: { width: 1, height: 1 },
    css: { width: 0, height: 0 }, // the canvas's size in CSS pixels
    exact: false, // the size observer tells the size in device pixels
    timer: 0,
    retryTimer: 0,
    animation: null, // the animated GIF playing, if any
  };
}

// Boxes fetch their files when they come within about a screen of the viewport; a
// slideshow advances only while it is on screen.
function makeObserver(margin, on) {
  if (typeof IntersectionObserver !== 'function') return null;
  return new IntersectionObserver((records) => {
    for (const r of records) {
      const v = viewerOf.get(r.target);
      if (v) on(v, r.isIntersecting);
    }
  }, { rootMargin: margin });
}
let nearObserver;
let screenObserver;

/** @param {ViewerState} v */
function watchVisibility(v) {
  observeSize(v);
  if (nearObserver === undefined) {
    nearObserver = makeObserver('100% 0px 100% 0px', (w, near) => {
      w.near = near;
      if (near && !w.started) startBox(w);
      else if (near) reloadShown(w);
      updateTimers(w);
    });
    screenObserver = makeObserver('0px', (w, on) => {
      w.onScreen = on;
      updateTimers(w);
    });
  }
  if (!nearObserver) {
    v.near = v.onScreen = true;
    startBox(v);
    return;
  }
  viewerOf.set(v.box, v);
  nearObserver.observe(v.box);
  screenObserver.observe(v.box);
  // A box already in view starts at once, without waiting a frame for the observers.
  const r = v.box.getBoundingClientRect();
  const h = window.innerHeight || 0;
  const w = window.innerWidth || 0;
  if (r.width > 0 && r.bottom > 0 && r.top < h && r.right > 0 && r.left < w) {
    v.near = v.onScreen = true;
    startBox(v);
  }
}

/** @param {ViewerState} v */
function setHover(v) {
  const on = v.pointer || v.key;
  if (v.hover === on) return;
  v.hover = on;
  if (v.box.hasAttribute('aria-pressed')) v.box.setAttribute('aria-pressed', String(on));
  render(v);
  updateTimers(v);
}

/**
 * Hover for mice and pens; a tap for touch screens acts as the pointer entering,
 * and a tap elsewhere as leaving.
 * @param {ViewerState} v
 */
function watchPointer(v) {
  const set = (on) => {
    v.pointer = on;
    setHover(v);
  };
  v.box.addEventListener('pointerenter', (e) => {
    if (e.pointerType !== 'touch') set(true);
  });
  v.box.addEventListener('pointerleave', (e) => {
    if (e.pointerType !== 'touch' && (!v.control || e.relatedTarget !== v.control)) set(false);
  });
  if (v.controls) {
    watchSwipes(v);
    return;
  }
  v.box.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'touch') set(true);
  });
  document.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'touch' && !v.box.contains(/** @type {Node|null} */ (e.target))) set(false);
  });
}

// A slideshow on a touch screen: a swipe to the left shows the next picture, one to the
// right the previous; a tap pauses it, or plays it again. The page still scrolls with
// an upward or downward swipe, and zooms with two fingers.
const SWIPE = 40; // CSS pixels sideways, more than up or down
const TAP = 10;
/** @param {ViewerState} v */
function watchSwipes(v) {
  const controls = v.controls;
  if (!controls) return;
  v.box.style.touchAction = 'pan-y pinch-zoom';
  /** @type {{x: number, y: number, id: number}|null} */
  let down = null;
  v.box.addEventListener('pointerdown', (e) => {
    const onControl = controls.bar.contains(/** @type {Node|null} */ (e.target));
    down = e.pointerType === 'touch' && e.isPrimary && !onControl ? { x: e.clientX, y: e.clientY, id: e.pointerId } : null;
  });
  v.box.addEventListener('pointercancel', () => {
    down = null;
  });
  v.box.addEventListener('pointerup', (e) => {
    if (!down || e.pointerId !== down.id) return;
    const dx = e.clientX - down.x;
    const dy = e.clientY - down.y;
    down = null;
    if (Math.abs(dx) >= SWIPE && Math.abs(dx) > 1.5 * Math.abs(dy)) {
      step(v, dx < 0 ? 1 : -1);
    } else if (Math.abs(dx) < TAP && Math.abs(dy) < TAP) {
      togglePause(v);
    }
  });
}

/**
 * Plays a paused slideshow, pauses a playing one; the visitor's choice holds over the
 * pointer's and the focus's pauses until the next.
 * @param {ViewerState} v
 */
function togglePause(v) {
  v.paused = !isPaused(v);
  updateTimers(v);
}

/**
 * The controls' buttons. Their keys are their own: the box's keys act on the box alone.
 * @param {ViewerState} v
 */
function watchControls(v) {
  const c = v.controls;
  if (!c) return;
  c.previous.addEventListener('click', () => step(v, -1));
  c.next.addEventListener('click', () => step(v, 1));
  c.play.addEventListener('click', () => togglePause(v));
}

/**
 * The keyboard: Enter or Space on a focused box acts as the pointer entering, Escape
 * or leaving the focus as the pointer leaving. A slideshow pauses while it has the
 * focus; Space pauses or plays it, the arrow keys step through its frames. A link
 * opens with Enter as every link does.
 * @param {ViewerState} v
 */
function watchKeys(v) {
  if (!INTERACTIVE.includes(v.s.style) || v.box.tabIndex < 0) return;
  const slideshow = v.s.style === STYLE.SLIDESHOW;
  v.box.addEventListener('focus', () => {
    v.focused = true;
    updateTimers(v);
  });
  v.box.addEventListener('blur', () => {
    v.focused = false;
    v.key = false;
    setHover(v);
    updateTimers(v);
  });
  v.box.addEventListener('keydown', (e) => {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    if (slideshow) {
      if (e.key === ' ') {
        if (e.target !== v.box) return; // a control's own press
        togglePause(v);
      } else if (e.key === 'ArrowRight' || e.key === 'ArrowDown') {
        step(v, 1);
      } else if (e.key === 'ArrowLeft' || e.key === 'ArrowUp') {
        step(v, -1);
      } else {
        return;
      }
    } else if (e.key === 'Enter' || e.key === ' ') {
      v.key = true;
      setHover(v);
    } else if (e.key === 'Escape') {
      v.key = false;
      setHover(v);
    } else {
      return;
    }
    e.preventDefault(); // no scrolling of the page
  });
}
