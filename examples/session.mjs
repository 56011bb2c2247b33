// A scripted editor session: starts kelo-lsp, opens every example file and
// prints what an editor would show for it.
//   node examples/session.mjs <path to kelo-lsp> [folder]
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { readdirSync, readFileSync } from 'node:fs';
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

await connection.sendRequest(lsp.ShutdownRequest.type);
await connection.sendNotification(lsp.ExitNotification.type);
const code = await new Promise((resolve) => child.on('exit', resolve));
connection.dispose();
console.log(`\nserver exited with code ${code}`);
process.exit(code);
