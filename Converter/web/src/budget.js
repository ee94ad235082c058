// @ts-check
// Decoded frames: one budget for the whole page. Every box's frame entries are counted
// together, oldest use first; what no box needs now goes when the page is over it.
import { MB } from './state.js';
import { styleFrames } from './view.js';

/** @typedef {import('./state.js').ViewerState} ViewerState */
/** @typedef {import('./state.js').FrameEntry} FrameEntry */

// Decoded pixels kept for drawing, for all the boxes of the page together: at most
// 64 MB, less on devices that say they have little memory (0.25 GB: 8 MB). The frames
// a box near the screen shows or shows next are always kept; a box farther away lets
// them go too, and fetches them again when it comes near (a gallery of hundreds of
// boxes would otherwise hold every picture it has scrolled past).
function pageBudget() {
  // deviceMemory: Chromium's, in GB; other browsers do not tell.
  const gb = typeof navigator !== 'undefined' ? Number(/** @type {{deviceMemory?: number}} */ (navigator).deviceMemory) || 0 : 0;
  return gb > 0 ? Math.max(8 * MB, Math.min(64 * MB, gb * 32 * MB)) : 64 * MB;
}
/** @type {{bytes: number, budget: number, entries: Map<FrameEntry, ViewerState>}} */
const cache = { bytes: 0, budget: 0, entries: new Map() }; // entry -> viewer, oldest use first

// The bytes of decoded pixels the page holds now.
export function decodedBytes() {
  return cache.bytes;
}

// The page's budget of decoded pixels, in bytes.
export function budgetBytes() {
  if (!cache.budget) cache.budget = pageBudget();
  return cache.budget;
}

// Counts `delta` bytes of decoded pixels held outside the frame entries (the tiles of a
// full-screen view) with them: negative when they go.
/** @param {number} delta */
export function holdBytes(delta) {
  cache.bytes += delta;
}

// Decoded pixels only: an entry's image file, kept for decoding again, goes with its
// bitmap and is about the size of what the browser's own cache holds.
/** @param {FrameEntry} entry */
function entryBytes(entry) {
  let n = 0;
  if (entry.bitmap) n += entry.bitmap.width * entry.bitmap.height * 4;
  if (entry.sharp) n += entry.sharp.width * entry.sharp.height * 4;
  return n;
}

/**
 * Marks `entry` of box `v` as the latest used and counts its pixels again.
 * @param {ViewerState} v
 * @param {FrameEntry} entry
 */
export function touch(v, entry) {
  cache.bytes -= entry.counted || 0;
  entry.counted = entryBytes(entry);
  cache.bytes += entry.counted;
  cache.entries.delete(entry);
  cache.entries.set(entry, v);
}

/**
 * Lets go of `entry`'s pixels, as when a larger copy of its frame takes its place.
 * @param {FrameEntry} entry
 */
export function release(entry) {
  if (entry.bitmap) entry.bitmap.close();
  if (entry.sharp) entry.sharp.close();
  if (entry.animation) entry.animation.close();
  entry.bitmap = entry.sharp = entry.animation = entry.source = null;
  entry.sharpKey = '';
  cache.bytes -= entry.counted || 0;
  entry.counted = 0;
  cache.entries.delete(entry);
}

/**
 * Whether box `v` cannot do without frame `index`: one it shows, or shows next.
 * @param {ViewerState} v
 * @param {number} index
 */
function needed(v, index) {
  const { inView, next } = styleFrames(v);
  return inView.includes(index) || index === next;
}

/**
 * Drops the least recently used frames, other than those needed, while the page is
 * over its budget. Runs whenever a picture is added. Returns the boxes whose shown
 * picture went: the canvas holds its pixels too, so the caller draws them again (they
 * say "loading" until they come near again).
 * @returns {ViewerState[]}
 */
export function trimCache() {
  budgetBytes();
  /** @type {Set<ViewerState>} */
  const dropped = new Set();
  for (const [entry, v] of cache.entries) {
    if (cache.bytes <= cache.budget) break;
    const frame = v.frames[entry.index];
    if ((v.near && (needed(v, entry.index) || entry === v.shownEntry)) || !frame || frame.entry !== entry) continue;
    release(entry);
    frame.entry = null;
    if (entry === v.shownEntry) dropped.add(v);
  }
  return [...dropped];
}

