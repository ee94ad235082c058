// @ts-check
// A zoom pyramid's tiles for the full-screen view: fetched a few at a time in the order
// asked for, unscrambled and checked against the page's host as the picture is
// (protected.js), decoded by the browser, counted in the page's budget of decoded
// pixels, and let go, farthest from the view first, when the budget is over.
import { budgetBytes, decodedBytes, holdBytes } from './budget.js';
import { KIND, ViewerError } from './errors.js';
import { decodeProtected } from './protected.js';

// Tiles fetched at once.
const IN_FLIGHT = 6;

/** @typedef {import('./zoom.js').Tile} Tile */
/** @typedef {{folder: string, width: number, height: number, tile: number, overlap: number, levels: number}} Pyramid */

/** @param {Tile} t */
export function tileKey(t) {
  return t.level + '/' + t.column + '_' + t.row;
}

/**
 * One tile's file: fetched (given up when `signal` aborts), unscrambled for the page's
 * host, decoded; its bytes wiped once the browser has them.
 * @param {string} url
 * @param {AbortSignal} signal
 * @returns {Promise<ImageBitmap>}
 */
async function loadTile(url, signal) {
  const response = await fetch(url, { credentials: 'same-origin', signal });
  if (!response.ok) throw new ViewerError(KIND.HTTP_CLIENT, 'could not be loaded (HTTP ' + response.status + ')');
  const bytes = new Uint8Array(await response.arrayBuffer());
  let blob;
  try {
    const image = decodeProtected(bytes, location.hostname);
    blob = new Blob([image.bytes], { type: image.mime });
  } finally {
    bytes.fill(0);
  }
  return createImageBitmap(blob);
}

/**
 * The tiles of `pyramid` (its folder relative to `base`). `changed()` is called when a
 * tile comes in (to draw it), `distance(tile)` says how far a tile is from the view (the
 * farthest go first when the budget is over).
 * @param {Pyramid} pyramid
 * @param {string} base
 * @param {() => void} changed
 * @param {(t: Tile) => number} distance
 */
export function makeTileSet(pyramid, base, changed, distance) {
  /** @type {Map<string, {t: Tile, bitmap: ImageBitmap, bytes: number}>} */
  const loaded = new Map();
  /** @type {Map<string, AbortController>} */
  const flying = new Map();
  /** @type {Set<string>} */
  const failed = new Set();
  // Tiles the budget had no room for: asked for again when the view changes.
  /** @type {Set<string>} */
  const roomless = new Set();
  /** @type {Tile[]} */
  let wanted = [];
  let wantedKeys = new Set();
  let held = 0;
  let closed = false;
  const set = {
    locked: false,
    /** The bytes its tiles hold. */
    held: () => held,
    /** @param {string} key */
    get: (key) => loaded.get(key) || null,
    /** Every tile in, as { t, bitmap }. */
    all: () => loaded.values(),
    /**
     * The tiles to have, in order: those in, or on their way, not among them are let go
     * or given up (their fetch aborted); the others are fetched in that order.
     * @param {Tile[]} tiles
     */
    want(tiles) {
      if (closed || set.locked) return;
      wanted = tiles;
      wantedKeys = new Set(tiles.map(tileKey));
      roomless.clear();
      for (const [key, control] of flying) {
        if (!wantedKeys.has(key)) {
          control.abort();
          flying.delete(key);
        }
      }
      pump();
    },
    close() {
      closed = true;
      for (const control of flying.values()) control.abort();
      flying.clear();
      for (const key of [...loaded.keys()]) drop(key);
    },
  };

  /** @param {string} key */
  function drop(key) {
    const got = loaded.get(key);
    if (!got) return;
    got.bitmap.close();
    loaded.delete(key);
    held -= got.bytes;
    holdBytes(-got.bytes);
  }

  // Room for `bytes` more within the budget: tiles not wanted go, the farthest first.
  // False when the wanted ones alone leave none.
  /** @param {number} bytes */
  function makeRoom(bytes) {
    const budget = budgetBytes();
    if (decodedBytes() + bytes <= budget) return true;
    const others = [...loaded.entries()].filter(([key]) => !wantedKeys.has(key));
    others.sort((a, b) => distance(b[1].t) - distance(a[1].t));
    for (const [key] of others) {
      drop(key);
      if (decodedBytes() + bytes <= budget) return true;
    }
    return false;
  }

  function pump() {
    for (const t of wanted) {
      if (flying.size >= IN_FLIGHT) return;
      const key = tileKey(t);
      if (loaded.has(key) || flying.has(key) || failed.has(key) || roomless.has(key)) continue;
      const control = new AbortController();
      flying.set(key, control);
      const url = new URL(pyramid.folder + '/' + key + '.class', base).href;
      loadTile(url, control.signal).then(
        (bitmap) => {
          if (flying.get(key) !== control || closed) {
            bitmap.close();
            return;
          }
          flying.delete(key);
          const bytes = bitmap.width * bitmap.height * 4;
          if (!makeRoom(bytes)) {
            bitmap.close();
            roomless.add(key);
          } else {
            loaded.set(key, { t, bitmap, bytes });
            held += bytes;
            holdBytes(bytes);
          }
          changed();
          pump();
        },
        (error) => {
          if (flying.get(key) !== control) return; // given up
          flying.delete(key);
          if (error instanceof ViewerError && error.kind === KIND.LOCKED) {
            // Locked to another site, as the picture would be: no tile of it is shown.
            set.locked = true;
            for (const c of flying.values()) c.abort();
            flying.clear();
            changed();
            return;
          }
          failed.add(key); // the picture under it shows there
          pump();
        }
      );
    }
  }
  return set;
}
