// @ts-check
// The viewer's own decoders: TIFF files, and animated GIFs where the browser has no
// ImageDecoder. Pages whose pictures all have WebP copies seldom need them, so a run
// that makes copies ships them apart, as vgi-decoders.js (see decoders_apart.js).
export { decodeTiff } from './tiff.js';
export { closeGif, createCompositor, decodeGif } from './gif.js';
