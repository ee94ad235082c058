// Joins the viewer's modules (src/) into the scripts pages load, minified, each with a
// source map beside it for debugging (the maps are not shipped):
// - OUTFILE (vgi.js): the whole viewer, one script, as every run without copies writes it;
// - vgi-light.js beside it: the viewer without its own decoders (TIFF, and GIF where the
//   browser has no ImageDecoder), which a run that makes copies writes as vgi.js;
// - vgi-decoders.js beside it: those decoders, a module the light viewer loads when a
//   page first needs them;
// - vgi.css beside it: the style sheet (vgi.css here), minified.
//
//   node Converter/web/build.mjs OUTFILE VERSION
//
// Run by the build (Converter/web/CMakeLists.txt); esbuild comes from the repository's
// node_modules (scripts/install-deps.sh).
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [outfile, version] = process.argv.slice(2);
if (!outfile || !version) {
  console.error('usage: node build.mjs OUTFILE VERSION');
  process.exit(2);
}

let esbuild;
try {
  esbuild = await import('esbuild');
} catch (e) {
  console.error('build.mjs: esbuild is missing from node_modules: run scripts/install-deps.sh');
  process.exit(1);
}

const here = path.dirname(fileURLToPath(import.meta.url));
const src = path.join(here, 'src');
const out = path.dirname(path.resolve(outfile));
const common = {
  bundle: true,
  minify: true,
  target: ['es2020'],
  sourcemap: 'external',
  sourcesContent: true,
  legalComments: 'none',
  define: { VGI_VERSION: JSON.stringify(version) },
  logLevel: 'warning',
};
const banner = (what) => ({ js: `/* ${what} ${version}: the Vellagard image viewer */\n"use strict";` });
// The light viewer loads the decoders from their file instead of carrying them.
const apart = {
  name: 'decoders-apart',
  setup(build) {
    build.onResolve({ filter: /^\.\/decoders_here\.js$/ }, () => ({ path: path.join(src, 'decoders_apart.js') }));
  },
};
try {
  await Promise.all([
    esbuild.build({ ...common, entryPoints: [path.join(src, 'main.js')], outfile: path.resolve(outfile), format: 'iife', banner: banner('vgi.js') }),
    esbuild.build({
      ...common, entryPoints: [path.join(src, 'main.js')], outfile: path.join(out, 'vgi-light.js'), format: 'iife',
      banner: banner('vgi.js (light)'), plugins: [apart],
    }),
    esbuild.build({
      ...common, entryPoints: [path.join(src, 'decoders.js')], outfile: path.join(out, 'vgi-decoders.js'), format: 'esm',
      banner: banner('vgi-decoders.js'),
    }),
    esbuild.build({
      entryPoints: [path.join(here, 'vgi.css')], outfile: path.join(out, 'vgi.css'), minify: true, logLevel: 'warning',
      // The engines the script's es2020 reaches: nothing newer in the style sheet either.
      target: ['chrome80', 'edge80', 'firefox78', 'safari14'],
      banner: { css: `/* vgi.css ${version}: the Vellagard image viewer's style sheet */` },
    }),
  ]);
} catch (e) {
  process.exit(1); // esbuild has printed what is wrong
}
