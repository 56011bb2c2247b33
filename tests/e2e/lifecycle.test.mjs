import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Session, frame } from './helpers.mjs';

test('initialize answers the capabilities and server info, and initialized logs ready', async () => {
  const s = new Session();
  const result = await s.initialize();
  assert.deepEqual(result, {
    capabilities: {
      textDocumentSync: 1,
      hoverProvider: true,
      completionProvider: { triggerCharacters: ['.'] },
      definitionProvider: true,
      referencesProvider: true,
      documentSymbolProvider: true,
      workspaceSymbolProvider: true,
      documentFormattingProvider: true,
      renameProvider: { prepareProvider: true },
    },
    serverInfo: { name: 'kelo-lsp', version: '2.1.0' },
  });
  const log = await s.waitFor((n) => n.method === 'window/logMessage');
  assert.deepEqual(log.params, { type: 3, message: 'kelo-lsp ready' });
  assert.equal(await s.stop(), 0);
  assert.equal(s.notifications.filter((n) => n.method === 'window/logMessage').length, 1);
});

test('requests before initialize are refused and notifications dropped', async () => {
  const s = new Session();
  await assert.rejects(s.connection.sendRequest('textDocument/hover', {
    textDocument: { uri: 'file:///x.kelo' }, position: { line: 0, character: 0 } }), { code: -32002 });
  await s.open('file:///early.kelo', ')');
  await s.initialize();
  // The early didOpen was dropped: the document is not known, so hover and formatting answer null.
  assert.equal(await s.connection.sendRequest('textDocument/formatting',
    { textDocument: { uri: 'file:///early.kelo' }, options: { tabSize: 2, insertSpaces: true } }), null);
  assert.equal(s.notifications.some((n) => n.method === 'textDocument/publishDiagnostics'), false);
  assert.equal(await s.stop(), 0);
});

test('unknown methods, invalid params and requests after shutdown', async () => {
  const s = new Session();
  await s.initialize();
  await assert.rejects(s.connection.sendRequest('textDocument/codeAction', {}), { code: -32601, message: 'Method not found' });
  await assert.rejects(s.connection.sendRequest('textDocument/diagnostic', {}), { code: -32601 });
  await assert.rejects(s.connection.sendRequest('textDocument/hover', { position: 3 }), { code: -32602 });
  await assert.rejects(s.connection.sendRequest('textDocument/didOpen', 'x'), { code: -32601 });
  // An unknown notification is ignored and the server keeps answering.
  await s.connection.sendNotification('kelo/unknown', { a: 1 });
  assert.equal(await s.connection.sendRequest('textDocument/hover',
    { textDocument: { uri: 'file:///none.kelo' }, position: { line: 0, character: 0 } }), null);
  assert.equal(await s.connection.sendRequest('shutdown'), null);
  await assert.rejects(s.connection.sendRequest('textDocument/hover',
    { textDocument: { uri: 'file:///none.kelo' }, position: { line: 0, character: 0 } }), { code: -32600 });
  await s.connection.sendNotification('exit');
  assert.equal(await s.exited, 0);
});

test('exit without shutdown ends with code 1; end of input ends with 0', async () => {
  const a = new Session();
  await a.initialize();
  await a.connection.sendNotification('exit');
  assert.equal(await a.exited, 1);

  const b = new Session();
  await b.initialize();
  b.child.stdin.end();
  assert.equal(await b.exited, 0);

  const c = new Session();
  c.raw(frame(JSON.stringify({ jsonrpc: '2.0', method: 'exit' })));
  assert.equal(await c.exited, 1);
});
