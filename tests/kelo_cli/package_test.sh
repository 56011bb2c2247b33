#!/usr/bin/env bash
# Builds the Debian package from an already built tree, unpacks it into a
# temporary root and runs both programs from there: `kelo --version`, and an
# LSP session (initialize, shutdown, exit) with `kelo-lsp`.
#   package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
debs=("$work"/out/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one .deb, got: ${debs[*]}"; exit 1; }
deb=${debs[0]}

fail() { echo "package test: $*" >&2; exit 1; }

info=$(dpkg-deb --field "$deb" Package Version Depends)
grep -qx "Package: kelo-lsp" <<<"$info" || fail "package name: $info"
grep -qx "Version: $version" <<<"$info" || fail "version: $info"
for lib in libre2 libicu libtree-sitter liburiparser libstdc++6; do
  grep -q "^Depends:.*$lib" <<<"$info" || fail "no dependency on $lib: $info"
done

dpkg -x "$deb" "$work/root"
[ -x "$work/root/usr/bin/kelo" ] && [ -x "$work/root/usr/bin/kelo-lsp" ] || fail "programs not in usr/bin: $(cd "$work/root" && find . -type f)"

got=$("$work/root/usr/bin/kelo" --version)
[ "$got" = "kelo $version" ] || fail "kelo --version printed '$got'"

frame() { printf 'Content-Length: %d\r\n\r\n%s' "${#1}" "$1"; }
session=$(
  {
    frame '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"processId":null,"rootUri":null,"capabilities":{}}}'
    frame '{"jsonrpc":"2.0","method":"initialized","params":{}}'
    frame '{"jsonrpc":"2.0","id":2,"method":"shutdown"}'
    frame '{"jsonrpc":"2.0","method":"exit"}'
  } | timeout 30 "$work/root/usr/bin/kelo-lsp"
) || fail "kelo-lsp exited with status $?"
grep -q '"id":1,.*"capabilities"\|"capabilities".*"id":1' <<<"$session" || fail "no initialize answer: $session"
grep -q '"id":2' <<<"$session" || fail "no shutdown answer: $session"
echo "package test: $(basename "$deb") installs and runs"
