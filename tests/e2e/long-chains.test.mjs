// Generated code chains a hundred thousand operands; the server answers such
// a document like any other.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Session, uriOf } from './helpers.mjs';

const N = 100000;

test('a 100,000-operand sum and a 100,000-link call chain get diagnostics, hover, references and formatting', async () => {
  const s = new Session();
  await s.initialize();
  const uri = uriOf('chains.kelo');
  const text = `let a = 1\nlet b = a${' + a'.repeat(N)}\nlet c = a${'.f()[0]'.repeat(N / 2)}\nexport let d = b + c + missing\n`;
  await s.open(uri, text);
  const { diagnostics } = await s.diagnosticsFor(uri, { ms: 60000 });
  assert.deepEqual(diagnostics.map((d) => d.code), ['kelo-unresolved-name']);

  const hover = await s.connection.sendRequest('textDocument/hover', { textDocument: { uri }, position: { line: 1, character: 4 } });
  assert.ok(hover, 'hover on b');
  const refs = await s.connection.sendRequest('textDocument/references',
    { textDocument: { uri }, position: { line: 0, character: 4 }, context: { includeDeclaration: true } });
  assert.equal(refs.length, 1 + N + 1 + 1);

  const edits = await s.connection.sendRequest('textDocument/formatting',
    { textDocument: { uri }, options: { tabSize: 2, insertSpaces: true } });
  assert.ok(Array.isArray(edits), 'formatting answers with edits');
  await s.stop();
});
