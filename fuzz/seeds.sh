#!/usr/bin/env bash
# Assembles the fuzz targets' seed corpora from the repository's own inputs,
# without copying them into the repository: OUT/kelo gets every Kelo text
# (formatter cases in both layouts, the examples, the source line of every
# parser golden case), OUT/server the kept sessions and an editor session
# over each of those texts.
# Usage: fuzz/seeds.sh OUT
set -euo pipefail
export LC_ALL=C
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="$1"
rm -rf "$out/kelo" "$out/server"
mkdir -p "$out/kelo" "$out/server"

n=0
while IFS= read -r -d '' file; do
  cp "$file" "$out/kelo/$(printf 'file-%04d' "$n").kelo"
  n=$((n + 1))
done < <(find "$root/tests/kelo_fmt/cases" "$root/tests/kelo_fmt/cases_indent" "$root/examples" \
              -type f \( -name '*.kelo' -o -name '*.expected' \) -print0 | sort -z)

# The first string literal of every `{"...", ...}` table row, unescaped.
OUT="$out" perl -ne '
  next unless /^\s*\{"((?:[^"\\]|\\.)*)"/;
  my $s = $1;
  $s =~ s/\\(x[0-9a-fA-F]{1,2}|u[0-9a-fA-F]{4}|.)/
    my $e = $1;
    $e eq "n" ? "\n" : $e eq "t" ? "\t" : $e eq "r" ? "\r" : $e eq "0" ? "\0" :
    $e =~ m{^x(.+)} ? chr(hex $1) : $e =~ m{^u(.+)} ? do { my $c = chr(hex $1); utf8::encode($c); $c } : $e
  /ge;
  my $name = sprintf("%s/kelo/golden-%05d.kelo", $ENV{OUT}, $.);
  open(my $f, ">", $name) or die; binmode $f; print $f $s; close $f;
' "$root/tests/kelo_parser/golden_test.cpp"

cp "$here"/sessions/* "$out/server/"
for file in "$out"/kelo/file-*.kelo; do
  bash "$here/sessions.sh" "$file" > "$out/server/$(basename "$file" .kelo).lsp"
done
echo "seeds: $(ls "$out/kelo" | wc -l) Kelo texts, $(ls "$out/server" | wc -l) sessions in $out" >&2
