// @ts-check
// What every room of the viewer shares: the shapes of a box's state and of a frame
// entry, the page's boxes, and the few facts of the page all of them ask about.
// Imports nothing of the viewer but types, so the rooms import it without cycles.

export const MB = 1024 * 1024;

/**
 * An animated GIF's frames, as decode.js opens them: `frame(index)` gives an image
 * source for createImageBitmap (closed with `image.close()` where it has one) and the
 * frame's delay in milliseconds.
 * @typedef {object} Animation
 * @property {number} count the number of frames
 * @property {number} repeat how many times it plays again after the first
 * @property {(index: number) => Promise<{image: any, ms: number}>} frame
 * @property {() => void} close
 */

/**
 * One frame named by the page, and the entry that holds what was fetched for it.
 * @typedef {object} Frame
 * @property {string} name the protected file's name as the page gives it
 * @property {string} url its address relative to the page; '' when none can be made
 * @property {FrameEntry|null} entry the latest load of it, or null when never loaded
 *   or dropped from the page's budget
 * @property {number} failures failed tries in a row, for the back-off
 * @property {{name: string, url: string, width: number, height: number}[]} copies the
 *   picture's smaller copies the page names (upright, smallest first); may be empty
 * @property {{width: number, height: number}|null} full the picture's own size upright, as
 *   its copies tell it; null without copies
 * @property {number} best the largest level loaded so far (an index into copies, or
 *   copies.length for the picture itself): never a smaller one after it
 * @property {number} stuck the largest level whose fetch failed in the background; -1
 *   for none
 * @property {FrameEntry|null} pending a larger copy being fetched while the entry's
 *   smaller one shows
 * @property {Preview|null} preview the picture's preview the page carries; null for none
 */

/**
 * A picture's preview (preview.js): the WebP's bytes as the page gives them, and once
 * decoded, the softened picture drawn in the picture's place until the picture is in.
 * @typedef {object} Preview
 * @property {Uint8Array<ArrayBuffer>} data
 * @property {CanvasImageSource|null} image the softened preview; null until decoded
 * @property {boolean} decoding its decoding has begun
 * @property {boolean} failed the browser could not decode it: the box does without
 */

/**
 * A load of one frame: its decoded pixels (or its error), counted in the page budget.
 * @typedef {object} FrameEntry
 * @property {number} index the frame's position in the box's frames
 * @property {number} level what was fetched: an index into the frame's copies, or the
 *   number of copies for the picture itself
 * @property {ImageBitmap|null} bitmap the decoded picture, upright; null until loaded
 *   or once dropped
 * @property {ImageBitmap|null} sharp a copy of the picture at the device size of its
 *   place in the box, made in the background
 * @property {string} sharpKey the size ("WxH") the copy is made for or being made for;
 *   '' for none
 * @property {Animation|null} animation an animated GIF's frames, or null for a still
 *   picture
 * @property {ViewerError|null} error why the frame cannot be shown, or null
 * @property {number} retryAt when a retryable failure may be fetched again (ms since
 *   the epoch); 0 for none
 * @property {Blob|null} source the image file the browser decodes, kept for decoding
 *   again at another size; null for a TIFF
 * @property {{width: number, height: number}|null} natural the picture's own size upright
 *   (CSS pixels), which its place in the box is fitted to; null until loaded
 * @property {boolean} settled the load has ended, with a picture or an error
 * @property {Promise<FrameEntry|null>|null} promise settles when the load ends, with
 *   this entry, or the frame's entry that stays where a larger copy failed (null when
 *   the budget has let it go)
 * @property {number} counted the bytes of decoded pixels the page budget counts for it
 */

/**
 * The state of one box on the page.
 * @typedef {object} ViewerState
 * @property {Settings} s the page's settings for the box
 * @property {HTMLElement} box the box: a <span>, or an <a> for the link style
 * @property {HTMLCanvasElement} canvas where the pictures are drawn
 * @property {HTMLElement} text the notice or message over the canvas
 * @property {HTMLElement} label the status label shown under the pointer
 * @property {HTMLElement} status the out-of-sight polite status line for screen readers
 * @property {{bar: HTMLElement, previous: HTMLButtonElement, play: HTMLButtonElement, next: HTMLButtonElement, counter: HTMLElement, caption: HTMLElement}|null} controls
 *   a slideshow's controls; null for the other styles
 * @property {HTMLElement|null} frame the page's frame the box lies over (span.vgi-frame),
 *   or null where the box takes the viewer element's place (pages of earlier versions)
 * @property {boolean} markup the frame's shape holds the first picture's preview in the
 *   page's markup (the converter's <svg class="vgi-preview">), which the box lets show
 *   through while it waits for that picture, drawing none of its own
 * @property {HTMLButtonElement|null} control the box's full-screen control, over its
 *   corner; null for a box without one
 * @property {string} name the accessible name last given to the box: the shown
 *   picture's caption or file name
 * @property {number} width the picture's width as the page says (0: not said yet)
 * @property {number} height the picture's height as the page says (0: not said yet)
 * @property {boolean} pointer a mouse or pen over the box, or a tap on it
 * @property {boolean} key Enter or Space on the focused box
 * @property {boolean} focused the box has the keyboard focus
 * @property {boolean} hover the pointer's or the keyboard's "entered"
 * @property {boolean|null} paused a slideshow's Space: true paused, false playing,
 *   null as the pointer and the focus say
 * @property {boolean} printing the page is being printed
 * @property {number} current the slideshow's position
 * @property {Frame[]} frames the frames the page names, in order
 * @property {ViewerError|null} failed an error of the whole box: it shows its notice
 * @property {boolean} started the box has begun to fetch its frames
 * @property {boolean} loaded the first frame is in (or has failed), or the box failed
 * @property {boolean} near within about a screen of the viewport
 * @property {boolean} onScreen in the viewport
 * @property {ImageBitmapRenderingContext} ctx the canvas's context; pictures go to it
 *   by transfer
 * @property {ImageBitmap|null} shown the picture on the canvas
 * @property {boolean} drawn the canvas holds something
 * @property {(width: number, height: number) => (OffscreenCanvas|HTMLCanvasElement)} surface
 *   where a watermark is drawn over the picture
 * @property {FrameEntry|null} shownEntry the frame entry the shown picture belongs to
 * @property {number} token counts renders; a copy made for an older one is dropped
 * @property {{width: number, height: number}} device the canvas's size in device pixels
 * @property {{width: number, height: number}} css the canvas's size in CSS pixels
 * @property {boolean} exact the size observer tells the size in device pixels
 * @property {number} timer the slideshow's timer; 0 for none
 * @property {number} retryTimer the timer of a failed picture's retry; 0 for none
 * @property {{stopped: boolean, timer: number}|null} animation the animated GIF playing,
 *   if any
 */

/** @typedef {import('./errors.js').ViewerError} ViewerError */
/** @typedef {import('./params.js').Settings} Settings */

/** The boxes of the page, in the order they were made. @type {ViewerState[]} */
export const viewers = [];

/**
 * The viewer of each observed canvas and box; out of reach of the page's scripts.
 * @type {WeakMap<Element, ViewerState>}
 */
export const viewerOf = new WeakMap();

/**
 * Whether a slideshow is held: as the visitor chose (Space, the pause button, a tap),
 * else while the pointer is over it or it has the focus, or the visitor asks for less
 * motion.
 * @param {ViewerState} v
 */
export function isPaused(v) {
  if (v.paused !== null) return v.paused;
  return v.hover || v.focused || reducedMotion();
}

export function reducedMotion() {
  return !!(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches);
}

/**
 * Events for the page's own scripts: "vgi:ready" once the box shows its first view,
 * "vgi:frameload" each time a frame has been fetched and decoded (or has failed),
 * "vgi:zoom" each time its full-screen view is drawn (the scale, the picture's point at
 * the screen's centre, the screen's size in device pixels, the pyramid's level asked for
 * and how many of its tiles in view are drawn).
 * @param {ViewerState} v
 * @param {'vgi:ready' | 'vgi:frameload' | 'vgi:zoom'} type
 * @param {object} detail
 */
export function announce(v, type, detail) {
  v.box.dispatchEvent(new CustomEvent(type, { bubbles: true, detail }));
}

/**
 * A promise that settles once `n` of the page's queued tasks have run, without timers,
 * which a page's scripts may have slowed or stopped.
 * @param {number} n
 * @returns {Promise<void>}
 */
export function nextTasks(n) {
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
