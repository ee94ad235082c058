// Building the box: the elements that replace a viewer element on the page, its state,
// and what it listens to (the pointer, the keyboard, coming near the screen).
import { parseSettings, readParams, safeLink } from './params.js';
import { render } from './draw.js';
import { observeSize, sizeBox } from './size.js';
import { viewerOf } from './state.js';
import { isPaused, reloadShown, start, step, updateTimers } from './timers.js';
import { makeSurface } from './watermark.js';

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
const INTERACTIVE = ['TextFirst', 'ImageFirst', 'ImageImage', 'SlideShow'];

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
  const parts = buildBox(s);
  object.style.display = 'none';
  object.after(parts.box, parts.status);
  const v = newState(s, parts);
  sizeBox(v);
  watchPointer(v);
  watchKeys(v);
  render(v);
  watchVisibility(v);
  return v;
}

// The box's elements: the box (a link for the link style) holding the canvas, the text
// over it and the label, and the status line beside it.
function buildBox(s) {
  const box = makeOuterBox(s);
  const canvas = el('canvas', { display: 'block', width: '100%', height: 'auto' });
  canvas.draggable = false;
  const text = makeText(s);
  const label = makeLabel(s);
  box.append(canvas, text, label);
  if (s.label) {
    // The label describes the box; its name is the picture's.
    label.id = 'vgi-label-' + ++labels;
    box.setAttribute('aria-describedby', label.id);
  }
  const status = makeStatus();
  const stop = (e) => e.preventDefault();
  for (const type of ['contextmenu', 'dragstart', 'selectstart']) box.addEventListener(type, stop);
  return { box, canvas, text, label, status };
}

// The box itself, with its role for assistive technology and the data attributes the
// page's style sheets and scripts may read.
function makeOuterBox(s) {
  const link = s.style === 'ImageLink' ? safeLink(s.link, document.baseURI) : '';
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
  if (!link) box.setAttribute('role', interactive && s.style !== 'SlideShow' ? 'button' : 'img');
  if (interactive) {
    box.tabIndex = 0;
    if (s.style === 'SlideShow') box.setAttribute('aria-roledescription', 'slideshow');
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
  const m = s.style === 'SlideShow' && /^#([1-9][0-9]{0,5})$/.exec(location.hash);
  const k = m ? Number(m[1]) - 1 : 0;
  return k < s.frames.length ? k : 0;
}

// A box's state as it starts: see ViewerState in state.js.
function newState(s, { box, canvas, text, label, status }) {
  return {
    s,
    box,
    canvas,
    text,
    label,
    status,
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

function watchVisibility(v) {
  observeSize(v);
  if (nearObserver === undefined) {
    nearObserver = makeObserver('100% 0px 100% 0px', (w, near) => {
      w.near = near;
      if (near && !w.started) start(w);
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
    start(v);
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
    start(v);
  }
}

function setHover(v) {
  const on = v.pointer || v.key;
  if (v.hover === on) return;
  v.hover = on;
  if (v.box.hasAttribute('aria-pressed')) v.box.setAttribute('aria-pressed', String(on));
  render(v);
  updateTimers(v);
}

// Hover for mice and pens; a tap for touch screens acts as the pointer entering,
// and a tap elsewhere as leaving.
function watchPointer(v) {
  const set = (on) => {
    v.pointer = on;
    setHover(v);
  };
  v.box.addEventListener('pointerenter', (e) => {
    if (e.pointerType !== 'touch') set(true);
  });
  v.box.addEventListener('pointerleave', (e) => {
    if (e.pointerType !== 'touch') set(false);
  });
  v.box.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'touch') set(true);
  });
  document.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'touch' && !v.box.contains(e.target)) set(false);
  });
}

// The keyboard: Enter or Space on a focused box acts as the pointer entering, Escape
// or leaving the focus as the pointer leaving. A slideshow pauses while it has the
// focus; Space pauses or plays it, the arrow keys step through its frames. A link
// opens with Enter as every link does.
function watchKeys(v) {
  if (!INTERACTIVE.includes(v.s.style) || v.box.tabIndex < 0) return;
  const slideshow = v.s.style === 'SlideShow';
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
        v.paused = !isPaused(v);
        updateTimers(v);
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
