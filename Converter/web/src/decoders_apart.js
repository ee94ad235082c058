// @ts-check
// The viewer's own decoders, loaded when first needed from vgi-decoders.js beside this
// script: the build for pages with copies puts this module in the place of
// decoders_here.js. Loaded once; a failed load is tried again on the next call.
import { KIND, ViewerError } from './errors.js';

const DECODERS_FILE = 'vgi-decoders.js';

// Where the script runs from, known only while it first runs.
const script = typeof document !== 'undefined' && document.currentScript
  ? /** @type {HTMLScriptElement} */ (document.currentScript).src
  : '';
/** @type {Promise<typeof import('./decoders.js')>|null} */
let loading = null;

export function loadDecoders() {
  if (!loading) {
    const url = new URL(DECODERS_FILE, script || document.baseURI).href;
    loading = import(url).catch(() => {
      loading = null;
      throw new ViewerError(KIND.DECODE, 'cannot be decoded: ' + DECODERS_FILE + ' could not be loaded');
    });
  }
  return loading;
}
