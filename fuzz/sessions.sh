#!/usr/bin/env bash
# Writes an LSP session over one Kelo text to standard output: the byte
# stream an editor would send (initialize, open, every request the server
# handles at a few positions, a change, a cancellation, shutdown and exit).
# Usage: sessions.sh FILE.kelo
set -euo pipefail
export LC_ALL=C

frame() { printf 'Content-Length: %d\r\n\r\n%s' "${#1}" "$1"; }
# The file's text as a JSON string.
text=$(perl -0777 -ne 's/([\\"])/\\$1/g; s/\n/\\n/g; s/\r/\\r/g; s/\t/\\t/g;
                      s/([\x00-\x1f])/sprintf("\\u%04x", ord($1))/ge; print' "$1")
uri='file:///fuzz/session.kelo'
doc="{\"textDocument\":{\"uri\":\"$uri\"}"
at() { printf '{"textDocument":{"uri":"%s"},"position":{"line":%d,"character":%d}%s}' "$uri" "$1" "$2" "${3:-}"; }

frame '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}}'
frame '{"jsonrpc":"2.0","method":"initialized","params":{}}'
frame "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/didOpen\",\"params\":{\"textDocument\":{\"uri\":\"$uri\",\"languageId\":\"kelo\",\"version\":1,\"text\":\"$text\"}}}"
id=2
for pos in "0 4" "1 2" "2 10" "4 6"; do
  set -- $pos
  for method in hover definition completion prepareRename; do
    frame "{\"jsonrpc\":\"2.0\",\"id\":$id,\"method\":\"textDocument/$method\",\"params\":$(at "$1" "$2")}"
    id=$((id + 1))
  done
  frame "{\"jsonrpc\":\"2.0\",\"id\":$id,\"method\":\"textDocument/references\",\"params\":$(at "$1" "$2" ',"context":{"includeDeclaration":true}')}"
  id=$((id + 1))
  frame "{\"jsonrpc\":\"2.0\",\"id\":$id,\"method\":\"textDocument/rename\",\"params\":$(at "$1" "$2" ',"newName":"renamed"')}"
  id=$((id + 1))
done
frame "{\"jsonrpc\":\"2.0\",\"id\":$id,\"method\":\"textDocument/documentSymbol\",\"params\":$doc}}"
frame "{\"jsonrpc\":\"2.0\",\"id\":$((id + 1)),\"method\":\"textDocument/formatting\",\"params\":$doc,\"options\":{\"tabSize\":4,\"insertSpaces\":true}}}"
frame "{\"jsonrpc\":\"2.0\",\"id\":$((id + 2)),\"method\":\"workspace/symbol\",\"params\":{\"query\":\"a\"}}"
frame "{\"jsonrpc\":\"2.0\",\"method\":\"\$/cancelRequest\",\"params\":{\"id\":$((id + 2))}}"
frame "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/didChange\",\"params\":{\"textDocument\":{\"uri\":\"$uri\",\"version\":2},\"contentChanges\":[{\"text\":\"let x = (\"}]}}"
frame "{\"jsonrpc\":\"2.0\",\"id\":$((id + 3)),\"method\":\"textDocument/hover\",\"params\":$(at 0 4)}"
frame "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/didClose\",\"params\":$doc}}"
frame "{\"jsonrpc\":\"2.0\",\"id\":$((id + 4)),\"method\":\"shutdown\"}"
frame '{"jsonrpc":"2.0","method":"exit"}'
