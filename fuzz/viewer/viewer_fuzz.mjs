// Random mutation fuzzing of the viewer's own decoders: GIF (Converter/web/src/gif.js),
// TIFF (tiff.js) and the EXIF orientation reader (exif.js). Every input must either
// decode, or fail with the decoder's own error (ViewerError), within a time and memory
// limit per input.
//
//   node fuzz/viewer/viewer_fuzz.mjs OUT_DIR SEED...
//
// Seeds are told apart by their first bytes (GIF, TIFF or JPEG) and each is mutated and
// fed to its own decoder. FUZZ_SECONDS sets the run time (default 60), FUZZ_SEED the
// random seed (default: the time; printed, so a run can be repeated). The inputs run in
// a worker thread; the main thread stops it when one input takes longer than
// DEADLINE_MS, and the worker reports an input after which more than MEMORY_BYTES of
// array buffers are still held (measured right after the input, before any collection,
// from a collected start). Inputs that fail land in OUT_DIR as crash-*, slow-* or
// memory-* with the reason beside them.
import fs from 'node:fs';
import path from 'node:path';
import v8 from 'node:v8';
import vm from 'node:vm';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';

const DEADLINE_MS = 10000;
const MEMORY_BYTES = 300 * 1000 * 1000;
const HEAP_MB = 512;

if (isMainThread) {
  const [outDir, ...seedFiles] = process.argv.slice(2);
  if (!outDir || !seedFiles.length) {
    console.error('usage: node fuzz/viewer/viewer_fuzz.mjs OUT_DIR SEED...');
    process.exit(2);
  }
  const seconds = Number(process.env.FUZZ_SECONDS || 60);
  const seed = Number(process.env.FUZZ_SEED || Date.now()) >>> 0;
  console.log(`viewer fuzz: ${seconds} s, FUZZ_SEED=${seed}`);
  fs.mkdirSync(outDir, { recursive: true });
  const current = path.join(outDir, 'current.input');
  const worker = new Worker(new URL(import.meta.url), {
    workerData: { seconds, seed, seedFiles, current },
    resourceLimits: { maxOldGenerationSizeMb: HEAP_MB },
  });
  let timer = null;
  let failed = false;
  const keep = (kind, reason) => {
    failed = true;
    const name = path.join(outDir, `${kind}-${Date.now()}.input`);
    if (fs.existsSync(current)) fs.copyFileSync(current, name);
    fs.writeFileSync(name + '.txt', reason);
    console.error(`viewer fuzz: ${name}: ${reason}`);
  };
  const arm = () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      keep('slow', `no answer within ${DEADLINE_MS} ms`);
      worker.terminate();
    }, DEADLINE_MS);
  };
  arm();
  worker.on('message', (m) => {
    if (m.kind === 'alive') arm();
    else if (m.kind === 'fail') keep(m.what, m.reason);
    else if (m.kind === 'summary') console.log(m.text);
  });
  worker.on('error', (e) => keep('crash', `the worker died: ${e && (e.code || '')} ${e && e.stack}`));
  worker.on('exit', () => {
    clearTimeout(timer);
    if (failed) process.exit(1);
    console.log('viewer fuzzing passed');
  });
} else {
  const { GifError, compositeFrames, decodeGif } = await import('../../Converter/web/src/gif.js');
  const { ViewerError } = await import('../../Converter/web/src/errors.js');
  const { decodeTiff } = await import('../../Converter/web/src/tiff.js');
  const { jpegOrientation } = await import('../../Converter/web/src/exif.js');
  const { seconds, seedFiles, current } = workerData;
  v8.setFlagsFromString('--expose-gc');
  const collect = vm.runInNewContext('gc');
  let state = workerData.seed || 1;

  const random = (n) => {
    // xorshift32: repeatable from FUZZ_SEED
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state % n;
  };
  const INTERESTING = [0, 1, 2, 3, 4, 7, 8, 11, 12, 16, 0x2a, 0x2b, 0x7f, 0x80, 0xfe, 0xff, 0x2c, 0x21, 0xf9, 0x3b, 0xe1, 0xd8];

  // Limits small enough that one GIF decodes in milliseconds when all is well.
  const GIF_LIMITS = { maxPixels: 1 << 18, maxFrames: 64 };
  const targets = {
    gif: {
      maxLength: 1 << 16,
      run: (input) => {
        const gif = decodeGif(input, GIF_LIMITS);
        let sum = 0;
        compositeFrames(gif, (rgba) => {
          sum = (sum + rgba[0] + rgba[rgba.length - 1]) & 0xffff;
        });
        return `ok ${gif.frames.length} ${gif.width}x${gif.height}`;
      },
    },
    tiff: {
      maxLength: 1 << 20, // the inflating seed is half a megabyte
      run: async (input) => {
        const image = await decodeTiff(input);
        return `ok ${image.width}x${image.height}`;
      },
    },
    jpeg: {
      maxLength: 1 << 16,
      run: (input) => {
        const o = jpegOrientation(input);
        if (!(o >= 1 && o <= 8 && Number.isInteger(o))) throw new Error('orientation ' + o);
        return `ok ${o}`;
      },
    },
  };
  const kindOf = (b) => (b[0] === 0x47 ? 'gif' : b[0] === 0xff ? 'jpeg' : 'tiff');

  const mutate = (input, corpus, maxLength) => {
    const b = Buffer.from(input); // copied: a seed stays as it is
    const rounds = 1 + random(4);
    let out = b;
    for (let r = 0; r < rounds; r++) {
      const at = out.length ? random(out.length) : 0;
      switch (random(9)) {
        case 0: if (out.length) out[at] ^= 1 << random(8); break;
        case 1: if (out.length) out[at] = INTERESTING[random(INTERESTING.length)]; break;
        case 2: if (out.length) out[at] = random(256); break;
        case 3: out = out.subarray(0, at); break; // cut short
        case 4: out = Buffer.concat([out.subarray(0, at), out.subarray(at + 1 + random(16))]); break;
        case 5: { // a run of bytes from elsewhere in this or another input
          const other = corpus[random(corpus.length)];
          const from = random(other.length);
          out = Buffer.concat([out.subarray(0, at), other.subarray(from, from + 1 + random(64)), out.subarray(at)]);
          break;
        }
        case 6: { // a 16-bit field (sizes, offsets, counts, tags) set to an edge value
          const v = [0, 1, 0xffff, 0x8000, 0x100, random(0x10000)][random(6)];
          if (at + 1 < out.length) [out[at], out[at + 1]] = random(2) ? [v & 255, v >> 8] : [v >> 8, v & 255];
          break;
        }
        case 7: { // a 32-bit field set to an edge value, in either byte order
          const v = [0, 1, 0xffffffff, 0x7fffffff, random(0x10000), random(out.length + 1)][random(6)];
          if (at + 3 < out.length) {
            if (random(2)) out.writeUInt32LE(v >>> 0, at);
            else out.writeUInt32BE(v >>> 0, at);
          }
          break;
        }
        default: { // repeat a block: more frames, extensions, entries
          const len = 1 + random(48);
          out = Buffer.concat([out.subarray(0, at), out.subarray(at, at + len), out.subarray(at)]);
        }
      }
    }
    return new Uint8Array(out.subarray(0, maxLength));
  };

  // What an input did, to keep inputs that do something new.
  const run = async (kind, input) => {
    try {
      return `${kind} ${await targets[kind].run(input)}`;
    } catch (e) {
      if (e instanceof ViewerError || e instanceof GifError) return `${kind} ${e.kind} ${e.message.replace(/\d+/g, 'N')}`;
      throw e;
    }
  };

  const corpora = { gif: [], tiff: [], jpeg: [] };
  for (const f of seedFiles) {
    const b = new Uint8Array(fs.readFileSync(f));
    corpora[kindOf(b)].push(b);
  }
  const kinds = Object.keys(corpora).filter((k) => corpora[k].length);
  const seen = new Set();
  let runs = 0;
  let failed = false;
  const one = async (kind, input) => {
    fs.writeFileSync(current, input);
    if (kind === 'tiff') collect(); // the one decoder whose inputs may ask for large buffers
    const before = process.memoryUsage().arrayBuffers;
    let outcome;
    try {
      outcome = await run(kind, input);
    } catch (e) {
      parentPort.postMessage({ kind: 'fail', what: 'crash', reason: `${kind}: ${e && e.stack}` });
      failed = true;
      return null;
    }
    const held = process.memoryUsage().arrayBuffers - before;
    if (held > MEMORY_BYTES) {
      parentPort.postMessage({ kind: 'fail', what: 'memory', reason: `${kind}: ${held} bytes of array buffers after one input` });
      failed = true;
    }
    parentPort.postMessage({ kind: 'alive' });
    runs++;
    return outcome;
  };
  for (const kind of kinds) {
    for (const input of corpora[kind]) {
      const outcome = await one(kind, input);
      if (failed) break;
      seen.add(outcome);
    }
  }
  const end = Date.now() + seconds * 1000;
  while (!failed && Date.now() < end) {
    const kind = kinds[random(kinds.length)];
    const corpus = corpora[kind];
    const input = mutate(corpus[random(corpus.length)], corpus, targets[kind].maxLength);
    const outcome = await one(kind, input);
    if (outcome && !seen.has(outcome) && corpus.length < 2000) {
      seen.add(outcome);
      corpus.push(input);
    }
  }
  const sizes = kinds.map((k) => `${k} ${corpora[k].length}`).join(', ');
  parentPort.postMessage({ kind: 'summary', text: `viewer fuzz: ${runs} inputs, ${seen.size} distinct outcomes, corpora: ${sizes}` });
}
