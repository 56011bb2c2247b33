// A scripted editor session: starts kelo-lsp, opens every example file and
// prints what an editor would show for it.
//   node examples/session.mjs <path to kelo-lsp> [folder]
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// The client library is installed with the end-to-end tests.
const require = createRequire(new URL('../tests/e2e/package.json', import.meta.url));
const lsp = require('vscode-languageserver-protocol/node');

const [server, folderArg] = process.argv.slice(2);
if (!server) {
  console.error('usage: node examples/session.mjs <kelo-lsp> [folder]');
  process.exit(2);
}
const folder = path.resolve(folderArg ?? path.dirname(new URL(import.meta.url).pathname));
const files = readdirSync(folder).filter((f) => f.endsWith('.kelo')).sort();

const child = spawn(server, [], { stdio: ['pipe', 'pipe', 'inherit'] });
const connection = lsp.createProtocolConnection(
  new lsp.StreamMessageReader(child.stdout), new lsp.StreamMessageWriter(child.stdin));

const published = new Map();
const waiting = new Map();
connection.onNotification(lsp.PublishDiagnosticsNotification.type, ({ uri, diagnostics }) => {
  published.set(uri, diagnostics);
  waiting.get(uri)?.();
});
connection.onNotification(lsp.LogMessageNotification.type, ({ message }) => console.log(`[log] ${message}`));
connection.onNotification(lsp.ShowMessageNotification.type, ({ message }) => console.log(`[message] ${message}`));
connection.listen();

const SEVERITY = { 1: 'error', 2: 'warning', 3: 'info', 4: 'hint' };
const rel = (file) => path.relative(process.cwd(), path.join(folder, file));
const uriOf = (file) => pathToFileURL(path.join(folder, file)).href;
const diagnosticsOf = (uri) => new Promise((resolve) => {
  if (published.has(uri)) return resolve(published.get(uri));
  waiting.set(uri, () => resolve(published.get(uri)));
});

const init = await connection.sendRequest(lsp.InitializeRequest.type, {
  processId: process.pid, rootUri: pathToFileURL(folder).href, capabilities: {},
  workspaceFolders: [{ uri: pathToFileURL(folder).href, name: path.basename(folder) }],
});
console.log(`${init.serverInfo.name} ${init.serverInfo.version}`);
await connection.sendNotification(lsp.InitializedNotification.type, {});

for (const file of files) {
  const uri = uriOf(file);
  await connection.sendNotification(lsp.DidOpenTextDocumentNotification.type,
    { textDocument: { uri, languageId: 'kelo', version: 1, text: readFileSync(path.join(folder, file), 'utf8') } });
  const diagnostics = await diagnosticsOf(uri);
  console.log(`\n${rel(file)}`);
  if (diagnostics.length === 0) console.log('  no problems');
  for (const d of diagnostics) {
    const { line, character } = d.range.start;
    const code = d.code ? ` [${d.code}]` : '';
    console.log(`  ${line + 1}:${character + 1} ${SEVERITY[d.severity] ?? 'note'}${code}: ${d.message}`);
  }
  const edits = await connection.sendRequest(lsp.DocumentFormattingRequest.type,
    { textDocument: { uri }, options: { tabSize: 2, insertSpaces: true } });
  const text = readFileSync(path.join(folder, file), 'utf8');
  if (edits === null) console.log('  formatting: not available for this text');
  else if (edits.length === 1 && edits[0].newText === text) console.log('  formatting: already formatted');
  else console.log('  formatting would give:\n' + edits[0].newText.replace(/^/gm, '    | ').trimEnd());
}

// What an editor shows while someone reads main.kelo: hover, completion, go to
// definition into greet.kelo, references, a rename and the outline.
if (files.includes('main.kelo') && files.includes('greet.kelo')) {
  const uri = uriOf('main.kelo');
  const lines = readFileSync(path.join(folder, 'main.kelo'), 'utf8').split('\n');
  // The position of `word` in the first line (from 1) that holds it after `after`, as an editor sends it.
  const at = (word, after = 0) => {
    const line = lines.findIndex((text, i) => i >= after && new RegExp(`\\b${word}\\b`).test(text));
    if (line < 0) throw new Error(`no ${word} in main.kelo`);
    return { line, character: lines[line].search(new RegExp(`\\b${word}\\b`)) };
  };
  const where = (loc) => `${path.relative(folder, new URL(loc.uri).pathname)}:${loc.range.start.line + 1}:${loc.range.start.character + 1}`;
  const request = (type, position, extra = {}) => connection.sendRequest(type, { textDocument: { uri }, position, ...extra });
  console.log(`\nnavigating ${rel('main.kelo')}`);

  const hover = await request(lsp.HoverRequest.type, at('people', 6));
  console.log('  hover on `people` in the loop:\n' + (hover?.contents.value ?? 'nothing').replace(/^/gm, '    | '));

  const items = await request(lsp.CompletionRequest.type, at('console'));
  const KIND = { 3: 'function', 6: 'variable', 14: 'keyword' };
  const names = (items ?? []).filter((i) => i.kind !== 14).map((i) => `${i.label} (${KIND[i.kind]})`);
  console.log(`  completion inside the loop: ${items?.length ?? 0} items; after the keywords: ${names.join(', ') || 'none'}`);

  const local = await request(lsp.DefinitionRequest.type, at('greet', 7));
  console.log(`  definition of \`greet\` (a call): ${local ? where(local) : 'none'}`);
  const across = await request(lsp.DefinitionRequest.type, at('Banner', 9));
  console.log(`  definition of <Banner> (a JSX tag): ${across ? where(across) : 'none'}`);

  const refs = await request(lsp.ReferencesRequest.type, at('people'), { context: { includeDeclaration: true } });
  console.log(`  references of \`people\`: ${(refs ?? []).map(where).join(', ') || 'none'}`);

  const edit = await request(lsp.RenameRequest.type, at('person'), { newName: 'member' });
  const edits = edit?.changes?.[uri] ?? [];
  console.log(`  rename \`person\` to \`member\`: ${edits.length} edits at ` +
    edits.map((e) => `${e.range.start.line + 1}:${e.range.start.character + 1}`).join(', '));

  const outline = await connection.sendRequest(lsp.DocumentSymbolRequest.type, { textDocument: { uri } });
  const SYMBOL = { 12: 'function', 13: 'variable' };
  const show = (symbols, depth) => symbols.map((s) => `${'  '.repeat(depth)}    ${SYMBOL[s.kind]} ${s.name}\n${show(s.children ?? [], depth + 1)}`).join('');
  console.log(`  outline (exported declarations are not listed):\n${show(outline ?? [], 0).trimEnd() || '    (empty)'}`);
}

// ---- Native modules and built-ins (examples/native) ----
// A second server, as an editor would start for the native/ project on its
// own: its package.json makes it the project root, and its interpreter/ folder
// stands in for the interpreter's Rust sources. Go to definition leaves Kelo
// for the Rust function behind a call; hover on a global links its source.
const nativeFolder = path.join(folder, 'native');
if (existsSync(path.join(nativeFolder, 'package.json')) && existsSync(path.join(nativeFolder, 'app.kelo'))) {
  const nativeChild = spawn(server, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const native = lsp.createProtocolConnection(
    new lsp.StreamMessageReader(nativeChild.stdout), new lsp.StreamMessageWriter(nativeChild.stdin));
  native.listen();
  const sources = path.join(nativeFolder, 'interpreter');
  await native.sendRequest(lsp.InitializeRequest.type, {
    processId: process.pid, rootUri: pathToFileURL(nativeFolder).href, capabilities: {},
    workspaceFolders: [{ uri: pathToFileURL(nativeFolder).href, name: 'native' }],
    initializationOptions: { virovaveSourceRoot: sources },
  });
  await native.sendNotification(lsp.InitializedNotification.type, {});

  const appPath = path.join(nativeFolder, 'app.kelo');
  const appText = readFileSync(appPath, 'utf8');
  const appUri = pathToFileURL(appPath).href;
  await native.sendNotification(lsp.DidOpenTextDocumentNotification.type,
    { textDocument: { uri: appUri, languageId: 'kelo', version: 1, text: appText } });
  const appLines = appText.split('\n');
  // The position of `member` after `receiver.` (or of a plain word), as an editor sends it.
  const on = (receiver, member) => {
    const needle = receiver ? `${receiver}.${member}` : member;
    const line = appLines.findIndex((text) => text.includes(needle));
    return { line, character: appLines[line].indexOf(needle) + needle.length - member.length + 1 };
  };
  const ask = (type, position) => native.sendRequest(type, { textDocument: { uri: appUri }, position });
  const shown = (loc) => {
    if (!loc) return 'none';
    const file = new URL(loc.uri).pathname;
    const text = readFileSync(file, 'utf8').split('\n')[loc.range.start.line] ?? '';
    return `${path.relative(process.cwd(), file)}:${loc.range.start.line + 1}:${loc.range.start.character + 1}\n    | ${text}`;
  };
  const quoted = (hover) => (hover?.contents.value ?? 'nothing').replace(/^/gm, '    | ');
  console.log(`\nnavigating ${rel('native/app.kelo')} (interpreter sources: ${rel('native/interpreter')})`);

  console.log(`  definition of \`geometry.distance\` (a cargo: path crate; Cargo finds it): ${shown(await ask(lsp.DefinitionRequest.type, on('geometry', 'distance')))}`);
  console.log(`  hover on \`distance\`:\n${quoted(await ask(lsp.HoverRequest.type, on('geometry', 'distance')))}`);
  console.log(`  definition of \`clock.nowMillis\` (the native package kelo-clock): ${shown(await ask(lsp.DefinitionRequest.type, on('clock', 'nowMillis')))}`);
  console.log(`  hover on \`unitCircle\` (no Rust function; the crate's pragma file):\n${quoted(await ask(lsp.HoverRequest.type, on('geometry', 'unitCircle')))}`);
  console.log(`  definition of \`console.log\` (a built-in): ${shown(await ask(lsp.DefinitionRequest.type, on('console', 'log')))}`);
  console.log(`  hover on \`setTimeout\`:\n${quoted(await ask(lsp.HoverRequest.type, on(null, 'setTimeout')))}`);

  await native.sendRequest(lsp.ShutdownRequest.type);
  await native.sendNotification(lsp.ExitNotification.type);
  await new Promise((resolve) => nativeChild.on('exit', resolve));
  native.dispose();
}

await connection.sendRequest(lsp.ShutdownRequest.type);
await connection.sendNotification(lsp.ExitNotification.type);
const code = await new Promise((resolve) => child.on('exit', resolve));
connection.dispose();
console.log(`\nserver exited with code ${code}`);
process.exit(code);
