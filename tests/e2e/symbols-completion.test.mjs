import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { Session, uriOf } from './helpers.mjs';

const KEYWORDS = ['fn', 'async', 'let', 'const', 'if', 'else', 'while', 'for', 'return', 'break', 'continue',
  'switch', 'case', 'default', 'try', 'catch', 'finally', 'throw', 'import', 'export', 'from', 'typeof',
  'void', 'await', 'of', 'in', 'true', 'false', 'null', 'function', 'do'];
const KEYWORD_ITEMS = KEYWORDS.map((label) => ({ label, kind: 14 }));

const range = (l1, c1, l2, c2) => ({ start: { line: l1, character: c1 }, end: { line: l2, character: c2 } });

async function opened(s, name, text) {
  const uri = uriOf(name);
  await s.open(uri, text);
  await s.diagnosticsFor(uri);
  return uri;
}

test('completion: a plain array of keywords, then the visible names with label and kind only', async () => {
  const s = new Session();
  await s.initialize();
  const uri = await opened(s, 'c.kelo',
    'import { util as u } from "./m"\nlet top = 1\nfn main(arg)\n  let local = arg\n  local\nlet after = 2\n');
  const position = { line: 4, character: 2 };
  const answer = await s.connection.sendRequest('textDocument/completion', { textDocument: { uri }, position });
  assert.ok(Array.isArray(answer), 'a plain array, not a completion list');
  assert.deepEqual(answer, [...KEYWORD_ITEMS,
    { label: 'arg', kind: 6 }, { label: 'local', kind: 6 }, { label: 'u', kind: 6 },
    { label: 'top', kind: 6 }, { label: 'main', kind: 3 }, { label: 'after', kind: 6 }]);
  for (const item of answer) assert.deepEqual(Object.keys(item).sort(), ['kind', 'label']);

  // A trigger character changes nothing.
  const triggered = await s.connection.sendRequest('textDocument/completion',
    { textDocument: { uri }, position, context: { triggerKind: 2, triggerCharacter: '.' } });
  assert.deepEqual(triggered, answer);
  await s.stop();
});

test('completion: the keywords alone when the text does not parse, null for an unknown document', async () => {
  const s = new Session();
  await s.initialize();
  const uri = await opened(s, 'broken.kelo', 'fn f(a) {\n  let = \n}\n');
  assert.deepEqual(await s.connection.sendRequest('textDocument/completion',
    { textDocument: { uri }, position: { line: 1, character: 6 } }), KEYWORD_ITEMS);
  assert.equal(await s.connection.sendRequest('textDocument/completion',
    { textDocument: { uri: uriOf('never-opened.kelo') }, position: { line: 0, character: 0 } }), null);
  await s.stop();
});

test('completion: parameters of the last function of an indented file', async () => {
  const s = new Session();
  await s.initialize();
  const uri = await opened(s, 'last.kelo', 'fn last(param)\n  let x = 1\n  x\n');
  const answer = await s.connection.sendRequest('textDocument/completion',
    { textDocument: { uri }, position: { line: 2, character: 2 } });
  assert.deepEqual(answer.slice(KEYWORDS.length), [
    { label: 'param', kind: 6 }, { label: 'x', kind: 6 }, { label: 'last', kind: 3 }]);
  await s.stop();
});

test('documentSymbol: hierarchical symbols with exact fields and ranges', async () => {
  const s = new Session();
  await s.initialize();
  const text = 'const limit = 1\nfn outer(a)\n  let inner = a\n  fn nested()\n    return 1\nfn empty() {}\nexport fn hidden() {}\nif (limit) { let no = 1 }\nlet last = "\u{1F600}"\n';
  const uri = await opened(s, 'outline.kelo', text);
  const answer = await s.connection.sendRequest('textDocument/documentSymbol', { textDocument: { uri } });
  assert.deepEqual(answer, [
    { name: 'limit', kind: 13, range: range(0, 0, 1, 0), selectionRange: range(0, 6, 0, 11) },
    { name: 'outer', kind: 12, range: range(1, 0, 5, 2), selectionRange: range(1, 3, 1, 8),
      children: [
        { name: 'inner', kind: 13, range: range(2, 2, 3, 2), selectionRange: range(2, 6, 2, 11) },
        { name: 'nested', kind: 12, range: range(3, 2, 5, 0), selectionRange: range(3, 5, 3, 11) },
      ] },
    { name: 'empty', kind: 12, range: range(5, 0, 6, 6), selectionRange: range(5, 3, 5, 8) },
    { name: 'last', kind: 13, range: range(8, 0, 8, 15), selectionRange: range(8, 4, 8, 8) },
  ]);
  // Every range holds its selection range, the last declaration's too.
  const inside = (outer, inner) => {
    const before = (p, q) => p.line < q.line || (p.line === q.line && p.character <= q.character);
    return before(outer.start, inner.start) && before(inner.end, outer.end);
  };
  for (const symbol of answer) assert.ok(inside(symbol.range, symbol.selectionRange), symbol.name);
  await s.stop();
});

test('documentSymbol: null when the text does not parse or the document is not open', async () => {
  const s = new Session();
  await s.initialize();
  const uri = await opened(s, 'bad.kelo', 'let = 1\n');
  assert.equal(await s.connection.sendRequest('textDocument/documentSymbol', { textDocument: { uri } }), null);
  assert.equal(await s.connection.sendRequest('textDocument/documentSymbol',
    { textDocument: { uri: uriOf('never-opened.kelo') } }), null);
  const empty = await opened(s, 'empty.kelo', 'print(1)\n');
  assert.deepEqual(await s.connection.sendRequest('textDocument/documentSymbol', { textDocument: { uri: empty } }), []);
  await s.stop();
});

test('workspace/symbol: flat symbol information from the files on disk', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelo-e2e-symbols-'));
  try {
    fs.writeFileSync(path.join(dir, 'a.kelo'), 'fn getFoo()\n  let fooInner = 1\nconst FOOD = 2\n');
    fs.mkdirSync(path.join(dir, '.hidden'));
    fs.writeFileSync(path.join(dir, '.hidden', 'h.kelo'), 'let hiddenFoo = 1\n');
    fs.writeFileSync(path.join(dir, 'broken.kelo'), 'let foo = (\n');
    fs.writeFileSync(path.join(dir, 'upper.KELO'), 'let upperFoo = 1\n');
    const s = new Session();
    await s.initialize({ workspaceFolders: [{ uri: pathToFileURL(dir).href, name: 'w' }] });

    const answer = await s.connection.sendRequest('workspace/symbol', { query: 'FOO' });
    const aUri = pathToFileURL(path.join(dir, 'a.kelo')).href;
    const hUri = pathToFileURL(path.join(dir, '.hidden', 'h.kelo')).href;
    const byName = (x, y) => x.name.localeCompare(y.name);
    assert.deepEqual([...answer].sort(byName), [
      { name: 'FOOD', kind: 13, location: { uri: aUri, range: range(2, 6, 2, 10) } },
      { name: 'getFoo', kind: 12, location: { uri: aUri, range: range(0, 3, 0, 9) } },
      { name: 'hiddenFoo', kind: 13, location: { uri: hUri, range: range(0, 4, 0, 13) } },
    ]);
    for (const symbol of answer) {
      assert.deepEqual(Object.keys(symbol).sort(), ['kind', 'location', 'name']);
      assert.deepEqual(Object.keys(symbol.location).sort(), ['range', 'uri']);
    }
    // Within one file the order is the file's.
    const inA = answer.filter((x) => x.location.uri === aUri).map((x) => x.name);
    assert.deepEqual(inA, ['getFoo', 'FOOD']);

    assert.deepEqual(await s.connection.sendRequest('workspace/symbol', { query: '' }), []);
    assert.deepEqual(await s.connection.sendRequest('workspace/symbol', { query: 'absent' }), []);

    // The open document's outline is null while the other files still answer.
    const broken = pathToFileURL(path.join(dir, 'broken.kelo')).href;
    await s.open(broken, 'let foo = (\n');
    await s.diagnosticsFor(broken);
    assert.equal(await s.connection.sendRequest('textDocument/documentSymbol', { textDocument: { uri: broken } }), null);

    // A change on disk shows in the next search.
    fs.writeFileSync(path.join(dir, 'a.kelo'), 'let renamedFoo = 1\n');
    const again = (await s.connection.sendRequest('workspace/symbol', { query: 'foo' })).map((x) => x.name).sort();
    assert.deepEqual(again, ['hiddenFoo', 'renamedFoo']);
    await s.stop();
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('workspace/symbol: an empty list, never null, without workspace folders', async () => {
  const s = new Session();
  await s.initialize();
  assert.deepEqual(await s.connection.sendRequest('workspace/symbol', { query: 'x' }), []);
  await s.stop();
});
