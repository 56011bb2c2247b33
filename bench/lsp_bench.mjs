// Times the server from didOpen, and from a one-character didChange (full
// text), to the publishDiagnostics that follows, for generated files of 1k, 10k
// and 100k lines; reports the server's peak memory and the front end's own
// parse time (kelo-parse) for comparison. The protocol figures use files whose
// last line fails to parse, so the server does exactly what kelo-parse does
// (the whole parse) plus its protocol work; the full pipeline with every
// analysis is timed separately on well-formed files.
//   node bench/lsp_bench.mjs [build directory]
import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { generateKelo } from './lsp_gen.mjs';

const require = createRequire(new URL('../tests/e2e/package.json', import.meta.url));
const lsp = require('vscode-languageserver-protocol/node');

const build = path.resolve(process.argv[2] ?? 'build');
const server = path.join(build, 'src/kelo_lsp/kelo-lsp');
const parseTool = path.join(build, 'src/kelo_parser/kelo-parse');
const SIZES = [1000, 10000, 100000];
const CHANGES = 7; // at most 9: the changed character is a digit

// The fastest of several runs: the machine's other load only ever adds time.
const fastest = (xs) => Math.min(...xs);
const ms = (x) => x.toFixed(1).padStart(8);

function parseTime(file) {
  // Process start-up and file reading are measured on an empty file and subtracted.
  const empty = path.join(path.dirname(file), 'empty.kelo');
  writeFileSync(empty, '');
  const run = (f) => {
    const t0 = performance.now();
    const r = spawnSync(parseTool, [f], { encoding: 'utf8' });
    if (r.status === null || r.status > 1) throw new Error(`kelo-parse failed: ${r.stdout}${r.stderr}`);
    return performance.now() - t0;
  };
  const times = [], base = [];
  for (let i = 0; i < 7; i++) { times.push(run(file)); base.push(run(empty)); }
  return Math.max(fastest(times) - fastest(base), 0);
}

function peakMemoryKb(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmHWM:\s+(\d+)/.exec(status)?.[1] ?? NaN);
}

async function measure(text) {
  const child = spawn(server, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const connection = lsp.createProtocolConnection(
    new lsp.StreamMessageReader(child.stdout), new lsp.StreamMessageWriter(child.stdin));
  let resolvePublish = null;
  connection.onNotification(lsp.PublishDiagnosticsNotification.type, (p) => resolvePublish?.(p));
  connection.listen();
  const published = () => new Promise((resolve) => { resolvePublish = resolve; });
  await connection.sendRequest(lsp.InitializeRequest.type, { processId: null, rootUri: null, capabilities: {} });
  await connection.sendNotification(lsp.InitializedNotification.type, {});

  const uri = 'file:///bench/big.kelo';
  let wait = published();
  let t0 = performance.now();
  await connection.sendNotification(lsp.DidOpenTextDocumentNotification.type,
    { textDocument: { uri, languageId: 'kelo', version: 1, text } });
  const opened = await wait;
  const open = performance.now() - t0;

  const changes = [];
  for (let i = 0; i < CHANGES; i++) {
    // One character of the first function changes; the parse outcome stays the same.
    const changed = text.replace('b * 0', `b * ${i + 1}`);
    wait = published();
    t0 = performance.now();
    await connection.sendNotification(lsp.DidChangeTextDocumentNotification.type,
      { textDocument: { uri, version: i + 2 }, contentChanges: [{ text: changed }] });
    await wait;
    changes.push(performance.now() - t0);
  }
  const peak = peakMemoryKb(child.pid);
  await connection.sendRequest(lsp.ShutdownRequest.type);
  await connection.sendNotification(lsp.ExitNotification.type);
  await new Promise((resolve) => child.on('exit', resolve));
  connection.dispose();
  return { open, change: fastest(changes), peak };
}

const FULL_PIPELINE_SIZES = [1000, 10000, 100000];

const dir = mkdtempSync(path.join(tmpdir(), 'kelo-lsp-bench-'));
try {
  console.log('Protocol layer (text parsed to its last line, then refused):');
  console.log('lines      bytes   open→publish  change→publish   parse alone   protocol share   peak RSS');
  for (const lines of SIZES) {
    const text = generateKelo(lines, { trailingError: true });
    const file = path.join(dir, `gen${lines}.kelo`);
    writeFileSync(file, text);
    const parse = parseTime(file);
    const r = await measure(text);
    const share = parse > 0 ? `${(((r.change - parse) / parse) * 100).toFixed(0)}%` : 'n/a';
    console.log(`${String(lines).padEnd(7)}${String(text.length).padStart(9)} ${ms(r.open)} ms  ${ms(r.change)} ms    ` +
      `${ms(parse)} ms   ${share.padStart(10)}   ${(r.peak / 1024).toFixed(1)} MB`);
  }
  console.log('(protocol share: change→publish minus the parse alone, relative to the parse alone)');
  console.log('\nFull pipeline (well-formed text, every analysis):');
  console.log('lines      bytes   open→publish  change→publish   peak RSS');
  for (const lines of FULL_PIPELINE_SIZES) {
    const text = generateKelo(lines);
    const r = await measure(text);
    console.log(`${String(lines).padEnd(7)}${String(text.length).padStart(9)} ${ms(r.open)} ms  ${ms(r.change)} ms    ` +
      `${(r.peak / 1024).toFixed(1)} MB`);
  }
  console.log('\nOne-line documents (every finding on one line):');
  console.log('shape                                bytes   open→publish  change→publish   peak RSS');
  const oneLine = [
    ['120,000 statements `x;`', 'x;'.repeat(120000) + '\n'],
    ['1,000 pairs `let vN = 1; vN;`', Array.from({ length: 1000 }, (_, i) => `let v${i} = 1; v${i};`).join(' ') + '\n'],
  ];
  for (const [label, text] of oneLine) {
    const r = await measure(text.replace('x;', 'b * 0;'));
    console.log(`${label.padEnd(33)}${String(text.length).padStart(9)} ${ms(r.open)} ms  ${ms(r.change)} ms    ` +
      `${(r.peak / 1024).toFixed(1)} MB`);
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
