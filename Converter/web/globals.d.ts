// What the build and the page add to the viewer's globals, for the type check
// (tsconfig.json); nothing here is shipped.

// The project's version, defined by build.mjs.
declare const VGI_VERSION: string | undefined;

interface Window {
  // The viewer's namespace on the page (main.js).
  VGI?: Readonly<{ version: string; scan: (root?: ParentNode) => void }>;
}
