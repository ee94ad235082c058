// The error the viewer turns into a notice in the image box.

// Marks the viewer's errors. The decoders a page may load apart from the rest of the
// viewer (vgi-decoders.js) have this class of their own, so `instanceof ViewerError`
// asks for the mark, which both classes set, not for the class.
const MARK = Symbol.for('vgi.ViewerError');

// An error the viewer turns into a notice in the image box. `code` tells the kind.
export class ViewerError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'ViewerError';
    this.code = code;
    this[MARK] = true;
  }

  static [Symbol.hasInstance](error) {
    if (this !== ViewerError) return Function.prototype[Symbol.hasInstance].call(this, error);
    return typeof error === 'object' && error !== null && error[MARK] === true;
  }
}
