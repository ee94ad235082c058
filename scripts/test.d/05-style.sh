#!/usr/bin/env bash
# Formatting and lint: C++ against .clang-format, shellcheck, .editorconfig's basics, the
# viewer's JavaScript with tsc and ESLint.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/check-style.sh
