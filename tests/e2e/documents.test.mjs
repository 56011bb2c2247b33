import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Session, uriOf, expectedParseErrorRange } from './helpers.mjs';

const options = { tabSize: 2, insertSpaces: true };

test('didOpen, didChange and didClose publish for the document', async () => {
  const s = new Session();
  await s.initialize();
  const uri = uriOf('a.kelo');

  const broken = 'let a = 1\n  )\n';
  await s.open(uri, broken);
  const first = await s.diagnosticsFor(uri);
  assert.equal(first.version, undefined);
  assert.equal(first.diagnostics.length, 1);
  const [error] = first.diagnostics;
  assert.equal(error.severity, 1);
  assert.deepEqual(Object.keys(error).sort(), ['message', 'range', 'severity']);
  assert.match(error.message, /start: \(2, 3\)/);
  assert.deepEqual(error.range, expectedParseErrorRange(error.message, broken));
  assert.deepEqual(error.range, { start: { line: 1, character: 2 }, end: { line: 1, character: 3 } });

  let seen = s.notifications.length;
  await s.change(uri, 2, '');
  assert.deepEqual((await s.diagnosticsFor(uri, { from: seen })).diagnostics, []);

  seen = s.notifications.length;
  await s.change(uri, 3, '// only a comment\n)');
  const second = await s.diagnosticsFor(uri, { from: seen });
  assert.equal(second.diagnostics.length, 1);
  assert.equal(second.diagnostics[0].range.start.line, 1);

  seen = s.notifications.length;
  await s.close(uri);
  assert.deepEqual((await s.diagnosticsFor(uri, { from: seen })).diagnostics, []);

  seen = s.notifications.length;
  await s.close(uriOf('never-opened.kelo'));
  assert.deepEqual((await s.diagnosticsFor(uriOf('never-opened.kelo'), { from: seen })).diagnostics, []);
  assert.equal(await s.stop(), 0);
});

test('a burst of changes ends with the newest text, never an older one after it', async () => {
  const s = new Session();
  await s.initialize();
  const uri = uriOf('burst.kelo');
  // Change i puts its error on line FILLER + i, so each published list tells which
  // text it came from; the filler makes the runs slow enough to overlap.
  const FILLER = 20000;
  const text = (i) => 'let x = 1\n'.repeat(FILLER) + '\n'.repeat(i) + ')';
  await s.open(uri, text(0));
  const last = 40;
  for (let i = 1; i <= last; i++) s.change(uri, i + 1, text(i));
  await s.diagnosticsFor(uri, { from: 0 });
  await s.waitFor((n) => n.method === 'textDocument/publishDiagnostics'
    && n.params.diagnostics[0]?.range.start.line === FILLER + last);
  // Let any straggler arrive before judging the order.
  await new Promise((r) => setTimeout(r, 300));
  const lines = s.notifications.filter((n) => n.method === 'textDocument/publishDiagnostics')
    .map((n) => n.params.diagnostics[0].range.start.line);
  assert.equal(lines.at(-1), FILLER + last);
  for (let i = 1; i < lines.length; i++) assert.ok(lines[i - 1] < lines[i], `published out of order: ${lines}`);
  await s.stop();
});

test('formatting answers null with a message when the text does not parse, and null for unknown documents', async () => {
  const s = new Session();
  await s.initialize();
  const uri = uriOf('fmt.kelo');
  await s.open(uri, 'let a = (\n');
  await s.diagnosticsFor(uri);
  const answer = await s.connection.sendRequest('textDocument/formatting', { textDocument: { uri }, options });
  assert.equal(answer, null);
  const shown = s.notifications.filter((n) => n.method === 'window/showMessage');
  assert.equal(shown.length, 1);
  assert.equal(shown[0].params.type, 1);
  assert.ok(shown[0].params.message.startsWith('kelo-fmt (formatter): '), shown[0].params.message);

  assert.equal(await s.connection.sendRequest('textDocument/formatting',
    { textDocument: { uri: uriOf('closed.kelo') }, options }), null);
  assert.equal(s.notifications.filter((n) => n.method === 'window/showMessage').length, 1);
  await s.stop();
});
