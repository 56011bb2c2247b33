// Traffic that makes the server's threads meet: requests racing the changes
// of their document, cancellations, many documents opened and closed at once,
// and several editors' worth of streams interleaved on one server. Under a
// ThreadSanitizer build each of these fails on a data race (see helpers.mjs).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { CancellationTokenSource } from 'vscode-languageserver-protocol/node';
import { Session, uriOf } from './helpers.mjs';
import { generateKelo } from '../../bench/lsp_gen.mjs';

const at = (uri, line = 0, character = 4) => ({ textDocument: { uri }, position: { line, character } });

// A text whose one finding names its version: `unusedN` is never read.
const versioned = (n, filler = '') => `${filler}fn run${n}(p)\n  let unused${n} = p\n  return p\nexport let r = run${n}(1)\n`;
const lastVersionOf = (s, uri) => {
  const lists = s.notifications.filter((n) => n.method === 'textDocument/publishDiagnostics' && n.params.uri === uri);
  return lists.at(-1)?.params.diagnostics;
};
const findingOf = (n) => `\`unused${n}\` is declared but its value is never read`;

// Every request a feature answers for a position, by method.
const REQUESTS = [
  ['textDocument/hover', (uri) => at(uri, 1, 6)],
  ['textDocument/definition', (uri) => at(uri, 2, 9)],
  ['textDocument/references', (uri) => ({ ...at(uri, 1, 6), context: { includeDeclaration: true } })],
  ['textDocument/completion', (uri) => at(uri, 2, 9)],
  ['textDocument/documentSymbol', (uri) => ({ textDocument: { uri } })],
  ['textDocument/prepareRename', (uri) => at(uri, 1, 6)],
  ['textDocument/rename', (uri) => ({ ...at(uri, 1, 6), newName: 'renamed' })],
  ['textDocument/formatting', (uri) => ({ textDocument: { uri }, options: { tabSize: 2, insertSpaces: true } })],
];

// Diagnostics for the document's last text arrive, and nothing after them.
async function settlesOn(s, uri, n) {
  await s.waitFor((m) => m.method === 'textDocument/publishDiagnostics' && m.params.uri === uri
    && m.params.diagnostics.some((d) => d.message === findingOf(n)), { ms: 20000 });
  await new Promise((r) => setTimeout(r, 200));
  assert.deepEqual(lastVersionOf(s, uri).map((d) => d.message), [findingOf(n)]);
}

test('bursts of changes with every kind of request in between: all answered, the last text wins', async () => {
  const s = new Session();
  await s.initialize();
  const filler = generateKelo(2000);
  const docs = [0, 1, 2].map((i) => uriOf(`burst-${i}.kelo`));
  for (const uri of docs) s.open(uri, versioned(0, filler));
  const last = 30;
  const answers = [];
  for (let v = 1; v <= last; v++) {
    for (const uri of docs) {
      s.change(uri, v + 1, versioned(v, filler));
      const [method, params] = REQUESTS[(v + docs.indexOf(uri)) % REQUESTS.length];
      answers.push(s.connection.sendRequest(method, params(uri)));
    }
  }
  await Promise.all(answers);
  for (const uri of docs) await settlesOn(s, uri, last);
  assert.equal(await s.stop(), 0);
});

test('cancelled requests answer RequestCancelled or their result, and the server goes on', async () => {
  const s = new Session();
  await s.initialize();
  const uri = uriOf('cancel.kelo');
  s.open(uri, versioned(1, generateKelo(20000)));
  const outcomes = [];
  for (let i = 0; i < 60; i++) {
    const source = new CancellationTokenSource();
    const [method, params] = REQUESTS[i % REQUESTS.length];
    outcomes.push(s.connection.sendRequest(method, params(uri), source.token).then(() => 'answered', (e) => e.code));
    // Some at once, some while they run, some never.
    if (i % 3 === 0) source.cancel();
    else if (i % 3 === 1) setTimeout(() => source.cancel(), i * 5);
  }
  const codes = new Set(await Promise.all(outcomes));
  for (const code of codes) assert.ok(code === 'answered' || code === -32800, `unexpected outcome ${code}`);
  assert.ok(codes.has(-32800));
  // Still serving after it all.
  assert.notEqual(await s.connection.sendRequest('textDocument/documentSymbol', { textDocument: { uri } }), undefined);
  assert.equal(await s.stop(), 0);
});

test('many documents opened, asked about and closed at once each end with an empty list', async () => {
  const s = new Session();
  await s.initialize();
  const docs = Array.from({ length: 150 }, (_, i) => uriOf(`many-${i}.kelo`));
  const answers = [];
  for (const [i, uri] of docs.entries()) {
    s.open(uri, versioned(i));
    answers.push(s.connection.sendRequest(...((([m, p]) => [m, p(uri)])(REQUESTS[i % REQUESTS.length]))));
    if (i % 2) s.close(uri);
  }
  for (const [i, uri] of docs.entries()) if (i % 2 === 0) s.close(uri);
  await Promise.all(answers);
  // A close publishes its empty list in order with the runs: no run of the
  // closed text may publish after it.
  await s.waitFor(() => docs.every((uri) => lastVersionOf(s, uri)?.length === 0), { ms: 20000 });
  await new Promise((r) => setTimeout(r, 300));
  for (const uri of docs) assert.deepEqual(lastVersionOf(s, uri), [], uri);
  assert.equal(await s.stop(), 0);
});

test('several editors worth of traffic on one server, with workspace searches walking the disk meanwhile', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kelo-concurrency-'));
  try {
    for (let i = 0; i < 40; i++) fs.writeFileSync(path.join(root, `w${i}.kelo`), versioned(i));
    const s = new Session();
    await s.initialize({ workspaceFolders: [{ uri: pathToFileURL(root).href, name: 'w' }] });
    const editor = async (e) => {
      const uri = uriOf(`editor-${e}.kelo`);
      s.open(uri, versioned(0));
      for (let v = 1; v <= 25; v++) {
        s.change(uri, v + 1, versioned(v, v % 5 === 0 ? ')\n' : ''));
        const [method, params] = REQUESTS[(v * (e + 1)) % REQUESTS.length];
        await Promise.all([
          s.connection.sendRequest(method, params(uri)),
          s.connection.sendRequest('workspace/symbol', { query: `run${v}` }),
        ]);
        if (v % 8 === 0) {
          s.close(uri);
          s.open(uri, versioned(v));
        }
      }
      s.change(uri, 99, versioned(26));
      await settlesOn(s, uri, 26);
    };
    await Promise.all([0, 1, 2, 3].map(editor));
    const found = await s.connection.sendRequest('workspace/symbol', { query: 'run7' });
    assert.deepEqual(found.map((x) => path.basename(new URL(x.location.uri).pathname)), ['w7.kelo']);
    assert.equal(await s.stop(), 0);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
