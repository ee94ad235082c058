// @ts-check
// Full screen: a box's control that shows its picture over the whole screen (the
// Fullscreen API where the browser has it, else a layer fixed over the window), and the
// zoom there: the wheel, a trackpad's pinch, two fingers, a double click or tap and the
// keys zoom and pan; the pyramid's tiles the screen needs come in over the picture as
// already drawn, which shows wherever they have not come yet.
//
// Keys in full screen: + and - zoom in and out by two (about the centre), 0 fits the
// picture, the arrow keys pan by a quarter of the screen, f or Escape leave. The zoom
// level is said as a percentage of the picture's own pixels (100 %: one picture pixel
// on one device pixel, the deepest zoom).
import { keepBudget } from './draw.js';
import { fetchWidth } from './frames.js';
import { announce } from './state.js';
import { makeTileSet, tileKey } from './tiles.js';
import { frameName, styleFrames } from './view.js';
import { drawWatermark, markOver } from './watermark.js';
import {
  clampView, fittedView, levelFor, levelToPicture, onScreen, panBy, scaleLimits, tileRect, tilesInView, visiblePart,
  zoomAbout, zoomLevels, zoomPercent,
} from './zoom.js';
import { STYLE } from './params.js';
import { budgetBytes, decodedBytes, holdBytes } from './budget.js';

/** @typedef {import('./state.js').ViewerState} ViewerState */
/** @typedef {import('./zoom.js').View} View */
/** @typedef {import('./zoom.js').Size} Size */

// A pan by an arrow key: this fraction of the screen.
export const PAN_STEP = 0.25;
// How far a wheel's notch zooms: the scale is multiplied by exp(-delta * this), delta
// in pixels; a trackpad's pinch (the wheel with ctrl) goes faster.
const WHEEL_RATE = 0.002;
const PINCH_RATE = 0.01;
// Two taps this close (CSS pixels, milliseconds) are a double tap.
const DOUBLE_TAP_PX = 30;
const DOUBLE_TAP_MS = 350;

/** @type {{close: () => void} | null} */
let open = null;

function el(tag, styles) {
  const e = document.createElement(tag);
  Object.assign(e.style, styles || {});
  return e;
}

// The buttons' signs, drawn (a font may lack the characters): four corners, and a cross.
const SIGN_FULL = 'M2 7V2h5M13 2h5v5M18 13v5h-5M7 18H2v-5';
const SIGN_LEAVE = 'M4 4l12 12M16 4L4 16';

/**
 * A square button `size` CSS pixels wide, `inset` from the top right corner of what holds
 * it, light on dark over any picture, its sign the SVG path `sign` (in a 20-unit square).
 * @param {number} inset
 * @param {number} size
 * @param {string} className
 * @param {string} name what screen readers say
 * @param {string} title
 * @param {string} sign
 */
function cornerButton(inset, size, className, name, title, sign) {
  const button = /** @type {HTMLButtonElement} */ (el('button', {
    position: 'absolute',
    top: inset + 'px',
    right: inset + 'px',
    width: size + 'px',
    height: size + 'px',
    margin: '0',
    padding: '0',
    border: '1px solid rgba(255,255,255,0.7)',
    borderRadius: '4px',
    background: 'rgba(0,0,0,0.55)',
    color: '#FFFFFF',
    lineHeight: '0',
    cursor: 'pointer',
  }));
  button.type = 'button';
  button.className = className;
  button.setAttribute('aria-label', name);
  button.title = title;
  const svg = 'http://www.w3.org/2000/svg';
  const icon = document.createElementNS(svg, 'svg');
  const side = String(Math.round(size * 0.55));
  for (const [k, value] of [['viewBox', '0 0 20 20'], ['width', side], ['height', side], ['aria-hidden', 'true'], ['focusable', 'false']]) {
    icon.setAttribute(k, value);
  }
  const path = document.createElementNS(svg, 'path');
  for (const [k, value] of [['d', sign], ['fill', 'none'], ['stroke', 'currentColor'], ['stroke-width', '2'], ['stroke-linecap', 'round'], ['stroke-linejoin', 'round']]) {
    path.setAttribute(k, value);
  }
  icon.append(path);
  button.append(icon);
  return button;
}

/**
 * Gives box `v` its full-screen control, unless it is a link (which opens its page)
 * or shows no picture. The control lies over the box's corner, beside it in the
 * page's frame after its status line (a box of an earlier page without a frame holds it).
 * @param {ViewerState} v
 */
export function addFullScreen(v) {
  if (v.box.tagName === 'A' || v.s.frames.length === 0) return;
  const button = cornerButton(v.s.border + 6, 32, 'vgi-fullscreen', 'Full screen', 'Full screen (f)', SIGN_FULL);
  button.style.zIndex = '1';
  if (v.frame) {
    v.status.after(button); // the box and its status line stay side by side
    // The control lies over the box: the pointer over it is over the box.
    const forward = (e) => v.box.dispatchEvent(new PointerEvent(e.type, { pointerType: e.pointerType, relatedTarget: e.relatedTarget }));
    button.addEventListener('pointerenter', (e) => {
      if (e.relatedTarget !== v.box && !v.box.contains(/** @type {Node|null} */ (e.relatedTarget))) forward(e);
    });
    button.addEventListener('pointerleave', (e) => {
      if (e.relatedTarget !== v.box && !v.box.contains(/** @type {Node|null} */ (e.relatedTarget))) forward(e);
    });
  } else {
    v.box.append(button);
  }
  v.control = button;
  deter(button);
  fitControl(v);
  button.addEventListener('click', (e) => {
    e.preventDefault();
    e.stopPropagation();
    enterFullScreen(v, button);
  });
  const onKey = (e) => {
    if (e.key !== 'f' || e.altKey || e.ctrlKey || e.metaKey) return;
    e.preventDefault();
    enterFullScreen(v, button);
  };
  button.addEventListener('keydown', onKey);
  if (v.box.tabIndex >= 0) v.box.addEventListener('keydown', onKey);
}

// No context menu (with its "Save image as"), no dragging, no selection over `e`, as
// over the box.
/** @param {HTMLElement} e */
function deter(e) {
  const stop = (event) => event.preventDefault();
  for (const type of ['contextmenu', 'dragstart', 'selectstart']) e.addEventListener(type, stop);
}

// The smallest box (CSS pixels) the control shows over: over a smaller one it would hide
// most of the picture, which full screen would only enlarge.
const CONTROL_MIN = { width: 96, height: 64 };

/**
 * Shows box `v`'s control where the box is large enough for it, as the box's size
 * changes.
 * @param {ViewerState} v
 */
export function fitControl(v) {
  if (!v.control) return;
  const show = v.css.width >= CONTROL_MIN.width && v.css.height >= CONTROL_MIN.height;
  const display = show ? '' : 'none';
  if (v.control.style.display !== display) v.control.style.display = display;
}

/**
 * The frame box `v` would show full screen, with its picture: null while it has none.
 * @param {ViewerState} v
 */
function pictureOf(v) {
  const { shown } = styleFrames(v);
  const index = v.s.style === STYLE.TEXT_FIRST || v.s.style === STYLE.IMAGE_FIRST ? 0 : shown;
  const entry = v.frames[index] && v.frames[index].entry;
  if (!entry || !entry.bitmap || entry.error || !entry.natural) return null;
  return { index, entry, bitmap: entry.bitmap, natural: entry.natural };
}

/**
 * @param {ViewerState} v
 * @param {HTMLButtonElement} control
 */
function enterFullScreen(v, control) {
  if (open) return;
  const got = pictureOf(v);
  if (!got) return;
  const { index, natural } = got;
  // The box's picture and its entry: a larger file fetched for the screen takes their place.
  let { entry, bitmap } = got;
  const zoom = v.s.zooms[index] || null;
  /** @type {Size} */
  const pic = zoom ? { width: zoom.width, height: zoom.height } : { width: natural.width, height: natural.height };
  const levels = zoom ? zoomLevels(zoom.width, zoom.height, zoom.tile) : [];
  const scrolled = { x: window.scrollX, y: window.scrollY };
  const root = document.documentElement;
  const overflow = root.style.overflow;

  const layer = el('div', {
    position: 'fixed',
    left: '0',
    top: '0',
    width: '100%',
    height: '100%',
    zIndex: '2147483647',
    background: '#000000',
    touchAction: 'none',
    userSelect: 'none',
    webkitUserSelect: 'none',
    outline: 'none',
  });
  layer.className = 'vgi-fullscreen-view';
  layer.tabIndex = -1;
  layer.setAttribute('role', 'dialog');
  layer.setAttribute('aria-modal', 'true');
  layer.setAttribute('aria-label', frameName(v, index));
  const canvas = el('canvas', { display: 'block', width: '100%', height: '100%' });
  const leave = cornerButton(10, 40, 'vgi-fullscreen-leave', 'Leave full screen', 'Leave full screen (Escape)', SIGN_LEAVE);
  const status = el('span', {
    position: 'absolute',
    width: '1px',
    height: '1px',
    margin: '-1px',
    overflow: 'hidden',
    clipPath: 'inset(50%)',
    whiteSpace: 'nowrap',
  });
  status.setAttribute('role', 'status');
  status.className = 'vgi-zoom-status';
  layer.append(canvas, leave, status);
  deter(layer);
  document.body.append(layer);
  const ctx = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d'));

  /** @type {Size} */
  let screen = { width: 1, height: 1 };
  let ratio = 1;
  /** @type {View} */
  let view = { scale: 1, x: pic.width / 2, y: pic.height / 2 };
  let fitted = true;
  let limits = { min: 1, max: 1 };
  // The picture under the tiles: the box's own until a decode at the screen's size is in.
  /** @type {ImageBitmap} */
  let under = bitmap;
  let ownUnder = 0; // the bytes of the picture under the tiles once it is the view's own
  // The width the picture under the tiles will have once the view's own is in (the box's
  // where that one is not made): up to its scale the view needs no tile.
  let underWidth = bitmap.width;
  // The pixels across the picture under the tiles has of its own (a decode made larger
  // than its file has no more than the file).
  let underHas = bitmap.width;
  let underMade = 0; // decodes of it asked for: a later one replaces an earlier one
  let closed = false;
  let frame = 0;
  // The level whose tiles the view asks for (-1 for none), and those tiles.
  let asked = -1;
  /** @type {Set<string>} */
  let askedKeys = new Set();

  const tileSize = zoom ? zoom.tile : 1;
  const tiles = zoom
    ? makeTileSet(zoom, document.baseURI, () => schedule(), (t) => {
      const level = levels[t.level];
      const r = levelToPicture(level, pic, tileRect(level, t.column, t.row, tileSize, zoom.overlap));
      return Math.hypot(r.left + r.width / 2 - view.x, r.top + r.height / 2 - view.y);
    })
    : null;

  function measure() {
    ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(layer.clientWidth * ratio));
    const h = Math.max(1, Math.round(layer.clientHeight * ratio));
    if (w === screen.width && h === screen.height) return false;
    screen = { width: w, height: h };
    canvas.width = w;
    canvas.height = h;
    drawn.view = null;
    limits = scaleLimits(pic, screen, levels.length > 0);
    view = fitted ? fittedView(pic, screen) : clampView(view, pic, screen, limits);
    return true;
  }

  /** @param {View} next */
  function setView(next) {
    view = next;
    fitted = view.scale <= limits.min * (1 + 1e-9);
    ask();
    schedule();
  }

  // The level the screen needs, or a smaller one where that one's tiles in view would
  // not fit in the budget beside the page's other pictures.
  function ask() {
    if (!tiles || tiles.locked) return;
    v.box.dataset.vgiSharp = 'false'; // until the tiles asked for now are drawn
    if (serves(underWidth)) {
      // The picture under the tiles (a copy at the screen's size) is sharp here.
      asked = -1;
      askedKeys = new Set();
      tiles.want([]);
      return;
    }
    const room = budgetBytes() - (decodedBytes() - tiles.held());
    let l = levelFor(levels, pic, view.scale);
    let list = tilesInView(levels, l, pic, view, screen, tileSize);
    while (l > 0 && bytesOf(l, list) > room) {
      l--;
      list = tilesInView(levels, l, pic, view, screen, tileSize);
    }
    asked = l;
    askedKeys = new Set(list.map(tileKey));
    tiles.want(list);
  }

  // Whether a picture of the whole `width` pixels wide (upright) has a pixel for every
  // device pixel of the view.
  /** @param {number} width */
  function serves(width) {
    return width + 1 >= pic.width * view.scale;
  }

  /**
   * @param {number} l
   * @param {import('./zoom.js').Tile[]} list
   */
  function bytesOf(l, list) {
    let n = 0;
    for (const t of list) {
      const r = tileRect(levels[l], t.column, t.row, tileSize, zoom ? zoom.overlap : 0);
      n += r.width * r.height * 4;
    }
    return n;
  }

  function schedule() {
    if (closed || frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      draw();
    });
  }

  // What the canvas shows: drawn whole for the view `drawn.view` over `drawn.under`, and
  // the tiles drawn since (their keys; the finest level among them). A tile that comes in
  // while the view stays is drawn alone, in its place.
  const drawn = {
    /** @type {View|null} */ view: null,
    /** @type {ImageBitmap|null} */ under: null,
    /** @type {Set<string>} */ keys: new Set(),
    finest: -1,
  };

  function draw() {
    if (closed) return;
    // Not over a picture whose files carry the mark already (its copies, and so its tiles).
    const mark = markOver(v, entry);
    if (drawn.view !== view || drawn.under !== under || !drawNew(mark)) drawAll(mark);
    let shownTiles = 0;
    for (const key of askedKeys) if (drawn.keys.has(key)) shownTiles++;
    const percent = 'Zoom ' + zoomPercent(view.scale) + ' %';
    if (status.textContent !== percent) status.textContent = percent;
    v.box.dataset.zoom = String(Math.round(view.scale * 1e4) / 1e4);
    // Sharp: every tile of the level the view asked for is drawn (nothing to come), or,
    // where it asked for none, the picture under the tiles has the pixels the view needs.
    const sharp = tiles && !tiles.locked && asked >= 0
      ? shownTiles >= askedKeys.size
      : !!(tiles && tiles.locked) || underHas + 1 >= Math.min(pic.width * view.scale, underWidth);
    v.box.dataset.vgiSharp = String(sharp);
    announce(v, 'vgi:zoom', {
      scale: view.scale, x: view.x, y: view.y, screen: { ...screen }, level: tiles && !tiles.locked ? asked : -1, tiles: shownTiles,
      locked: !!(tiles && tiles.locked), sharp, decodedBytes: decodedBytes(), budget: budgetBytes(),
    });
  }

  // Where tile `t` lies on the picture, and on the screen.
  /** @param {import('./zoom.js').Tile} t */
  function placeOf(t) {
    const level = levels[t.level];
    const r = levelToPicture(level, pic, tileRect(level, t.column, t.row, tileSize, zoom ? zoom.overlap : 0));
    return { r, s: onScreen(view, r, screen) };
  }

  /**
   * The tiles in view, coarsest first: with `only` the level's alone.
   * @param {number} [only]
   */
  function tilesShown(only) {
    if (!tiles || tiles.locked) return [];
    const part = visiblePart(view, pic, screen);
    const shown = [];
    for (const got of tiles.all()) {
      if (only !== undefined && got.t.level !== only) continue;
      const { r, s } = placeOf(got.t);
      if (r.left >= part.left + part.width || r.top >= part.top + part.height) continue;
      if (r.left + r.width <= part.left || r.top + r.height <= part.top) continue;
      shown.push({ key: tileKey(got.t), level: got.t.level, bitmap: got.bitmap, s });
    }
    return shown.sort((a, b) => a.level - b.level);
  }

  /** @param {string} mark */
  function drawAll(mark) {
    ctx.fillStyle = '#000000';
    ctx.fillRect(0, 0, screen.width, screen.height);
    drawn.view = view;
    drawn.under = under;
    drawn.keys = new Set();
    drawn.finest = -1;
    // Once every tile the view asked for is in, they cover it: nothing under them is drawn.
    let complete = asked >= 0 && askedKeys.size > 0;
    for (const key of askedKeys) if (complete && !tiles?.get(key)) complete = false;
    if (!complete) drawUnder();
    for (const { key, level, bitmap, s } of tilesShown(complete ? asked : undefined)) {
      drawScaled(bitmap, s);
      drawn.keys.add(key);
      drawn.finest = Math.max(drawn.finest, level);
    }
    drawWatermark(ctx, mark, screen.width, screen.height, ratio);
  }

  function drawUnder() {
    try {
      drawScaled(under, onScreen(view, { left: 0, top: 0, width: pic.width, height: pic.height }, screen));
    } catch (e) {
      // the box's picture went before the decode for the screen came in
    }
  }

  // `image` drawn over `s`: made smaller with the browser's best filter, made larger (a
  // coarser picture standing in while sharper tiles come) with its quickest.
  /**
   * @param {ImageBitmap} image
   * @param {import('./zoom.js').Rect} s
   */
  function drawScaled(image, s) {
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = s.width < image.width - 0.5 ? 'high' : 'low';
    ctx.drawImage(image, s.left, s.top, s.width, s.height);
  }

  // The tiles come in since the canvas was drawn, each drawn in its place with what lies
  // under it there and the mark over it; false where one of them is coarser than a tile
  // drawn already, which it would cover (then all is drawn again).
  /** @param {string} mark */
  function drawNew(mark) {
    const fresh = tilesShown().filter((t) => !drawn.keys.has(t.key));
    if (fresh.some((t) => t.level < drawn.finest)) return false;
    for (const { key, level, bitmap, s } of fresh) {
      ctx.save();
      ctx.beginPath();
      ctx.rect(s.left, s.top, s.width, s.height);
      ctx.clip();
      ctx.fillStyle = '#000000';
      ctx.fillRect(s.left, s.top, s.width, s.height);
      drawUnder();
      drawScaled(bitmap, s);
      drawWatermark(ctx, mark, screen.width, screen.height, ratio);
      ctx.restore();
      drawn.keys.add(key);
      drawn.finest = Math.max(drawn.finest, level);
    }
    return true;
  }

  // The picture under the tiles, of its own (the box may let its picture go while the
  // view is open): decoded at the screen's size from the file the box decoded where the
  // box's picture has fewer pixels, else a copy of that. Counted in the page's budget.
  function decodeUnder() {
    const fit = fittedView(pic, screen).scale;
    const width = Math.max(1, Math.round(pic.width * fit));
    const height = Math.max(1, Math.round(pic.height * fit));
    const made = ++underMade;
    if (entry.source && sourceWidth() + 1 < width) fetchLarger(width);
    /** @type {Promise<ImageBitmap>} */
    let decoded;
    let has = bitmap.width;
    if (entry.source && bitmap.width < width) {
      decoded = createImageBitmap(entry.source, { imageOrientation: 'from-image', resizeWidth: width, resizeHeight: height, resizeQuality: 'high' });
      has = Math.max(bitmap.width, Math.min(width, sourceWidth()));
      underWidth = Math.max(underWidth, has);
    } else if (ownUnder) {
      return; // the box's picture, copied already
    } else {
      decoded = createImageBitmap(bitmap);
    }
    decoded.then((own) => {
      if (closed || made !== underMade) {
        own.close();
        return;
      }
      if (ownUnder) {
        under.close();
        holdBytes(-ownUnder);
      }
      under = own;
      underHas = has;
      ownUnder = own.width * own.height * 4;
      holdBytes(ownUnder);
      schedule();
    }, () => {
      if (made !== underMade) return;
      // What is under the tiles stays, and the view asks for the tiles it lacks.
      underWidth = underHas;
      ask();
      schedule();
    });
  }

  // The box's file has fewer pixels across than the screen shows the picture with: a
  // larger copy (or the picture itself), fetched for the box as for a larger place, is
  // decoded for the screen once it is in.
  /** @param {number} width */
  function fetchLarger(width) {
    const larger = fetchWidth(v, index, width);
    if (!larger) return;
    underWidth = Math.max(underWidth, Math.min(width, larger.width));
    larger.promise.then((got) => {
      if (closed) return;
      if (got && got !== entry && got.source && got.bitmap) {
        entry = got;
        bitmap = got.bitmap;
        decodeUnder();
      } else {
        underWidth = Math.max(underHas, Math.min(width, sourceWidth()));
        ask();
      }
      schedule();
    });
  }

  // Decoded again for a larger screen (the window become full screen) where the file
  // has the pixels.
  function growUnder() {
    const width = Math.round(pic.width * fittedView(pic, screen).scale);
    if (!entry.source || width <= underWidth + 1) return;
    if (sourceWidth() > underWidth + 1) decodeUnder();
    else fetchLarger(width);
  }

  // The pixels across (upright) of the file the box decoded: its copy's, or the
  // picture's own.
  function sourceWidth() {
    const copy = v.frames[index].copies[entry.level];
    return copy ? copy.width : natural.width;
  }

  const fullscreen = /** @type {any} */ (document);
  const request = layer.requestFullscreen || /** @type {any} */ (layer).webkitRequestFullscreen;
  const enabled = !!(fullscreen.fullscreenEnabled || fullscreen.webkitFullscreenEnabled) && typeof request === 'function';
  const current = () => fullscreen.fullscreenElement || fullscreen.webkitFullscreenElement || null;
  let wentFull = false;
  let leaving = false; // asked the browser to leave full screen
  /** @type {((e: KeyboardEvent) => void) | null} */
  let strayKeys = null;

  function close() {
    if (closed) return;
    if (current() === layer) {
      // The browser leaves full screen; its change event ends the view (or the exit's
      // end, where a browser left before telling it had come in).
      leaving = true;
      const exit = fullscreen.exitFullscreen || fullscreen.webkitExitFullscreen;
      Promise.resolve(exit.call(document)).then(() => {
        if (current() !== layer) teardown();
      }, () => teardown());
      return;
    }
    teardown();
  }

  function teardown() {
    if (closed) return;
    closed = true;
    open = null;
    if (frame) cancelAnimationFrame(frame);
    if (tiles) tiles.close();
    if (ownUnder) {
      under.close();
      holdBytes(-ownUnder);
    }
    observer.disconnect();
    document.removeEventListener('fullscreenchange', onChange);
    document.removeEventListener('webkitfullscreenchange', onChange);
    if (strayKeys) document.removeEventListener('keydown', strayKeys);
    layer.remove();
    root.style.overflow = overflow;
    delete v.box.dataset.zoom;
    delete v.box.dataset.vgiSharp;
    window.scrollTo(scrolled.x, scrolled.y);
    control.focus({ preventScroll: true });
    keepBudget();
  }

  function onChange() {
    if (current() === layer) {
      wentFull = true;
      if (!layer.contains(document.activeElement)) layer.focus({ preventScroll: true });
    } else if (wentFull || leaving) {
      teardown();
    }
  }
  document.addEventListener('fullscreenchange', onChange);
  document.addEventListener('webkitfullscreenchange', onChange);

  const observer = new ResizeObserver(() => {
    if (measure()) {
      growUnder();
      ask();
      schedule();
    }
  });
  observer.observe(layer);

  open = { close };
  if (enabled) {
    try {
      const asked = request.call(layer);
      if (asked && typeof asked.then === 'function') {
        asked.then(() => {
          // In full screen; a browser that has left it again already, before its change
          // events said it had come in, ends the view as leaving does.
          if (current() === layer) wentFull = true;
          else teardown();
        }, () => {
          root.style.overflow = 'hidden'; // the layer over the window stays
        });
      }
    } catch (e) {
      root.style.overflow = 'hidden';
    }
  } else {
    root.style.overflow = 'hidden';
  }
  layer.focus({ preventScroll: true });
  measure();
  decodeUnder();
  setView(view);
  watchInput();

  function watchInput() {
    const centre = () => ({ x: screen.width / 2, y: screen.height / 2 });
    /** @param {number} by */
    const zoomBy = (by, at = centre()) => setView(zoomAbout(view, view.scale * by, at, pic, screen, limits));
    const deepest = () => view.scale >= limits.max * (1 - 1e-9);
    /** @param {{x: number, y: number}} at */
    const double = (at) => (deepest() ? setView(fittedView(pic, screen)) : zoomBy(2, at));
    /** @param {MouseEvent|PointerEvent|WheelEvent} e */
    const at = (e) => {
      const r = layer.getBoundingClientRect();
      return { x: (e.clientX - r.left) * ratio, y: (e.clientY - r.top) * ratio };
    };

    leave.addEventListener('click', () => close());
    /** @param {KeyboardEvent} e */
    const onKey = (e) => {
      if (e.altKey || e.metaKey) return;
      if (e.ctrlKey && e.key !== '+' && e.key !== '-' && e.key !== '=' && e.key !== '0') return;
      const step = { x: screen.width * PAN_STEP, y: screen.height * PAN_STEP };
      switch (e.key) {
        case 'Escape':
        case 'f':
          close();
          break;
        case '+':
        case '=':
          zoomBy(2);
          break;
        case '-':
          zoomBy(0.5);
          break;
        case '0':
          setView(fittedView(pic, screen));
          break;
        case 'ArrowLeft':
          setView(panBy(view, -step.x, 0, pic, screen, limits));
          break;
        case 'ArrowRight':
          setView(panBy(view, step.x, 0, pic, screen, limits));
          break;
        case 'ArrowUp':
          setView(panBy(view, 0, -step.y, pic, screen, limits));
          break;
        case 'ArrowDown':
          setView(panBy(view, 0, step.y, pic, screen, limits));
          break;
        case 'Tab': {
          // The focus stays in the view: its one control, and the view itself.
          if (document.activeElement === leave) layer.focus();
          else leave.focus();
          break;
        }
        default:
          return;
      }
      e.preventDefault();
      e.stopPropagation();
    };
    layer.addEventListener('keydown', onKey);
    // A browser may take the focus away from the view as it goes full screen: keys
    // that then reach nothing in particular are the view's.
    strayKeys = (e) => {
      if (e.target === document.body || e.target === document.documentElement) onKey(e);
    };
    document.addEventListener('keydown', strayKeys);
    layer.addEventListener('wheel', (e) => {
      e.preventDefault();
      const unit = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? screen.height / ratio : 1;
      const rate = e.ctrlKey ? PINCH_RATE : WHEEL_RATE;
      zoomBy(Math.exp(-e.deltaY * unit * rate), at(e));
    }, { passive: false });
    let lastPointer = 'mouse';
    layer.addEventListener('dblclick', (e) => {
      if (e.target === leave || lastPointer === 'touch') return; // a double tap is told apart below
      e.preventDefault();
      double(at(e));
    });

    // Pointers: one drags the picture, two pinch it about their midpoint and move it
    // with them.
    /** @type {Map<number, {x: number, y: number}>} */
    const down = new Map();
    /** @type {{x: number, y: number, time: number}|null} */
    let lastTap = null;
    let moved = false;
    const pair = () => {
      const [a, b] = [...down.values()];
      return { mid: { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 }, gap: Math.hypot(a.x - b.x, a.y - b.y) };
    };
    canvas.addEventListener('pointerdown', (e) => {
      lastPointer = e.pointerType;
      canvas.setPointerCapture(e.pointerId);
      down.set(e.pointerId, at(e));
      moved = down.size > 1;
    });
    canvas.addEventListener('pointermove', (e) => {
      const was = down.get(e.pointerId);
      if (!was) return;
      const now = at(e);
      if (down.size === 1) {
        if (Math.hypot(now.x - was.x, now.y - was.y) > 0) moved = true;
        down.set(e.pointerId, now);
        setView(panBy(view, was.x - now.x, was.y - now.y, pic, screen, limits));
        return;
      }
      if (down.size !== 2) return;
      const before = pair();
      down.set(e.pointerId, now);
      const after = pair();
      if (before.gap <= 0) return;
      const zoomed = zoomAbout(view, (view.scale * after.gap) / before.gap, before.mid, pic, screen, limits);
      setView(panBy(zoomed, before.mid.x - after.mid.x, before.mid.y - after.mid.y, pic, screen, limits));
    });
    const up = (e) => {
      if (!down.delete(e.pointerId)) return;
      if (e.type !== 'pointerup' || e.pointerType !== 'touch' || moved || down.size) return;
      const here = at(e);
      const time = e.timeStamp;
      const near = lastTap && Math.hypot(here.x - lastTap.x, here.y - lastTap.y) <= DOUBLE_TAP_PX * ratio;
      if (lastTap && near && time - lastTap.time <= DOUBLE_TAP_MS) {
        lastTap = null;
        double(here);
      } else {
        lastTap = { x: here.x, y: here.y, time };
      }
    };
    canvas.addEventListener('pointerup', up);
    canvas.addEventListener('pointercancel', up);
  }
}

/** Leaves full screen, where a box is there. */
export function leaveFullScreen() {
  if (open) open.close();
}
