// @ts-check
// The page's parameter block: what a viewer element asks for.
import { KIND, ViewerError } from './errors.js';
import { zoomLevels } from './zoom.js';

// The presentation styles, by the keyword the page's Style line gives.
export const STYLE = Object.freeze({
  IMAGE_LINK: 'ImageLink', // a picture that is a link
  TEXT_FIRST: 'TextFirst', // the message, the picture while entered
  IMAGE_FIRST: 'ImageFirst', // the picture, the message while entered
  IMAGE_IMAGE: 'ImageImage', // one picture, the other while entered
  SLIDESHOW: 'SlideShow', // the pictures in turn
});
/** @typedef {typeof STYLE[keyof typeof STYLE]} Style */
/** @type {readonly Style[]} */
export const STYLES = Object.freeze(Object.values(STYLE));
const MAX_FRAMES = 100000;
const MAX_BOX = 16384;
const MAX_BORDER = 1000;
// Smaller copies of one picture the page may name; more are ignored.
const MAX_COPIES = 16;
// The longest preview line read, in base64 characters: the converter writes a few hundred.
const MAX_PREVIEW = 2048;
// A slideshow's time per picture where the page gives none, in milliseconds.
export const DEFAULT_DELAY = 4000;

// The <param> children of a viewer element as a map of lower-case name -> value.
export function readParams(element) {
  const params = new Map();
  for (const p of element.querySelectorAll('param')) {
    const name = (p.getAttribute('name') || '').trim().toLowerCase();
    if (name && !params.has(name)) params.set(name, p.getAttribute('value') || '');
  }
  return params;
}

function toInt(text, fallback) {
  const m = /^\s*([+-]?\d+)/.exec(String(text == null ? '' : text));
  if (!m) return fallback;
  const v = Number(m[1]);
  return Number.isSafeInteger(v) ? v : fallback;
}

function toColour(text, fallback) {
  const m = /^\s*#?([0-9a-fA-F]{6})\s*$/.exec(String(text == null ? '' : text));
  return '#' + (m ? m[1] : fallback).toUpperCase();
}

export function frameParamName(i) {
  return 'frame' + String(i).padStart(3, '0');
}

// The caption of frame i, written after its Frame line when the picture has one.
export function captionParamName(i) {
  return 'caption' + String(i).padStart(3, '0');
}

// The name of frame i's picture, written after its Frame line where it is not what
// pictureName reads from the file's name (a name with letters beyond ASCII, say).
export function nameParamName(i) {
  return 'name' + String(i).padStart(3, '0');
}

// The smaller copies of frame i, written after its Frame (and Caption) line:
// "FILE WxH,FILE WxH", smallest first.
export function copiesParamName(i) {
  return 'copies' + String(i).padStart(3, '0');
}

// The zoom pyramid of frame i, written after its Copies line:
// "FOLDER WxH TILE OVERLAP LEVELS".
export function zoomParamName(i) {
  return 'zoom' + String(i).padStart(3, '0');
}

// A ZoomNNN value as { folder, width, height, tile, overlap, levels }: the pyramid's
// folder (relative to the page), its full size, its tiles' side and overlap, and its
// number of levels. Null for a malformed value, or one whose number of levels is not
// that of its size and tiles.
export function parseZoom(text) {
  const m = /^\s*(\S+)\s+(\d{1,6})\s*x\s*(\d{1,6})\s+(\d{1,4})\s+(\d{1,3})\s+(\d{1,2})\s*$/i.exec(String(text || ''));
  if (!m) return null;
  const [width, height, tile, overlap, levels] = m.slice(2).map(Number);
  if (!(width > 0 && height > 0 && tile >= 16 && overlap < tile / 2)) return null;
  if (zoomLevels(width, height, tile).length !== levels) return null;
  return { folder: m[1], width, height, tile, overlap, levels };
}

// The preview of frame i's picture, written after its Copies (and Zoom) line: a small
// WebP in base64.
export function previewParamName(i) {
  return 'preview' + String(i).padStart(3, '0');
}

// The bytes of a PreviewNNN value: a RIFF WebP in standard base64 (blanks around it
// allowed), at most MAX_PREVIEW characters; null for anything else.
export function parsePreview(text) {
  const t = String(text == null ? '' : text).trim();
  if (!t || t.length > MAX_PREVIEW || t.length % 4 !== 0 || !/^[A-Za-z0-9+/]+={0,2}$/.test(t)) return null;
  let bytes;
  try {
    bytes = Uint8Array.from(atob(t), (c) => c.charCodeAt(0));
  } catch (e) {
    return null;
  }
  const tag = (at) => String.fromCharCode(...bytes.subarray(at, at + 4));
  return bytes.length >= 20 && tag(0) === 'RIFF' && tag(8) === 'WEBP' ? bytes : null;
}

// The copies a CopiesNNN value names for a picture of `size` ({ width, height } as the
// page or the file's name gives it; null when unknown), as { full, list }: `full` the
// picture's own size upright, turned where the copies show it turned (they are stored
// upright, the picture may be stored on its side), and `list` the copies
// ({ name, width, height }) by width, smallest first, at most as wide as the picture.
// Malformed entries, sizes out of bounds and copies whose proportions differ from the
// picture's by more than a pixel of rounding are left out; null when none is left.
export function parseCopies(text, size) {
  if (!text || !size || !(size.width > 0 && size.height > 0)) return null;
  const fits = (c, w, h) => c.width <= w && Math.abs(c.height - (c.width * h) / w) <= 1;
  let found = [];
  for (const part of String(text).split(',').slice(0, MAX_COPIES)) {
    const m = /^\s*(\S.*?)\s+(\d{1,5})\s*x\s*(\d{1,5})\s*$/i.exec(part);
    if (!m) continue;
    const copy = { name: m[1], width: Number(m[2]), height: Number(m[3]) };
    if (copy.width > 0 && copy.height > 0 && copy.width <= MAX_BOX && copy.height <= MAX_BOX) found.push(copy);
  }
  // Upright as the first copy shows it; the others have to agree.
  let full = { width: size.width, height: size.height };
  const first = found[0];
  if (first && !fits(first, full.width, full.height) && fits(first, full.height, full.width)) {
    full = { width: size.height, height: size.width };
  }
  found = found.filter((c) => fits(c, full.width, full.height)).sort((a, b) => a.width - b.width);
  const list = found.filter((c, k) => k === 0 || c.width !== found[k - 1].width);
  return list.length ? { full, list } : null;
}

// A picture's name from its protected file's name: the file name without the folder,
// the "_WWWW_HHHH_C.class" the converter adds (or a copy's "_WWWW_HHHH_C_wwww_hhhh.class")
// and underscores, which stand for spaces.
export function pictureName(file) {
  let name = String(file || '').split(/[\\/]/).pop() || '';
  name = name
    .replace(/_\d{4,}_\d{4,}_[A-Za-z](_\d{4,}_\d{4,})?\.class$/, '')
    .replace(/\.class$/i, '');
  try {
    name = decodeURIComponent(name);
  } catch (e) {
    // a lone % stays as it is
  }
  return name.replace(/_+/g, ' ').replace(/\s+/g, ' ').trim();
}

// Width and height from a protected file name NAME_WWWW_HHHH_C.class, or from a copy's,
// NAME_WWWW_HHHH_C_wwww_hhhh.class: the copy's own (a page names one as its picture where
// the picture was published no larger than that copy).
export function sizeFromName(name) {
  const m = /_(\d{4,})_(\d{4,})_C(?:_(\d{4,})_(\d{4,}))?\.class$/i.exec(name || '');
  if (!m) return null;
  return m[3] ? { width: Number(m[3]), height: Number(m[4]) } : { width: Number(m[1]), height: Number(m[2]) };
}

// Whether a protected file name is a copy's, NAME_WWWW_HHHH_C_wwww_hhhh.class.
export function isCopyName(name) {
  return /_\d{4,}_\d{4,}_C_\d{4,}_\d{4,}\.class$/i.test(name || '');
}

/** @typedef {ReturnType<typeof parseSettings>} Settings */

/**
 * Everything the viewer needs from a page's parameter block (a Map from readParams)
 * and the element's width and height attributes.
 * @param {Map<string, string>} params
 * @param {string|null} widthAttr
 * @param {string|null} heightAttr
 */
export function parseSettings(params, widthAttr, heightAttr) {
  const get = (name, fallback) => (params.has(name) ? params.get(name) : fallback);
  const styleText = get('style', STYLE.IMAGE_LINK).trim().toLowerCase();
  const style = STYLES.find((s) => s.toLowerCase() === styleText) || STYLE.IMAGE_LINK;
  const declared = toInt(get('framecount', ''), -1);
  const frames = [];
  const captions = [];
  const names = [];
  const copies = [];
  const zooms = [];
  const previews = [];
  const limit = declared >= 0 ? Math.min(declared, MAX_FRAMES) : MAX_FRAMES;
  for (let i = 0; i < limit; i++) {
    const name = params.get(frameParamName(i));
    if (name === undefined) {
      if (declared < 0) break; // no count given: frames run up to the first gap
      continue;
    }
    if (name.trim()) {
      frames.push(name.trim());
      captions.push((params.get(captionParamName(i)) || '').trim());
      names.push((params.get(nameParamName(i)) || '').trim());
      copies.push(params.get(copiesParamName(i)) || '');
      zooms.push(parseZoom(params.get(zoomParamName(i))));
      previews.push(parsePreview(params.get(previewParamName(i))));
    }
  }
  let width = toInt(widthAttr, 0);
  let height = toInt(heightAttr, 0);
  if (!(width > 0 && height > 0)) {
    const fromName = sizeFromName(frames[0]);
    width = fromName && fromName.width > 0 ? fromName.width : 0;
    height = fromName && fromName.height > 0 ? fromName.height : 0;
  }
  // A picture's own size is in its file's name; the page's for a first one without.
  const sizes = frames.map((name, k) => sizeFromName(name) || (k === 0 && width > 0 && height > 0 ? { width, height } : null));
  const parsed = copies.map((text, k) => parseCopies(text, sizes[k]));
  // A page of an earlier version gives a photo stored on its side its size as stored;
  // its copies, made upright, tell the size the box takes.
  const first = parsed[0];
  if (first && width > 0 && height > 0 && first.full.width === height && first.full.height === width && width !== height) {
    width = first.full.width;
    height = first.full.height;
  }
  return {
    style,
    link: get('link', '').trim(),
    target: get('targetframe', '_self').trim() || '_self',
    message: get('message', ''),
    delay: Math.max(1, Math.min(toInt(get('framedelay', ''), DEFAULT_DELAY), 24 * 3600 * 1000)),
    loading: get('loading', 'Loading...'),
    label: get('label', ''),
    watermark: get('watermark', '').trim(), // drawn into every picture when not empty
    watermarkInFiles: get('watermarkinfiles', '') === '1', // the copies carry it already
    textColor: toColour(get('textcolor', ''), 'FFFFFF'),
    borderColor: toColour(get('bordercolor', ''), '000000'),
    border: Math.max(0, Math.min(toInt(get('border', ''), 0), MAX_BORDER)),
    width: Math.min(width, MAX_BOX), // 0: not known until the first image arrives
    height: Math.min(height, MAX_BOX),
    frames,
    captions, // each frame's caption, '' for none
    names, // each frame's name where the page gives one, '' for none
    copies: parsed, // each frame's copies (parseCopies), or null
    zooms, // each frame's zoom pyramid (parseZoom), or null
    previews, // each frame's preview (parsePreview), or null
  };
}

// An address the link may open: http(s), mailto, ftp or relative; never script.
export function safeLink(link, base) {
  if (!link) return '';
  try {
    const url = new URL(link, base);
    return ['http:', 'https:', 'mailto:', 'ftp:'].includes(url.protocol) ? url.href : '';
  } catch (e) {
    return '';
  }
}

/** @type {readonly import('./errors.js').Kind[]} */
const SAID_WHOLE = [KIND.LOCKED, KIND.NO_FRAMES, KIND.FILE_PAGE];
export function notice(name, error) {
  // These say all there is to say; the others name the file.
  if (error instanceof ViewerError && SAID_WHOLE.includes(error.kind)) return error.message;
  const what = name || 'The image';
  if (error instanceof ViewerError) return what + ' ' + error.message + '.';
  return what + ' could not be shown.';
}
