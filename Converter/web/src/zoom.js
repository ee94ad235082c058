// @ts-check
// The geometry of the full-screen view and of a zoom pyramid: the pyramid's levels and
// tiles as the converter cuts them, the view (a scale and the picture's point at the
// screen's centre) kept on the picture, the level a scale needs and the tiles in view,
// nearest the centre first. Pure: no browser API, so node tests it as it is.
//
// Sizes and places on the screen are in device pixels; places on the picture in the
// picture's own pixels (its full size upright). A scale is device pixels per picture
// pixel: 1 shows the picture's own pixels one to one.

/** @typedef {{width: number, height: number, columns: number, rows: number}} Level */
/** @typedef {{left: number, top: number, width: number, height: number}} Rect */
/** @typedef {{width: number, height: number}} Size */
/** @typedef {{scale: number, x: number, y: number}} View */
/** @typedef {{level: number, column: number, row: number}} Tile */

/**
 * The levels of a `width` x `height` pyramid cut in tiles of `tile` pixels: the level of
 * one tile first, the full size last, each level's sides the next one's halved, rounded
 * up. Empty for an empty size.
 * @param {number} width
 * @param {number} height
 * @param {number} tile
 * @returns {Level[]}
 */
export function zoomLevels(width, height, tile) {
  /** @type {Level[]} */
  const levels = [];
  if (!(width > 0 && height > 0 && tile > 0)) return levels;
  for (;;) {
    levels.push({ width, height, columns: Math.ceil(width / tile), rows: Math.ceil(height / tile) });
    if (width <= tile && height <= tile) break;
    width = Math.ceil(width / 2);
    height = Math.ceil(height / 2);
  }
  return levels.reverse();
}

/**
 * The pixels of its level tile (`column`, `row`) covers, its overlap included.
 * @param {Level} level
 * @param {number} column
 * @param {number} row
 * @param {number} tile
 * @param {number} overlap
 * @returns {Rect}
 */
export function tileRect(level, column, row, tile, overlap) {
  const span = (index, size) => {
    const start = Math.max(0, index * tile - overlap);
    return [start, Math.min((index + 1) * tile + overlap, size) - start];
  };
  const [left, width] = span(column, level.width);
  const [top, height] = span(row, level.height);
  return { left, top, width, height };
}

/**
 * The scale at which the whole picture `pic` fits `screen`.
 * @param {Size} pic
 * @param {Size} screen
 */
export function fitScale(pic, screen) {
  return Math.min(screen.width / pic.width, screen.height / pic.height);
}

/**
 * The scales the view may take: from the fitted one to the picture's own pixels (never
 * less than fitted); without a pyramid (`deep` false) the fitted one alone.
 * @param {Size} pic
 * @param {Size} screen
 * @param {boolean} deep
 */
export function scaleLimits(pic, screen, deep) {
  const fit = fitScale(pic, screen);
  return { min: fit, max: deep ? Math.max(fit, 1) : fit };
}

/**
 * `view` kept on the picture: its scale within `limits`, and its centre where the
 * screen shows no more than the picture (the picture centred on an axis it does not
 * fill).
 * @param {View} view
 * @param {Size} pic
 * @param {Size} screen
 * @param {{min: number, max: number}} limits
 * @returns {View}
 */
export function clampView(view, pic, screen, limits) {
  const scale = Math.min(limits.max, Math.max(limits.min, view.scale));
  const axis = (centre, size, shown) => {
    const half = shown / scale / 2;
    if (2 * half >= size) return size / 2;
    return Math.min(size - half, Math.max(half, centre));
  };
  return { scale, x: axis(view.x, pic.width, screen.width), y: axis(view.y, pic.height, screen.height) };
}

/**
 * The whole picture fitted to the screen.
 * @param {Size} pic
 * @param {Size} screen
 * @returns {View}
 */
export function fittedView(pic, screen) {
  return { scale: fitScale(pic, screen), x: pic.width / 2, y: pic.height / 2 };
}

/**
 * The view at scale `scale` that keeps the picture's point under screen point `at`
 * where it is, kept on the picture.
 * @param {View} view
 * @param {number} scale
 * @param {{x: number, y: number}} at
 * @param {Size} pic
 * @param {Size} screen
 * @param {{min: number, max: number}} limits
 */
export function zoomAbout(view, scale, at, pic, screen, limits) {
  const s = Math.min(limits.max, Math.max(limits.min, scale));
  const dx = at.x - screen.width / 2;
  const dy = at.y - screen.height / 2;
  const px = view.x + dx / view.scale;
  const py = view.y + dy / view.scale;
  return clampView({ scale: s, x: px - dx / s, y: py - dy / s }, pic, screen, limits);
}

/**
 * The view moved so that the picture goes `dx`, `dy` device pixels across the screen
 * (positive: the picture goes left and up, showing more of its right and bottom).
 * @param {View} view
 * @param {number} dx
 * @param {number} dy
 * @param {Size} pic
 * @param {Size} screen
 * @param {{min: number, max: number}} limits
 */
export function panBy(view, dx, dy, pic, screen, limits) {
  return clampView({ scale: view.scale, x: view.x + dx / view.scale, y: view.y + dy / view.scale }, pic, screen, limits);
}

/**
 * Where the picture's rectangle `r` (picture pixels) is on the screen.
 * @param {View} view
 * @param {Rect} r
 * @param {Size} screen
 * @returns {Rect}
 */
export function onScreen(view, r, screen) {
  return {
    left: screen.width / 2 + (r.left - view.x) * view.scale,
    top: screen.height / 2 + (r.top - view.y) * view.scale,
    width: r.width * view.scale,
    height: r.height * view.scale,
  };
}

/**
 * The part of the picture the screen shows, in picture pixels.
 * @param {View} view
 * @param {Size} pic
 * @param {Size} screen
 * @returns {Rect}
 */
export function visiblePart(view, pic, screen) {
  const left = Math.max(0, view.x - screen.width / 2 / view.scale);
  const top = Math.max(0, view.y - screen.height / 2 / view.scale);
  const right = Math.min(pic.width, view.x + screen.width / 2 / view.scale);
  const bottom = Math.min(pic.height, view.y + screen.height / 2 / view.scale);
  return { left, top, width: Math.max(0, right - left), height: Math.max(0, bottom - top) };
}

/**
 * The level whose pixels are at least as many as the screen's device pixels over the
 * picture at `scale`: the smallest such, or the full size where none is.
 * @param {Level[]} levels
 * @param {Size} pic
 * @param {number} scale
 */
export function levelFor(levels, pic, scale) {
  const want = pic.width * scale * (1 - 1e-9);
  for (let l = 0; l < levels.length; l++) if (levels[l].width >= want) return l;
  return levels.length - 1;
}

/**
 * A level's rectangle `r` in picture pixels: a level is the whole picture resized.
 * @param {Level} level
 * @param {Size} pic
 * @param {Rect} r
 * @returns {Rect}
 */
export function levelToPicture(level, pic, r) {
  const fx = pic.width / level.width;
  const fy = pic.height / level.height;
  return { left: r.left * fx, top: r.top * fy, width: r.width * fx, height: r.height * fy };
}

/**
 * The tiles of level `l` the view shows, the one nearest the screen's centre first
 * (ties: by row, then column).
 * @param {Level[]} levels
 * @param {number} l
 * @param {Size} pic
 * @param {View} view
 * @param {Size} screen
 * @param {number} tile
 * @returns {Tile[]}
 */
export function tilesInView(levels, l, pic, view, screen, tile) {
  const level = levels[l];
  const part = visiblePart(view, pic, screen);
  if (!level || part.width <= 0 || part.height <= 0) return [];
  const fx = level.width / pic.width;
  const fy = level.height / pic.height;
  const first = (at, f) => Math.max(0, Math.floor((at * f) / tile));
  const last = (end, f, count) => Math.min(count - 1, Math.ceil((end * f) / tile) - 1);
  const c0 = first(part.left, fx);
  const c1 = last(part.left + part.width, fx, level.columns);
  const r0 = first(part.top, fy);
  const r1 = last(part.top + part.height, fy, level.rows);
  const cx = view.x * fx;
  const cy = view.y * fy;
  /** @type {{t: Tile, d: number}[]} */
  const found = [];
  for (let row = r0; row <= r1; row++) {
    for (let column = c0; column <= c1; column++) {
      const mx = (column * tile + Math.min((column + 1) * tile, level.width)) / 2 - cx;
      const my = (row * tile + Math.min((row + 1) * tile, level.height)) / 2 - cy;
      found.push({ t: { level: l, column, row }, d: mx * mx + my * my });
    }
  }
  found.sort((a, b) => a.d - b.d || a.t.row - b.t.row || a.t.column - b.t.column);
  return found.map((f) => f.t);
}

/**
 * The view's scale as the zoom level said to the visitor: a percentage of the
 * picture's own pixels (100 %: one picture pixel on one device pixel).
 * @param {number} scale
 */
export function zoomPercent(scale) {
  return Math.max(1, Math.round(scale * 100));
}
