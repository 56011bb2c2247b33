#!/usr/bin/env bash
# Installs what this machine lacks to build and test the project. Idempotent and
# quiet: when everything is present it does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build make nlohmann-json3-dev libre2-dev libtree-sitter-dev libasio-dev
          liburiparser-dev libcli11-dev dpkg-dev libgtest-dev libgmock-dev libbenchmark-dev nodejs pkg-config libicu-dev
          # The editor end-to-end test drives a real Neovim.
          neovim
          # A second compiler keeps the code portable; its libFuzzer runs the fuzz targets.
          clang libclang-rt-dev
          # Sources of three small crates: the Cargo tests resolve against them offline.
          librust-itoa-dev librust-hex-dev librust-cfg-if-dev)
# Module resolution runs Cargo; any cargo on PATH will do (a rustup one included).
command -v cargo >/dev/null 2>&1 || packages+=(cargo)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "bootstrap: installing npm" >&2
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq npm >/dev/null
fi

# Node packages of the end-to-end tests, and the Rust grammar whose C sources
# virovave_cargo_bindgen compiles (and anything else with a lock file).
for dir in tests/e2e deps/rust-grammar; do
  if [ -f "$dir/package-lock.json" ]; then
    stamp="$dir/node_modules/.package-lock.json"
    if [ ! -f "$stamp" ] || [ "$dir/package-lock.json" -nt "$stamp" ]; then
      (cd "$dir" && npm ci --silent --no-audit --no-fund >/dev/null)
    fi
  fi
done

# The VS Code extension: its grammar test runner and the packager. Install
# scripts and optional packages are left out: they only fetch native helpers
# for signing and for storing publisher tokens, which packaging does not use.
dir=editors/vscode
if [ -f "$dir/package-lock.json" ]; then
  stamp="$dir/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$dir/package-lock.json" -nt "$stamp" ]; then
    (cd "$dir" && npm ci --silent --no-audit --no-fund --ignore-scripts --omit=optional >/dev/null)
  fi
fi
