// @ts-check
// Decoding a fetched file: by the browser (at the size it is drawn at, upright), the
// frames of an animated GIF (the browser's ImageDecoder or the viewer's own decoder),
// and TIFF files, which the viewer decodes itself.
import { loadDecoders } from './decoders_here.js';
import { KIND, ViewerError } from './errors.js';
import { MB } from './state.js';

// The frame of the image file `blob` as fetchFrame gives it: the picture the JPEG
// decoder `streaming` made while the file arrived where it made one, else the browser's
// decoding of the file at the size `want`; with the animation `animation` (a promise)
// opened for a GIF.
export async function decodeFile(blob, animation, streaming, want) {
  const streamed = streaming ? await streaming.finish() : null;
  if (streamed) return { bitmap: streamed, animation: null, source: blob };
  let bitmap;
  try {
    bitmap = await createImageBitmap(blob, decodeOptions(want));
  } catch (e) {
    const opened = await animation;
    if (opened) opened.close();
    throw new ViewerError(KIND.DECODE, 'is damaged or cut short and cannot be shown');
  }
  return { bitmap, animation: await animation, source: blob };
}

// The frame of a TIFF file's `bytes`, which are wiped, as are the decoded pixels once
// the browser has its copy.
export async function decodeTiffFrame(bytes) {
  let tiff;
  try {
    tiff = await (await loadDecoders()).decodeTiff(bytes);
  } finally {
    bytes.fill(0);
  }
  try {
    return { bitmap: await createImageBitmap(new ImageData(tiff.data, tiff.width, tiff.height)), animation: null, source: null };
  } catch (e) {
    throw new ViewerError(KIND.DECODE, 'could not be decoded');
  } finally {
    tiff.data.fill(0);
  }
}

// Starts loading the viewer's own decoders when a file of `type` will need them (a TIFF,
// or a GIF where the browser has no ImageDecoder), so that they arrive while the rest of
// the file does; a failure is reported by the load that needs them.
export function loadDecodersFor(type) {
  if (type === 'tiff' || (type === 'gif' && typeof ImageDecoder !== 'function')) loadDecoders().catch(() => {});
}

// The same before a picture without copies is fetched, where the browser has no
// ImageDecoder: such a picture may be a GIF, small as a rule, which would otherwise wait
// for the decoders after it has come, only to be found still or animated.
export function loadDecodersAhead() {
  loadDecodersFor('gif');
}

// How the browser resizes a picture `from` pixels wide to `to`. Smaller: bilinear from the
// nearest halvings ("medium"), as engines paint a scaled <img>; Chromium and Firefox give
// the same pixels for "high", and WebKit's "high" (bicubic) is no closer to a Lanczos
// resize (further at half size) and, done when the picture is first painted, delays that
// paint by about 20 ms. Larger: bicubic ("high"), smoother than bilinear.
/**
 * @param {number} to
 * @param {number} from
 * @returns {ResizeQuality}
 */
export function resizeQuality(to, from) {
  return to < from ? 'medium' : 'high';
}

// Whether a picture `from` pixels wide is drawn as it is in a place `to` pixels wide,
// for the browser to scale as it paints: when it is at most a third larger. The
// browser's bilinear scaling gives the same as a resize at such a scale ("medium" is
// bilinear too there), without the resize's time: Chromium resizes in
// createImageBitmap on the page's thread, some 30 ms for a 1280-pixel copy on a phone.
export function drawnAsIs(to, from) {
  return to <= from && 4 * to >= 3 * from;
}

// Options for createImageBitmap that decode an image file upright at the size `want`
// (see fetchFrame): the picture is kept at the size it is drawn at, not whole. `from` is
// the file's width, where `want` may be larger; fetchFrame's `want` never is.
/**
 * @param {{width: number, height: number}|null} want
 * @param {number} [from]
 * @returns {ImageBitmapOptions}
 */
export function decodeOptions(want, from = Infinity) {
  /** @type {ImageBitmapOptions} */
  const options = { imageOrientation: 'from-image' };
  if (want) {
    options.resizeWidth = want.width;
    if (want.height) options.resizeHeight = want.height;
    options.resizeQuality = resizeQuality(want.width, from);
  }
  return options;
}

// Animated GIFs. Returns a promise of { count, repeat, frame(index), close() }, or of
// null for a still image; frame(index) gives { image, ms }: an image source for
// createImageBitmap (closed with image.close() where it has one) and the frame's delay.
// The browser's ImageDecoder where there is one, else the viewer's own GIF decoder.
// Both keep their own copy of `bytes`, which are wiped here.
export function openAnimation(bytes) {
  if (typeof ImageDecoder !== 'function') {
    return loadDecoders()
      .then((decoders) => openOwnGif(decoders, bytes))
      .catch(() => null) // the still picture shows
      .finally(() => bytes.fill(0));
  }
  // Some decoders (Firefox's) give an empty frame when asked for one a second time, as a
  // loop does: the animation then starts again on a new decoder, from a copy of the
  // file that only this closure holds and that is wiped when the animation closes.
  let kept = bytes.slice();
  let decoder;
  try {
    decoder = new ImageDecoder({ data: bytes, type: 'image/gif' });
  } catch (e) {
    kept.fill(0);
    return Promise.resolve(null);
  } finally {
    bytes.fill(0);
  }
  const close = () => {
    decoder.close();
    if (kept) kept.fill(0);
    kept = null;
  };
  const decode = (index) => decoder.decode({ frameIndex: index }).then(({ image }) => ({
    image, ms: (image.duration || 0) / 1000,
  }));
  return decoder.tracks.ready
    .then(() => decoder.completed)
    .then(() => {
      const track = decoder.tracks.selectedTrack;
      if (!track || !track.animated || track.frameCount < 2) throw new Error('still');
      return {
        count: track.frameCount,
        repeat: track.repetitionCount,
        frame: (index) => decode(index).then((got) => {
          if (got.image.displayWidth > 0 || !kept) return got;
          got.image.close();
          decoder.close();
          decoder = new ImageDecoder({ data: kept, type: 'image/gif' });
          return decode(index);
        }),
        close,
      };
    })
    .catch(() => {
      close();
      return null;
    });
}

function openOwnGif({ closeGif, createCompositor, decodeGif }, bytes) {
  const gif = decodeGif(bytes, { maxPixels: 16 * MB, maxFrames: 5000 });
  if (gif.frames.length < 2) {
    closeGif(gif);
    return null;
  }
  let compositor = createCompositor(gif);
  return {
    count: gif.frames.length,
    repeat: gif.repeat,
    frame: (index) => {
      if (!compositor) return Promise.reject(new Error('closed'));
      const rgba = compositor.render(index);
      return Promise.resolve({ image: new ImageData(rgba, gif.width, gif.height), ms: gif.frames[index].delayMs });
    },
    close: () => {
      if (compositor) compositor.close();
      compositor = null;
      closeGif(gif);
    },
  };
}

