import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CancellationTokenSource } from 'vscode-languageserver-protocol/node';
import { Session, uriOf, frame } from './helpers.mjs';

const hover = (uri) => ({ textDocument: { uri }, position: { line: 0, character: 0 } });

// Raw bytes go past the client library; the answers still come back through
// it. The error answers are read from everything the server wrote, since a
// message may arrive split over chunks.
function errorsFrom(s) {
  let written = '';
  s.connection.onUnhandledNotification(() => {});
  s.child.stdout.on('data', (d) => { written += String(d); });
  return () => [...written.matchAll(/"error":\{"code":(-?\d+),"message":"[^"]*"\},"id":(null|\d+|"[^"]*")/g)]
    .map((m) => ({ code: Number(m[1]), id: JSON.parse(m[2]) }));
}

test('malformed frames and bodies never stop the server', async () => {
  const s = new Session();
  const errors = errorsFrom(s);
  await s.initialize();
  s.raw(frame('{this is not json'));
  s.raw(frame('[1, 2]'));
  s.raw(frame(JSON.stringify({ jsonrpc: '2.0', id: 77 })));
  s.raw(frame(JSON.stringify({ jsonrpc: '2.0', id: 78, method: 5 })));
  s.raw(frame('['.repeat(100000)));
  s.raw('Content-Type: text/plain\r\n\r\n');
  s.raw('Content-Length: -3\r\n\r\n');
  s.raw('Content-Length: 99999999999999999999\r\n\r\n');
  s.raw('Content-Length: 4abc\r\n\r\n');
  s.raw('some garbage without a newline');
  // Still alive and in sync: a normal request is answered.
  assert.equal(await s.connection.sendRequest('textDocument/hover', hover(uriOf('x.kelo'))), null);
  assert.deepEqual(errors(), [
    { code: -32700, id: null },
    { code: -32600, id: null },
    { code: -32600, id: 77 },
    { code: -32600, id: 78 },
    { code: -32700, id: null },
  ]);
  assert.match(s.stderr, /Content-Length/);
  assert.equal(await s.stop(), 0);
});

test('a truncated body at the end of input ends the server cleanly', async () => {
  const s = new Session();
  await s.initialize();
  s.raw('Content-Length: 500\r\n\r\n{"jsonrpc":"2.0"');
  s.child.stdin.end();
  assert.equal(await s.exited, 0);
  assert.match(s.stderr, /ended inside a body/);
});

test('a cancelled request that has not answered yet answers RequestCancelled', async () => {
  const s = new Session();
  await s.initialize();
  // Keep every worker busy with large documents so the request waits in the queue.
  const big = 'let x = 1\n'.repeat(200000) + ')';
  for (let i = 0; i < 4; i++) s.open(uriOf(`busy${i}.kelo`), big);
  const source = new CancellationTokenSource();
  const pending = s.connection.sendRequest('textDocument/hover', hover(uriOf('busy0.kelo')), source.token);
  source.cancel();
  await assert.rejects(pending, { code: -32800 });
  assert.equal(await s.stop(), 0);
});

test('one bad character never loses a message: it reads as U+FFFD', async () => {
  const s = new Session();
  // Everything the server wrote; a message may arrive split over chunks.
  let written = '';
  s.child.stdout.on('data', (d) => { written += String(d); });
  const answered = () => [...written.matchAll(/"id":(\d+),"jsonrpc":"2.0","result":(null|\{)/g)].map((m) => Number(m[1]));
  await s.initialize();
  // A lone surrogate escape, as JSON writers produce for text that was not valid Unicode.
  const uri = uriOf('bad-char.kelo');
  s.raw(frame(`{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"${uri}",`
    + '"languageId":"kelo","version":1,"text":"let a = \\"\\udcff\\"\\n"}}}'));
  const { diagnostics } = await s.diagnosticsFor(uri);
  assert.deepEqual(diagnostics.map((d) => d.message), ['`a` is declared but its value is never read']);
  // A raw byte that is not UTF-8, in the URI of a request: the request is still answered.
  const body = Buffer.concat([
    Buffer.from('{"jsonrpc":"2.0","id":91,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///x'),
    Buffer.from([0xff]),
    Buffer.from('.kelo"},"position":{"line":0,"character":0}}}'),
  ]);
  s.raw(Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`), body]));
  assert.equal(await s.connection.sendRequest('textDocument/hover', hover(uri)), null);
  // Requests run on several workers: the later one may answer first.
  for (let i = 0; i < 100 && !answered().includes(91); i++) await new Promise((r) => setTimeout(r, 50));
  assert.ok(answered().includes(91), `answered: ${answered()}`);
  await s.stop();
});
