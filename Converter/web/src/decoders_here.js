// @ts-check
// The viewer's own decoders, in the same script as the rest of the viewer (vgi.js as
// every run without copies writes it). The build for pages with copies puts
// decoders_apart.js in this module's place.
import { closeGif, createCompositor, decodeGif, decodeTiff } from './decoders.js';

const decoders = Promise.resolve({ closeGif, createCompositor, decodeGif, decodeTiff });

export function loadDecoders() {
  return decoders;
}
