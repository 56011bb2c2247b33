import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { Session, uriOf } from './helpers.mjs';

const range = (line, from, to) => ({ start: { line, character: from }, end: { line, character: to } });

async function opened(s, name, text) {
  const uri = uriOf(name);
  await s.open(uri, text);
  await s.diagnosticsFor(uri);
  return uri;
}

const at = (uri, line, character) => ({ textDocument: { uri }, position: { line, character } });

test('hover answers Markdown, with a range only over a name the resolver knows', async () => {
  const s = new Session();
  await s.initialize();
  const uri = await opened(s, 'hover.kelo', 'let x: number = 1\nx + 1\ntype Pt = { x: number }\nlet p: Pt = { x }\n');

  assert.deepEqual(await s.connection.sendRequest('textDocument/hover', at(uri, 1, 0)), {
    contents: { kind: 'markdown', value: '**`x`**\n\n```kelo\nlet x: number\n```\n\nDefined at line 1 col 5' },
    range: range(1, 0, 1),
  });
  assert.deepEqual(await s.connection.sendRequest('textDocument/hover', at(uri, 3, 8)), {
    contents: { kind: 'markdown', value: '**`Pt`**\n\n```kelo\ntype Pt = { x: number }\n```' },
  });
  assert.equal(await s.connection.sendRequest('textDocument/hover', at(uri, 1, 3)), null, 'on white space');
  assert.equal(await s.connection.sendRequest('textDocument/hover', at(uriOf('closed.kelo'), 0, 0)), null);
  assert.equal(await s.stop(), 0);
});

test('definition answers one Location, across files through a relative import, or null', async () => {
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'kelo-nav-e2e-')));
  try {
    fs.writeFileSync(path.join(dir, 'lib.kelo'), '// helpers\nexport function area(w, h) = w * h\n');
    const mainText = 'import { area as size } from "./lib"\nlet a: size = size(1, 2)\nlet b = a\n';
    fs.writeFileSync(path.join(dir, 'main.kelo'), mainText);
    const s = new Session();
    await s.initialize({ workspaceFolders: [{ uri: pathToFileURL(dir).href, name: 'nav' }] });
    const uri = pathToFileURL(path.join(dir, 'main.kelo')).href;
    await s.open(uri, mainText);
    await s.diagnosticsFor(uri);

    const definition = (line, character) => s.connection.sendRequest('textDocument/definition', at(uri, line, character));
    // In the document: the use of `a`, and the call of the imported name (its specifier).
    assert.deepEqual(await definition(2, 8), { uri, range: range(1, 4, 5) });
    assert.deepEqual(await definition(1, 14), { uri, range: range(0, 17, 21) });
    // A type name is not resolved in the document: the import is followed.
    assert.deepEqual(await definition(1, 8), { uri: pathToFileURL(path.join(dir, 'lib.kelo')).href, range: range(1, 16, 20) });
    assert.equal(await definition(2, 1), null, 'the keyword is no known word');
    assert.equal(await s.stop(), 0);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('references, prepareRename and rename stay in the document', async () => {
  const s = new Session();
  await s.initialize();
  const uri = await opened(s, 'refs.kelo', 'let x = 1\nlet o = { x }\nx = x + 1\n');

  const locations = [range(0, 4, 5), range(1, 10, 11), range(2, 0, 1), range(2, 4, 5)].map((r) => ({ uri, range: r }));
  for (const includeDeclaration of [true, false]) {
    assert.deepEqual(await s.connection.sendRequest('textDocument/references',
      { ...at(uri, 2, 4), context: { includeDeclaration } }), locations);
  }
  assert.equal(await s.connection.sendRequest('textDocument/references',
    { ...at(uri, 0, 9), context: { includeDeclaration: true } }), null);

  assert.deepEqual(await s.connection.sendRequest('textDocument/prepareRename', at(uri, 1, 10)),
    { range: range(1, 10, 11), placeholder: 'x' });
  assert.equal(await s.connection.sendRequest('textDocument/prepareRename', at(uri, 0, 3)), null);

  const edit = await s.connection.sendRequest('textDocument/rename', { ...at(uri, 0, 4), newName: 'count' });
  assert.deepEqual(edit, {
    changes: {
      [uri]: [
        { range: range(2, 4, 5), newText: 'count' },
        { range: range(2, 0, 1), newText: 'count' },
        // The shorthand property keeps its key.
        { range: range(1, 10, 11), newText: 'x: count' },
        { range: range(0, 4, 5), newText: 'count' },
      ],
    },
  });

  const broken = await opened(s, 'broken.kelo', 'let x = (\n');
  assert.equal(await s.connection.sendRequest('textDocument/rename', { ...at(broken, 0, 4), newName: 'y' }), null);
  assert.equal(await s.stop(), 0);
});
