// Fetching a frame: the request, reading its stream as it arrives (unscrambling it on
// the way and, for a JPEG shown smaller, decoding it while it comes), and handing the
// complete file to decode.js. Also what another try may mend, and when.
import { ViewerError } from './errors.js';
import { startJpegStream } from './jpeg_stream.js';
import { BodyDecoder, concatBytes, detectImageType, firstBytes } from './protected.js';
import { decodeFile, decodeTiffFrame, openAnimation } from './decode.js';

// Addresses the site's Content-Security-Policy refused to fetch.
const refused = new Set();

// Notes an address (or an origin) the browser reported as refused by the policy.
export function noteRefused(uri) {
  refused.add(uri);
}

// Lets queued tasks run (the browser reports a policy violation in one of them),
// without timers, which a page's scripts may have slowed or stopped.
function nextTasks(n) {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    let left = n;
    channel.port1.onmessage = () => {
      if (--left > 0) channel.port2.postMessage(0);
      else {
        channel.port1.close();
        resolve();
      }
    };
    channel.port2.postMessage(0);
  });
}

async function wasRefused(url) {
  await nextTasks(3);
  try {
    return refused.has(url) || refused.has(new URL(url).origin);
  } catch (e) {
    return false;
  }
}

// Fetches and decodes one frame to { bitmap, animation, source }: an ImageBitmap, for
// an animated GIF its animation, and the image file the browser decodes, kept for
// decoding again at another size (none for a TIFF, which the viewer decodes itself).
// The bitmap has the size `want` ({ width, height }, a height of 0 keeping the
// picture's proportions) or, with no `want`, the picture's own. The bytes are
// unscrambled as they arrive and wiped as soon as the browser has its copy.
export async function fetchFrame(url, want, natural) {
  const response = await request(url);
  const decoder = new BodyDecoder(location.hostname, announcedLength(response));
  const jpeg = jpegFeeder(decoder, want, natural);
  try {
    await readBody(response, decoder, jpeg);
    const image = decoder.finish();
    if (decoder.redone) jpeg.restart(); // it was given bytes unscrambled for the wrong length
    if (image.type === 'tiff') {
      const bytes = concatBytes(image.chunks);
      decoder.wipe();
      return await decodeTiffFrame(bytes);
    }
    jpeg.feed(true);
    const blob = new Blob(image.chunks, { type: image.mime });
    const animation = image.type === 'gif' ? openAnimation(concatBytes(image.chunks)) : null;
    decoder.wipe();
    return await decodeFile(blob, animation, jpeg.take(), want);
  } finally {
    jpeg.cancel();
    decoder.wipe();
  }
}

// The response for `url`, or the error that says why there is none.
async function request(url) {
  let response;
  try {
    if (!url) throw new TypeError('no address');
    response = await fetch(url, { credentials: 'same-origin' });
  } catch (e) {
    if (url && (await wasRefused(url))) {
      throw new ViewerError('csp', "could not be loaded: the site's Content-Security-Policy (connect-src) refuses it");
    }
    throw new ViewerError('network', 'could not be loaded');
  }
  if (!response.ok) throw new ViewerError('http', 'could not be loaded (HTTP ' + response.status + ')');
  return response;
}

// The length the server announces for the file as it is; 0 where it is unknown (no
// header, or the length of a compressed body).
function announcedLength(response) {
  const encoded = (response.headers.get('Content-Encoding') || 'identity') !== 'identity';
  return encoded ? 0 : Number(response.headers.get('Content-Length')) || 0;
}

// Reads the body into `decoder` as it arrives, handing each piece on to `jpeg`.
async function readBody(response, decoder, jpeg) {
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
      jpeg.feed(false);
    }
  } catch (e) {
    reader.cancel().catch(() => {});
    if (e instanceof ViewerError) throw e;
    throw new ViewerError('network', 'could not be loaded completely');
  }
}

// A JPEG to be shown smaller goes to a decoder that scales as it decodes, where the
// browser has one: while it arrives where its bytes are unscrambled as they come,
// else once it is complete. feed(complete) gives it what has arrived, restart() drops
// it (it starts again on the next feed), take() hands it over for finishing (null
// when there is none) and cancel() stops one not taken.
function jpegFeeder(decoder, want, natural) {
  let stream = null; // null: not decided yet, false: not this way
  let fed = 0; // chunks given to it
  return {
    feed(complete) {
      if (stream === null && decoder.length >= 3 && (complete || decoder.unscramblesAsPushed())) {
        stream = (want && natural && detectImageType(firstBytes(decoder.chunks, 3)) === 'jpeg' &&
          startJpegStream(natural.width, natural.height, want)) || false;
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
export function retryable(error) {
  return error && (error.code === 'network' || error.code === 'http');
}
export function backoff(failures) {
  return Math.min(60000, 1000 * 2 ** Math.max(0, failures - 1));
}
