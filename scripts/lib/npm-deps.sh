# shellcheck shell=bash
# Sourced by the scripts that need the npm packages of package.json (the viewer's build,
# its type check and lint, the browser tests). npm_deps installs them from
# package-lock.json with `npm ci` when node_modules is missing or older than the lock,
# and otherwise does nothing. Run from the repository's root.
npm_deps() {
  [ -f package.json ] || return 0
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
}
