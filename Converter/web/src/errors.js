// @ts-check
// The error the viewer turns into a notice in the image box, and its kinds: what the
// viewer decides by (another try, a copy's picture instead, which notice), never the
// error's text.

// The kinds of the viewer's errors.
export const KIND = Object.freeze({
  NETWORK: 'network', // the request failed, or the file stopped arriving
  CSP: 'csp', // the site's Content-Security-Policy refused the request
  HTTP_CLIENT: 'http-client', // the server answered 4xx: not there, or not for this page
  HTTP_SERVER: 'http-server', // the server answered another failure (5xx)
  LOCKED: 'locked', // locked to another web site
  NOT_PROTECTED: 'not-protected',
  BAD_HEADER: 'bad-header',
  EMPTY: 'empty',
  UNKNOWN_TYPE: 'unknown-type',
  DECODE: 'decode',
  TIFF_UNSUPPORTED: 'tiff-unsupported',
  TIFF_DAMAGED: 'tiff-damaged',
  GIF_DAMAGED: 'gif-damaged',
  GIF_TOO_LARGE: 'gif-too-large',
  NO_FRAMES: 'no-frames', // the page names no picture
  FILE_PAGE: 'file-page', // the page was opened from a file, not over HTTP
});

/** @typedef {typeof KIND[keyof typeof KIND]} Kind */

// Marks the viewer's errors. The decoders a page may load apart from the rest of the
// viewer (vgi-decoders.js) have this class of their own, so `instanceof ViewerError`
// asks for the mark, which both classes set, not for the class.
const MARK = Symbol.for('vgi.ViewerError');

// An error the viewer turns into a notice in the image box. `kind` tells what went
// wrong; the message is for the visitor.
export class ViewerError extends Error {
  /**
   * @param {Kind} kind
   * @param {string} message
   */
  constructor(kind, message) {
    super(message);
    this.name = 'ViewerError';
    /** @type {Kind} */
    this.kind = kind;
    /** @type {boolean} */
    this[MARK] = true;
  }

  /**
   * @param {unknown} error
   * @returns {error is ViewerError}
   */
  static [Symbol.hasInstance](error) {
    if (this !== ViewerError) return Function.prototype[Symbol.hasInstance].call(this, error);
    return typeof error === 'object' && error !== null && /** @type {any} */ (error)[MARK] === true;
  }
}
