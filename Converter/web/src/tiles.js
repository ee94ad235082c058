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
 * One tile's file, fetched (given up when `signal` aborts).
 * @param {string} url
 * @param {AbortSignal} signal
 * @returns {Promise<Uint8Array<ArrayBuffer>>}
 */
async function fetchTile(url, signal) {
  const response = await fetch(url, { credentials: 'same-origin', signal });
  if (!response.ok) throw new ViewerError(KIND.HTTP_CLIENT, 'could not be loaded (HTTP ' + response.status + ')');
  return new Uint8Array(await response.arrayBuffer());
}

/**
 * A tile's bytes unscrambled for the page's host (throws where they are locked to
 * another), for the browser to decode; the bytes wiped once it has them.
 * @param {Uint8Array<ArrayBuffer>} bytes
 * @returns {Blob}
 */
function unscrambleTile(bytes) {
  try {
    const image = decodeProtected(bytes, location.hostname);
    return new Blob([image.bytes], { type: image.mime });
  } finally {
    bytes.fill(0);
  }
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
  // Tiles whose bytes are in, being unscrambled and decoded.
  /** @type {Set<string>} */
  const decoding = new Set();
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

  // A tile whose bytes are in and unscrambled frees its place among the fetches: the
  // next fetch starts while the browser decodes it.
  function pump() {
    for (const t of wanted) {
      if (flying.size >= IN_FLIGHT) return;
      const key = tileKey(t);
      if (loaded.has(key) || flying.has(key) || decoding.has(key) || failed.has(key) || roomless.has(key)) continue;
      const control = new AbortController();
      flying.set(key, control);
      const url = new URL(pyramid.folder + '/' + key + '.class', base).href;
      fetchTile(url, control.signal)
        .then((bytes) => {
          if (flying.get(key) !== control || closed) {
            bytes.fill(0);
            return null;
          }
          const blob = unscrambleTile(bytes); // a lock stops the pyramid before another fetch
          flying.delete(key);
          decoding.add(key);
          pump();
          return createImageBitmap(blob).finally(() => decoding.delete(key));
        })
        .then(
          (bitmap) => {
            if (!bitmap) return;
            if (closed) {
              bitmap.close();
              return;
            }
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
            if (flying.get(key) === control) flying.delete(key);
            else if (control.signal.aborted || closed) return; // given up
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
