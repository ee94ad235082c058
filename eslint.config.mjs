// ESLint over the browser viewer (Converter/web): its modules, its build script and its
// tests. A small rule set of mistakes rather than taste; scripts/check-style.sh runs it.
import fs from 'node:fs';
import path from 'node:path';

import globals from 'globals';

// The relative imports of a module, read from its `import ... from './x.js'` lines.
const importsOf = new Map();
function relativeImports(file) {
  if (!importsOf.has(file)) {
    let text = '';
    try {
      text = fs.readFileSync(file, 'utf8');
    } catch {
      // a module that does not exist is the resolver's business, not this rule's
    }
    const found = [...text.matchAll(/^(?:import|export)\b[^;]*?\bfrom\s+'(\.{1,2}\/[^']+)'/gm)];
    importsOf.set(file, found.map((m) => path.resolve(path.dirname(file), m[1])));
  }
  return importsOf.get(file);
}

// No module imports, through others, a module that imports it: each room of the viewer
// depends on those before it, so any of them can be read, tested and changed alone.
const noImportCycle = {
  meta: { type: 'problem', schema: [], messages: { cycle: 'import cycle: {{path}}' } },
  create(context) {
    const self = path.resolve(context.filename);
    // The shortest way from `start` back to this module, as a list of files, or null.
    const wayBack = (start) => {
      const from = new Map([[start, null]]);
      const queue = [start];
      while (queue.length) {
        const file = queue.shift();
        if (file === self) {
          const way = [];
          for (let f = file; f; f = from.get(f)) way.unshift(f);
          return way;
        }
        for (const next of relativeImports(file)) {
          if (!from.has(next)) {
            from.set(next, file);
            queue.push(next);
          }
        }
      }
      return null;
    };
    return {
      ImportDeclaration(node) {
        const source = node.source.value;
        if (typeof source !== 'string' || !source.startsWith('.')) return;
        const way = wayBack(path.resolve(path.dirname(self), source));
        if (way) {
          const names = [self, ...way].map((f) => path.basename(f));
          context.report({ node, messageId: 'cycle', data: { path: names.join(' -> ') } });
        }
      },
    };
  },
};

const rules = {
  'no-undef': 'error',
  'no-unused-vars': ['error', { args: 'after-used', caughtErrors: 'none' }],
  'no-var': 'error',
  'prefer-const': 'error',
  eqeqeq: ['error', 'always', { null: 'ignore' }],
  'no-dupe-keys': 'error',
  'no-unreachable': 'error',
  'no-fallthrough': 'error',
  'no-self-compare': 'error',
  // The viewer runs under a strict Content-Security-Policy, which refuses eval.
  'no-eval': 'error',
  'no-implied-eval': 'error',
  'no-new-func': 'error',
  'local/no-import-cycle': 'error',
};

export default [
  {
    files: ['Converter/web/**/*.js', 'Converter/web/**/*.mjs'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module' },
    plugins: { local: { rules: { 'no-import-cycle': noImportCycle } } },
    rules,
  },
  // The viewer runs in the page.
  {
    files: ['Converter/web/src/**/*.js'],
    languageOptions: { globals: { ...globals.browser } },
  },
  // The build and the tests run under node; the browser tests also hand functions to
  // the page, which run there.
  {
    files: ['Converter/web/build.mjs', 'Converter/web/tests/**/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
