#!/usr/bin/env bash
# The main job: a scripted editor session over examples/ through the real LSP
# client library, printing what an editor would show.
#   scripts/run-examples.sh [build directory]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
server="$build/src/kelo_lsp/kelo-lsp"
if [ ! -x "$server" ]; then
  echo "run-examples: $server not found; build first (make run does)" >&2
  exit 1
fi
if [ ! -d tests/e2e/node_modules/vscode-languageserver-protocol ]; then
  (cd tests/e2e && npm ci --silent --no-audit --no-fund)
fi
node examples/session.mjs "$server" examples

# Brace-style code is read with indentation tokens off; the formatter can then
# rewrite multi-line blocks as well.
echo
echo "--- with KELO_IGNORE_INDENT=1 ---"
KELO_IGNORE_INDENT=1 exec node examples/session.mjs "$server" examples/braces
