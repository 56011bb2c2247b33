// Times navigation requests through the protocol on a generated 100k-line
// document once its analysis exists (request sent to answer received, the
// fastest and the median of several runs), and workspace/symbol over a folder
// of 1,000 generated files, cold and warm.
//   node bench/nav_bench.mjs [build directory]
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { performance } from 'node:perf_hooks';
import { generateKelo } from './lsp_gen.mjs';

const require = createRequire(new URL('../tests/e2e/package.json', import.meta.url));
const lsp = require('vscode-languageserver-protocol/node');

const build = path.resolve(process.argv[2] ?? 'build');
const server = path.join(build, 'src/kelo_lsp/kelo-lsp');
const RUNS = 9;

async function start(rootUri) {
  const child = spawn(server, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const connection = lsp.createProtocolConnection(
    new lsp.StreamMessageReader(child.stdout), new lsp.StreamMessageWriter(child.stdin));
  const waiting = [];
  connection.onNotification(lsp.PublishDiagnosticsNotification.type, () => waiting.shift()?.());
  connection.listen();
  await connection.sendRequest(lsp.InitializeRequest.type, {
    processId: null, rootUri, capabilities: {},
    workspaceFolders: rootUri ? [{ uri: rootUri, name: 'bench' }] : null,
  });
  await connection.sendNotification(lsp.InitializedNotification.type, {});
  const published = () => new Promise((resolve) => waiting.push(resolve));
  const stop = async () => {
    await connection.sendRequest(lsp.ShutdownRequest.type);
    await connection.sendNotification(lsp.ExitNotification.type);
    await new Promise((resolve) => child.on('exit', resolve));
    connection.dispose();
  };
  return { connection, published, stop };
}

async function time(send) {
  const times = [];
  let answer;
  for (let i = 0; i < RUNS; i++) {
    const t0 = performance.now();
    answer = await send();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  return { min: times[0], median: times[Math.floor(times.length / 2)], answer };
}

const fmt = (x) => `${x.toFixed(2).padStart(7)} ms`;
const row = (label, r, note = '') => console.log(`${label.padEnd(34)}${fmt(r.min)} ${fmt(r.median)}  ${note}`);

const LINES = 100000;
const text = generateKelo(LINES);
const lines = text.split('\n');
// A function in the middle of the file: its parameter `a` and its local `total`.
const middle = lines.findIndex((l, i) => i > LINES / 2 && l.startsWith('fn '));
const inBody = { line: middle + 1, character: lines[middle + 1].indexOf('total') };
const useOfParam = { line: middle + 1, character: lines[middle + 1].indexOf('a +') };
const s = await start(null);
const uri = 'file:///bench/nav.kelo';
const opened = s.published();
await s.connection.sendNotification(lsp.DidOpenTextDocumentNotification.type,
  { textDocument: { uri, languageId: 'kelo', version: 1, text } });
await opened;
const doc = { textDocument: { uri } };
console.log(`${LINES} lines, ${text.length} bytes; request → answer through the protocol`);
console.log(`${'request'.padEnd(34)}${'fastest'.padStart(10)} ${'median'.padStart(10)}`);
row('hover', await time(() => s.connection.sendRequest(lsp.HoverRequest.type, { ...doc, position: inBody })));
row('definition', await time(() => s.connection.sendRequest(lsp.DefinitionRequest.type, { ...doc, position: useOfParam })));
const refs = await time(() => s.connection.sendRequest(lsp.ReferencesRequest.type,
  { ...doc, position: inBody, context: { includeDeclaration: true } }));
row('references', refs, `${refs.answer?.length} locations`);
row('prepareRename', await time(() => s.connection.sendRequest(lsp.PrepareRenameRequest.type, { ...doc, position: inBody })));
const completion = await time(() => s.connection.sendRequest(lsp.CompletionRequest.type, { ...doc, position: inBody }));
row('completion', completion, `${completion.answer?.length} items`);
row('rename', await time(() => s.connection.sendRequest(lsp.RenameRequest.type, { ...doc, position: inBody, newName: 'sum' })));
const symbols = await time(() => s.connection.sendRequest(lsp.DocumentSymbolRequest.type, doc));
row('documentSymbol', symbols, `${symbols.answer?.length} top-level symbols`);
// How much of the large answers is the client reading them, not the server.
for (const [label, answer] of [['completion', completion.answer], ['documentSymbol', symbols.answer]]) {
  const text = JSON.stringify(answer);
  const t0 = performance.now();
  for (let i = 0; i < 5; i++) JSON.parse(text);
  console.log(`  (${label}: ${(text.length / 1e6).toFixed(1)} MB of JSON; JSON.parse alone ${((performance.now() - t0) / 5).toFixed(1)} ms in the client)`);
}
await s.stop();

const dir = mkdtempSync(path.join(tmpdir(), 'kelo-nav-bench-'));
try {
  let bytes = 0;
  for (let i = 0; i < 1000; i++) {
    const sub = path.join(dir, `pkg${i % 20}`);
    mkdirSync(sub, { recursive: true });
    const file = generateKelo(1300).replaceAll(/\b(f|v|o)(\d+)\b/g, `$1${i}_$2`);
    bytes += file.length;
    writeFileSync(path.join(sub, `file${i}.kelo`), file);
  }
  const w = await start(pathToFileURL(dir).href);
  const query = () => w.connection.sendRequest(lsp.WorkspaceSymbolRequest.type, { query: 'f500_1' });
  const t0 = performance.now();
  const first = await query();
  const cold = performance.now() - t0;
  const warm = await time(query);
  console.log(`\nworkspace/symbol over 1,000 files (${(bytes / 1e6).toFixed(1)} MB): ` +
    `cold ${cold.toFixed(0)} ms, warm fastest ${warm.min.toFixed(1)} ms, median ${warm.median.toFixed(1)} ms ` +
    `(${first?.length} symbols)`);
  await w.stop();
} finally {
  rmSync(dir, { recursive: true, force: true });
}
