import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Session, uriOf } from './helpers.mjs';

// The formatter has its own layout; the editor's options change nothing.
const options = { tabSize: 8, insertSpaces: false };

async function format(s, name, text) {
  const uri = uriOf(name);
  await s.open(uri, text);
  await s.diagnosticsFor(uri);
  return s.connection.sendRequest('textDocument/formatting', { textDocument: { uri }, options });
}

function apply(text, edit) {
  assert.deepEqual(edit.range.start, { line: 0, character: 0 });
  return edit.newText;
}

test('formatting answers one edit over the whole document, its end in lines and bytes', async () => {
  const s = new Session({ KELO_IGNORE_INDENT: '1' });
  await s.initialize();
  const cases = [
    { name: 'empty.kelo', text: '', end: { line: 0, character: 0 }, newText: '\n' },
    { name: 'two-lines.kelo', text: 'let a=1\nlet b=2\n', end: { line: 2, character: 0 }, newText: 'let a = 1\nlet b = 2\n' },
    // The last line holds 14 bytes but 12 UTF-16 units; the range counts bytes.
    { name: 'no-newline.kelo', text: 'let a = 1\nlet b = "üü"', end: { line: 1, character: 14 }, newText: 'let a = 1\nlet b = "üü"\n' },
    { name: 'blocks.kelo', text: 'if (x) f() // why\n\n\n', end: { line: 3, character: 0 }, newText: 'if (x) {\n  f() // why\n}\n' },
    // Sent even when nothing changes.
    { name: 'done.kelo', text: 'let a = 1\n', end: { line: 1, character: 0 }, newText: 'let a = 1\n' },
  ];
  for (const c of cases) {
    const answer = await format(s, c.name, c.text);
    assert.deepEqual(answer, [{ range: { start: { line: 0, character: 0 }, end: c.end }, newText: c.newText }], c.name);
    // Formatting the result again gives the same text.
    const again = await format(s, `again-${c.name}`, apply(c.text, answer[0]));
    assert.equal(again[0].newText, c.newText, c.name);
  }
  assert.equal(s.notifications.filter((n) => n.method === 'window/showMessage').length, 0);
  await s.stop();
});

test('with indentation tokens active, bodies are written as indented blocks that read back', async () => {
  const s = new Session({ KELO_IGNORE_INDENT: '' });
  await s.initialize();
  try {
    assert.deepEqual(await format(s, 'indent.kelo', 'if (x) f()\n'),
      [{ range: { start: { line: 0, character: 0 }, end: { line: 1, character: 0 } }, newText: 'if (x)\n  f()\n' }]);
    assert.deepEqual(await format(s, 'fn.kelo', 'fn f( a )\n    return   a\n'),
      [{ range: { start: { line: 0, character: 0 }, end: { line: 2, character: 0 } }, newText: 'fn f(a)\n  return a\n' }]);
    // One-line statements are fine in either mode.
    assert.deepEqual(await format(s, 'flat.kelo', 'let   a=1;'),
      [{ range: { start: { line: 0, character: 0 }, end: { line: 0, character: 10 } }, newText: 'let a = 1\n' }]);
    assert.equal(s.notifications.filter((n) => n.method === 'window/showMessage').length, 0);
  } finally {
    await s.stop();
  }
});

test('a text that does not parse is shown with the parser message; an unopened document is null and silent', async () => {
  const s = new Session({ KELO_IGNORE_INDENT: '1' });
  await s.initialize();
  assert.equal(await format(s, 'broken.kelo', 'let = 1\n'), null);
  const shown = s.notifications.filter((n) => n.method === 'window/showMessage');
  assert.deepEqual(shown.map((n) => n.params), [{
    type: 1,
    message: 'kelo-fmt (formatter): Expected Ident, got Assign at Span { start: (1, 5), end: (1, 6) }',
  }]);
  const unopened = await s.connection.sendRequest('textDocument/formatting',
    { textDocument: { uri: uriOf('never-opened.kelo') }, options });
  assert.equal(unopened, null);
  assert.equal(s.notifications.filter((n) => n.method === 'window/showMessage').length, 1);
  await s.stop();
});
