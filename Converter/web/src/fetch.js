// @ts-check
// Fetching a frame: the request, reading its stream as it arrives (unscrambling it on
// the way and, for a JPEG shown smaller or a WebP copy, decoding it while it comes), and
// handing the complete file to decode.js. Also what another try may mend, and when.
import { KIND, ViewerError } from './errors.js';
import { jpegOrientation, orientationSoFar } from './exif.js';
import { startJpegStream, startWebpStream } from './jpeg_stream.js';
import { BodyDecoder, concatBytes, detectImageType, firstBytes } from './protected.js';
import { decodeFile, decodeTiffFrame, loadDecodersFor, openAnimation } from './decode.js';
import { nextTasks } from './state.js';

// Addresses the site's Content-Security-Policy refused to fetch.
const refused = new Set();

// Notes an address (or an origin) the browser reported as refused by the policy.
export function noteRefused(uri) {
  refused.add(uri);
}

// Lets queued tasks run first: the browser reports a policy violation in one of them.
async function wasRefused(url) {
  await nextTasks(3);
  try {
    return refused.has(url) || refused.has(new URL(url).origin);
  } catch (e) {
    return false;
  }
}

// How much of a JPEG's start is read for its orientation before the rest is decoded.
const HEAD_MAX = 1024 * 1024;

// The first bytes of `chunks`, at most `max` of them, as one array.
function headOf(chunks, max) {
  const taken = [];
  let n = 0;
  for (const chunk of chunks) {
    if (n >= max) break;
    taken.push(chunk);
    n += chunk.length;
  }
  return concatBytes(taken).subarray(0, max);
}

// The picture's size upright: `stored` (the size as stored: { width, height, upright },
// upright when it is known to be the size as shown already) turned for EXIF orientations
// 5 to 8, which put the picture on its side; null when the size is not known.
function turned(stored, orientation) {
  if (!stored || !(stored.width > 0 && stored.height > 0)) return null;
  const side = !stored.upright && orientation >= 5;
  return side ? { width: stored.height, height: stored.width } : { width: stored.width, height: stored.height };
}

// Fetches and decodes one frame to { bitmap, animation, source, natural }: an
// ImageBitmap, for an animated GIF its animation, the image file the browser decodes,
// kept for decoding again at another size (none for a TIFF, which the viewer decodes
// itself), and the picture's own size upright. A JPEG's orientation is read from its
// bytes before it is decoded; `stored` is the picture's size as stored (see turned),
// `plan(natural)` the size to decode a picture of upright size `natural` at
// ({ width, height }, a height of 0 keeping its proportions), or null for its own. The
// bytes are unscrambled as they arrive and wiped as soon as the browser has its copy;
// `whole` asks for the file whole instead (see requestWhole).
export async function fetchFrame(url, stored, plan, whole) {
  const response = await request(url, whole ? requestWhole : fetchStream);
  const decoder = new BodyDecoder(location.hostname, announcedLength(response));
  const early = streamFeeder(decoder, stored, plan, whole || fetchedAhead(response.url || url));
  try {
    await readBody(response, decoder, early);
    const image = decoder.finish();
    if (decoder.redone) early.restart(); // it was given bytes unscrambled for the wrong length
    if (image.type === 'tiff') {
      const bytes = concatBytes(image.chunks);
      decoder.wipe();
      const got = await decodeTiffFrame(bytes);
      return { ...got, natural: { width: got.bitmap.width, height: got.bitmap.height } };
    }
    let orientation = 1;
    if (image.type === 'jpeg') {
      orientation = orientationSoFar(headOf(image.chunks, HEAD_MAX)) || jpegOrientation(concatBytes(image.chunks));
    }
    const natural = turned(stored, orientation);
    const want = natural ? plan(natural) : null;
    early.feed(true);
    const blob = new Blob(image.chunks, { type: image.mime });
    const animation = image.type === 'gif' ? openAnimation(concatBytes(image.chunks)) : null;
    decoder.wipe();
    const got = await decodeFile(blob, animation, early.take(), want);
    return { ...got, natural: natural || { width: got.bitmap.width, height: got.bitmap.height } };
  } finally {
    early.cancel();
    decoder.wipe();
  }
}

// The response for `url` by `how` (fetchStream or requestWhole), or the error that says
// why there is none.
async function request(url, how) {
  let response;
  try {
    if (!url) throw new TypeError('no address');
    response = await how(url);
  } catch (e) {
    if (url && (await wasRefused(url))) {
      throw new ViewerError(KIND.CSP, "could not be loaded: the site's Content-Security-Policy (connect-src) refuses it");
    }
    throw new ViewerError(KIND.NETWORK, 'could not be loaded');
  }
  if (!response.ok) {
    const kind = response.status >= 400 && response.status < 500 ? KIND.HTTP_CLIENT : KIND.HTTP_SERVER;
    throw new ViewerError(kind, 'could not be loaded (HTTP ' + response.status + ')');
  }
  return response;
}

// The file at `url` by fetch(), its body read as it arrives.
function fetchStream(url) {
  return fetch(url, { credentials: 'same-origin' });
}

// The file at `url` by XMLHttpRequest, whole, as far as its reader needs a response:
// { ok, status, url, headers.get(name), body (none), arrayBuffer() }. For a file the page
// preloads, which has mostly arrived by the time the viewer asks for it: in Chromium on
// a phone the call to fetch() alone takes 20-40 ms of the page's thread, before the
// script's first task can end and hand the file over; this way takes 2 ms.
function requestWhole(url) {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open('GET', url);
    request.responseType = 'arraybuffer';
    request.onload = () => resolve({
      ok: request.status >= 200 && request.status < 300,
      status: request.status,
      url: request.responseURL,
      headers: { get: (name) => request.getResponseHeader(name) },
      body: null,
      arrayBuffer: () => Promise.resolve(request.response),
    });
    request.onerror = () => reject(new TypeError('network error'));
    request.onabort = request.onerror;
    request.send();
  });
}

// Whether the page preloads `url` for this screen: a <link rel="preload"> of the
// address whose media match.
export function preloadedByPage(url) {
  for (const link of /** @type {NodeListOf<HTMLLinkElement>} */ (document.querySelectorAll('link[rel~="preload"]'))) {
    if (link.href === url && (!link.media || window.matchMedia(link.media).matches)) return true;
  }
  return false;
}

// The length the server announces for the file as it is; 0 where it is unknown (no
// header, or the length of a compressed body).
function announcedLength(response) {
  const encoded = (response.headers.get('Content-Encoding') || 'identity') !== 'identity';
  return encoded ? 0 : Number(response.headers.get('Content-Length')) || 0;
}

// Reads the body into `decoder` as it arrives, handing each piece on to `early`.
async function readBody(response, decoder, early) {
  const reader = response.body && response.body.getReader ? response.body.getReader() : null;
  if (!reader) {
    decoder.push(new Uint8Array(await response.arrayBuffer()));
    return;
  }
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      decoder.push(value);
      early.feed(false);
    }
  } catch (e) {
    reader.cancel().catch(() => {});
    if (e instanceof ViewerError) throw e;
    throw new ViewerError(KIND.NETWORK, 'could not be loaded completely');
  }
}

// Whether the page's preload of `url` has already brought all of it: the browser then
// hands the whole body over at once, and there is no arrival for a decoder to overlap.
function fetchedAhead(url) {
  if (typeof performance === 'undefined' || typeof performance.getEntriesByName !== 'function') return false;
  try {
    const href = new URL(url, document.baseURI).href;
    const entries = /** @type {PerformanceResourceTiming[]} */ (performance.getEntriesByName(href));
    return entries.some((e) => e.initiatorType === 'link' && e.responseEnd > 0);
  } catch (e) {
    return false;
  }
}

// A JPEG to be shown smaller goes to a decoder that scales as it decodes, where the
// browser has one: while it arrives where its bytes are unscrambled as they come,
// else once it is complete. Only a JPEG stored upright goes this way (the decoder
// gives frames as stored), so it starts once the file's start has told the
// orientation. A WebP known to be stored upright (a smaller copy) goes to a decoder
// as it arrives the same way, unless it has arrived already (`ahead`): the browser
// decodes a whole WebP file quicker than it hands over a streaming decoder's frame.
// feed(complete) gives it what has arrived, restart() drops it (it starts again on the
// next feed), take() hands it over for finishing (null when there is none) and
// cancel() stops one not taken.
function streamFeeder(decoder, stored, plan, ahead) {
  /** @type {import('./jpeg_stream.js').StreamDecoder|false|null} */
  let stream = null; // null: not decided yet, false: not this way
  let fed = 0; // chunks given to it
  const decide = (complete) => {
    const type = detectImageType(firstBytes(decoder.chunks, 12));
    loadDecodersFor(type);
    if (!stored) return false;
    if (type === 'webp') {
      if (ahead) return false;
      return (stored.upright && startWebpStream(plan(turned(stored, 1)))) || false;
    }
    if (type !== 'jpeg') return false;
    const orientation = orientationSoFar(headOf(decoder.chunks, HEAD_MAX));
    if (orientation === 0) return complete || decoder.length >= HEAD_MAX ? false : null;
    const natural = orientation === 1 ? turned(stored, 1) : null;
    const want = natural && plan(natural);
    return (want && startJpegStream(natural.width, natural.height, want)) || false;
  };
  return {
    feed(complete) {
      if (stream === null && (decoder.length >= 12 || (complete && decoder.length >= 3)) && (complete || decoder.unscramblesAsPushed())) {
        stream = decide(complete);
      }
      for (; stream && fed < decoder.chunks.length; fed++) stream.push(decoder.chunks[fed]);
    },
    restart() {
      if (!stream) return;
      stream.cancel();
      stream = null;
      fed = 0;
    },
    take() {
      const taken = stream || null;
      stream = null;
      return taken;
    },
    cancel() {
      if (stream) stream.cancel();
    },
  };
}

// Errors another try may mend: the network, the server. A back-off of 1 s, doubling
// with each failure, at most a minute.
/** @type {readonly import('./errors.js').Kind[]} */
const RETRYABLE = [KIND.NETWORK, KIND.HTTP_CLIENT, KIND.HTTP_SERVER];
/** @param {unknown} error */
export function retryable(error) {
  return error instanceof ViewerError && RETRYABLE.includes(error.kind);
}
export function backoff(failures) {
  return Math.min(60000, 1000 * 2 ** Math.max(0, failures - 1));
}
