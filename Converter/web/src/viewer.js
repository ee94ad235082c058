// @ts-check
// The viewer in the page: one box per <object class="vgi">, fetching the protected
// files it names when it comes near the screen, drawing them into a canvas in the
// page's presentation style.
// Works under a strict Content-Security-Policy: no inline script, no inline style
// attributes, no injected style sheets (every style is set through the CSSOM).
//
// The viewer's rooms and the job of each are listed in docs/architecture.md ("The
// viewer").
import { createViewer } from './box.js';
import { render } from './draw.js';
import { noteRefused } from './fetch.js';
import { measure } from './size.js';
import { nextTasks, viewers } from './state.js';
import { updateTimers } from './timers.js';

const started = new WeakSet();
// Viewer elements found and not made into boxes yet, in page order, and the next one.
let waiting = [];
let next = 0;
// How long the boxes are made for before the page gets its turn, in milliseconds.
const SLICE_MS = 8;

// Finds viewer elements not yet started and starts them. Runs by itself once the
// page is parsed; call it again after adding viewer elements to the page. A page of
// many boxes gets them a slice at a time, in page order: the first ones, which are on
// screen, fetch and draw their pictures between the slices, not after all of them.
export function scan(root) {
  for (const object of (root || document).querySelectorAll('object.vgi')) {
    if (started.has(object)) continue;
    started.add(object);
    waiting.push(object);
  }
  makeBoxes();
}

const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

function makeBoxes() {
  const until = now() + SLICE_MS;
  while (next < waiting.length) {
    viewers.push(createViewer(waiting[next++]));
    if (next < waiting.length && now() >= until && typeof MessageChannel === 'function') {
      // The next slice once the page's queued tasks have run.
      nextTasks(1).then(makeBoxes);
      return;
    }
  }
  waiting = [];
  next = 0;
}

function setPrinting(on) {
  for (const v of viewers) {
    v.printing = on;
    render(v);
    updateTimers(v);
  }
}

export function watchPage() {
  // Printing: the canvases are cleared while the page prints and redrawn after.
  window.addEventListener('beforeprint', () => setPrinting(true));
  window.addEventListener('afterprint', () => setPrinting(false));
  const print = window.matchMedia && window.matchMedia('print');
  if (print && print.addEventListener) print.addEventListener('change', (e) => setPrinting(e.matches));
  const motion = window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)');
  if (motion && motion.addEventListener) motion.addEventListener('change', () => viewers.forEach(updateTimers));
  document.addEventListener('visibilitychange', () => viewers.forEach(updateTimers));
  document.addEventListener('securitypolicyviolation', (e) => {
    if (e.blockedURI) noteRefused(e.blockedURI);
  });
  // A zoom or a move to another screen changes the pixel ratio; where the size
  // observer cannot tell device pixels, the size is measured again.
  window.addEventListener('resize', () => {
    for (const v of viewers) if (!v.exact) measure(v);
  });
  // Zooming in with two fingers counts as the browser's zoom does: the boxes need more
  // device pixels, and fetch the copy that has them.
  if (window.visualViewport) {
    window.visualViewport.addEventListener('resize', () => {
      for (const v of viewers) measure(v);
    });
  }
}
