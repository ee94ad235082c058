// Decoded frames: one budget for the whole page. Every box's frame entries are counted
// together, oldest use first; what no box needs now goes when the page is over it.
import { render } from './draw.js';
import { MB } from './state.js';

// Decoded pixels kept for drawing, for all the boxes of the page together: at most
// 64 MB, less on devices that say they have little memory (0.25 GB: 8 MB). The frames
// a box near the screen shows or shows next are always kept; a box farther away lets
// them go too, and fetches them again when it comes near (a gallery of hundreds of
// boxes would otherwise hold every picture it has scrolled past).
function pageBudget() {
  const gb = typeof navigator !== 'undefined' ? Number(navigator.deviceMemory) || 0 : 0;
  return gb > 0 ? Math.max(8 * MB, Math.min(64 * MB, gb * 32 * MB)) : 64 * MB;
}
const cache = { bytes: 0, budget: 0, entries: new Map() }; // entry -> viewer, oldest use first

// The bytes of decoded pixels the page holds now.
export function decodedBytes() {
  return cache.bytes;
}

// Decoded pixels only: an entry's image file, kept for decoding again, goes with its
// bitmap and is about the size of what the browser's own cache holds.
function entryBytes(entry) {
  let n = 0;
  if (entry.bitmap) n += entry.bitmap.width * entry.bitmap.height * 4;
  if (entry.sharp) n += entry.sharp.width * entry.sharp.height * 4;
  return n;
}

// Marks `entry` as the latest used and counts its pixels again.
export function touch(v, entry) {
  cache.bytes -= entry.counted || 0;
  entry.counted = entryBytes(entry);
  cache.bytes += entry.counted;
  cache.entries.delete(entry);
  cache.entries.set(entry, v);
}

// Lets go of `entry`'s pixels, as when a larger copy of its frame takes its place.
export function release(entry) {
  closeEntry(entry);
}

function closeEntry(entry) {
  if (entry.bitmap) entry.bitmap.close();
  if (entry.sharp) entry.sharp.close();
  if (entry.animation) entry.animation.close();
  entry.bitmap = entry.sharp = entry.animation = entry.source = null;
  entry.sharpKey = '';
  cache.bytes -= entry.counted || 0;
  entry.counted = 0;
  cache.entries.delete(entry);
}

// The frames box `v` cannot do without: the one it shows and the one it shows next.
function needed(v, index) {
  const n = v.frames.length;
  if (v.s.style === 'SlideShow') return index === v.current || index === (v.current + 1) % n;
  if (v.s.style === 'ImageImage') return index <= 1;
  return index === 0;
}

// Drops the least recently used frames, other than those needed, while the page is
// over its budget. Runs whenever a picture is added.
export function trimCache() {
  if (!cache.budget) cache.budget = pageBudget();
  for (const [entry, v] of cache.entries) {
    if (cache.bytes <= cache.budget) break;
    const frame = v.frames[entry.index];
    if ((v.near && (needed(v, entry.index) || entry === v.shownEntry)) || !frame || frame.entry !== entry) continue;
    closeEntry(entry);
    frame.entry = null;
    // The canvas holds the picture's pixels too: it says "loading" until the box comes
    // near again.
    if (entry === v.shownEntry) render(v);
  }
}

