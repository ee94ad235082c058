// The viewer the build puts beside the programs: vgi.js, one script carrying the
// project's version, and the light viewer with its decoders apart; source maps kept out of
// what ships.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';
import vm from 'node:vm';

import { ViewerError } from '../../src/errors.js';
import { binDir, repoRoot } from '../support/harness.mjs';

for (const name of ['vgi.js', 'vgi-light.js']) test(`the shipped ${name} runs as one script, with the version of project()`, () => {
  const project = /project\(\s*Vellagard\s+VERSION\s+(\d+)\.(\d+)\.(\d+)/.exec(fs.readFileSync(path.join(repoRoot, 'CMakeLists.txt'), 'utf8'));
  assert.ok(project, 'CMakeLists.txt names the version');
  const version = project.slice(1, 4).join('.');
  const script = fs.readFileSync(path.join(binDir(), name), 'utf8');
  assert.doesNotMatch(script, /sourceMappingURL/, 'no reference to a map that is not shipped');
  assert.doesNotMatch(script, /^\s*(import|export)\s/m, 'no module syntax left');
  assert.ok(!fs.existsSync(path.join(binDir(), `${name}.map`)), 'no source map beside the programs');

  // A page with no viewer elements: the script only sets up its namespace.
  const listeners = [];
  const window = {
    addEventListener: (type) => listeners.push(type),
    devicePixelRatio: 1,
  };
  const document = {
    readyState: 'complete',
    querySelectorAll: () => [],
    addEventListener: (type) => listeners.push(type),
  };
  window.document = document;
  vm.runInNewContext(script, { window, document, navigator: {}, location: { protocol: 'http:', hostname: 'x' } });
  assert.equal(window.VGI.version, version);
  assert.deepEqual(Object.keys(window.VGI).sort(), ['scan', 'version']);
  assert.ok(Object.isFrozen(window.VGI));
});

// The decoders apart are a module of their own; the light viewer loads them by their
// file's name and does not carry them; their errors are the viewer's errors, although
// their class is a copy of its own.
test('the light viewer\'s decoders: apart, and their errors known as the viewer\'s', async () => {
  const light = fs.readFileSync(path.join(binDir(), 'vgi-light.js'), 'utf8');
  const whole = fs.readFileSync(path.join(binDir(), 'vgi.js'), 'utf8');
  assert.match(light, /vgi-decoders\.js/);
  // The decoders' bytes are what the light viewer is without (a share of the whole would
  // change with every feature the two share).
  const apart = fs.statSync(path.join(binDir(), 'vgi-decoders.js')).size;
  assert.ok(light.length < whole.length - 0.8 * apart, `light ${light.length} bytes, whole ${whole.length}, decoders ${apart}`);
  const decoders = await import(pathToFileURL(path.join(binDir(), 'vgi-decoders.js')).href);
  assert.deepEqual(Object.keys(decoders).sort(), ['closeGif', 'createCompositor', 'decodeGif', 'decodeTiff']);
  for (const [what, code, attempt] of [
    ['a TIFF', 'tiff-damaged', () => decoders.decodeTiff(new Uint8Array([0x49, 0x49, 42, 0, 0xff, 0xff, 0xff, 0x7f]))],
    ['a GIF', 'gif-damaged', async () => decoders.decodeGif(new Uint8Array([0x47, 0x49, 0x46, 0x38]), { maxPixels: 1e6, maxFrames: 10 })],
  ]) {
    const error = await attempt().then(() => null, (e) => e);
    assert.ok(error instanceof ViewerError, `${what}: ${error}`);
    assert.equal(error.kind, code, what);
  }
  assert.ok(!(new Error('other') instanceof ViewerError));
});
