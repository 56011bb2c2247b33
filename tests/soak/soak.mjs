// Soak test: one server process takes thousands of random edits, opens,
// closes and requests (some cancelled) on a few documents, round after round,
// for SOAK_SECONDS. It checks that
//   - every request is answered (a cancelled one may answer RequestCancelled),
//   - after each round the diagnostics of every open document are those of its
//     last text, and a closed document's are empty,
//   - the process never exits, and
//   - its resident memory after the last round is within 20% of the memory
//     after the first, and with every document closed it is within 20% (or
//     16 MiB, whichever is larger) of the lowest such reading of the rounds
//     before: nothing piles up round after round.
// Random choices come from SOAK_SEED (printed; set it to replay a run).
//   KELO_LSP_BIN=build/src/kelo_lsp/kelo-lsp SOAK_SECONDS=60 node tests/soak/soak.mjs
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { generateKelo } from '../../bench/lsp_gen.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// The client library of the end-to-end tests (installed by scripts/bootstrap.sh).
const require = createRequire(path.join(here, '../e2e/package.json'));
const lsp = require('vscode-languageserver-protocol/node');

const SERVER = process.env.KELO_LSP_BIN ?? path.resolve(here, '../../build/src/kelo_lsp/kelo-lsp');
const SECONDS = Number(process.env.SOAK_SECONDS ?? 180);
const SEED = Number(process.env.SOAK_SEED ?? Math.floor(Math.random() * 2 ** 31));
const OPS_PER_ROUND = Number(process.env.SOAK_OPS_PER_ROUND ?? 400);
const BIG_LINES = Number(process.env.SOAK_BIG_LINES ?? 100000);
const REQUEST_MS = 120000;  // an answer later than this counts as lost
const SETTLE_MS = 180000;
const MAX_IN_FLIGHT = 16;
// Allowed growth of resident memory from round 1 to the end; a sanitized
// build's own bookkeeping grows with the run, so it passes a larger one. The floor covers stack pages that deeper nesting in later random texts
// touches once and the heap's own bookkeeping.
const MAX_GROWTH = Number(process.env.SOAK_MAX_GROWTH ?? 0.2);
const GROWTH_FLOOR_KIB = 16 * 1024;

console.log(`soak: seed ${SEED}, ${SECONDS} s, server ${SERVER}`);

// mulberry32: small, seedable, good enough to pick edits.
let state = SEED >>> 0;
function random() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const below = (n) => Math.floor(random() * n);
const pick = (list) => list[below(list.length)];

function fail(message) {
  console.error(`soak: FAILED (seed ${SEED}): ${message}`);
  if (server) console.error(`server stderr (tail):\n${stderr.slice(-4000)}`);
  try { server?.kill('SIGKILL'); } catch { /* gone */ }
  console.log('soak: 0 passed, 1 failed');
  process.exit(1);
}

// --- the server ----------------------------------------------------------
let stderr = '';
let exited = false;
const server = spawn(SERVER, [], { stdio: ['pipe', 'pipe', 'pipe'] });
server.stderr.on('data', (d) => { stderr = (stderr + d).slice(-100000); });
server.on('exit', (code, signal) => {
  exited = true;
  if (!shuttingDown) fail(`the server exited (code ${code}, signal ${signal})`);
});
server.on('error', (e) => fail(`could not start the server: ${e.message}`));
let shuttingDown = false;

const connection = lsp.createProtocolConnection(
  new lsp.StreamMessageReader(server.stdout), new lsp.StreamMessageWriter(server.stdin));
// Every publish per URI in arrival order: only the newest matters.
const lastPublished = new Map();
let publishes = 0;
const publishWaiters = new Set();
connection.onNotification(lsp.PublishDiagnosticsNotification.type, (params) => {
  lastPublished.set(params.uri, params.diagnostics);
  publishes++;
  for (const w of [...publishWaiters]) w();
});
connection.onNotification(lsp.LogMessageNotification.type, () => {});
connection.onNotification(lsp.ShowMessageNotification.type, () => {});
connection.listen();

function residentKiB() {
  const status = fs.readFileSync(`/proc/${server.pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]);
}

// --- documents -----------------------------------------------------------
const VALID = generateKelo(300);
const HALF = 'import { a, b } from "./lib"\nfn half(x, y\n  let z = x +\n  if (z > \n    return {\nconst q = half(1, 2'
  + '\nexport let w = `t ${q} and ${ [1, 2'.repeat(3) + '\n';
const SNIPPETS = ['fn ', 'let ', 'const ', 'return ', 'if (', ')', '(', '{', '}', '[', ']', '\n', '\n  ', '  ', ' = ',
  ' + ', '.', ',', ':', '"', '`', '${', '//', '/*', '*/', 'x', 'value', 'f0', 'v1', 'o2.name', 'import { f0 } from "./m"\n',
  'fn g(a, b)\n  return a + b\n', 'let ok = g(1, 2)\n', '<div>{x}</div>', 'é', '😀', '\t', '\r\n', '0x1f', '1e9',
  'export ', 'switch (x) {\ncase 1:\n}\n', 'while (true)\n  break\n', 'try {\n} catch (e) {\n}\n'];
function randomText(length) {
  let out = '';
  while (out.length < length) out += random() < 0.8 ? pick(SNIPPETS) : String.fromCharCode(32 + below(95));
  return out;
}

const docs = [
  { uri: 'file:///kelo-soak/valid.kelo', base: VALID, big: false },
  { uri: 'file:///kelo-soak/half.kelo', base: HALF, big: false },
  { uri: 'file:///kelo-soak/random.kelo', base: randomText(2000), big: false },
  { uri: 'file:///kelo-soak/empty.kelo', base: '', big: false },
  { uri: 'file:///kelo-soak/big.kelo', base: generateKelo(BIG_LINES), big: true },
].map((d) => ({ ...d, text: d.base, open: false, version: 0 }));

function sendOpen(doc, text) {
  doc.text = text;
  doc.open = true;
  doc.version++;
  connection.sendNotification(lsp.DidOpenTextDocumentNotification.type,
    { textDocument: { uri: doc.uri, languageId: 'kelo', version: doc.version, text } });
}
function sendClose(doc) {
  doc.open = false;
  connection.sendNotification(lsp.DidCloseTextDocumentNotification.type, { textDocument: { uri: doc.uri } });
}
function sendChange(doc, text) {
  doc.text = text;
  doc.version++;
  // The server syncs whole texts and keeps the last change of a list: now and
  // then a stale change goes first.
  const changes = random() < 0.1 ? [{ text: randomText(50) }, { text }] : [{ text }];
  connection.sendNotification(lsp.DidChangeTextDocumentNotification.type,
    { textDocument: { uri: doc.uri, version: doc.version }, contentChanges: changes });
}

// A small edit at a random place: insert, delete or replace.
function edited(text) {
  const at = below(text.length + 1);
  const kind = below(3);
  const length = Math.min(text.length - at, below(40));
  if (kind === 0 || length === 0) return text.slice(0, at) + (random() < 0.7 ? pick(SNIPPETS) : randomText(1 + below(30))) + text.slice(at);
  if (kind === 1) return text.slice(0, at) + text.slice(at + length);
  return text.slice(0, at) + randomText(1 + below(20)) + text.slice(at + length);
}

// --- requests ------------------------------------------------------------
const stats = { requests: 0, answered: 0, cancelled: 0, edits: 0, opens: 0, closes: 0 };
const inFlight = new Set();

function positionIn(doc) {
  const lines = doc.big ? BIG_LINES : Math.max(1, doc.text.split('\n').length);
  return { line: below(lines + 1), character: below(40) };
}

const REQUESTS = [
  ['textDocument/hover', (d) => ({ textDocument: { uri: d.uri }, position: positionIn(d) }), true],
  ['textDocument/definition', (d) => ({ textDocument: { uri: d.uri }, position: positionIn(d) }), true],
  ['textDocument/completion', (d) => ({ textDocument: { uri: d.uri }, position: positionIn(d) }), true],
  ['textDocument/references', (d) => ({ textDocument: { uri: d.uri }, position: positionIn(d), context: { includeDeclaration: true } }), true],
  ['textDocument/prepareRename', (d) => ({ textDocument: { uri: d.uri }, position: positionIn(d) }), true],
  ['textDocument/rename', (d) => ({ textDocument: { uri: d.uri }, position: positionIn(d), newName: 'renamed' }), true],
  ['textDocument/documentSymbol', (d) => ({ textDocument: { uri: d.uri } }), false],
  ['textDocument/formatting', (d) => ({ textDocument: { uri: d.uri }, options: { tabSize: 2, insertSpaces: true } }), false],
  ['workspace/symbol', () => ({ query: pick(['f', 'v1', 'half', '']) }), true],
];

async function request(doc) {
  // Whole-document answers of the big text are large: rarely, and mostly cancelled.
  let [method, params, cheap] = pick(REQUESTS);
  const cancel = random() < (doc.big && !cheap ? 0.5 : 0.12);
  if (doc.big && !cheap && !cancel && random() < 0.9) [method, params] = REQUESTS[0];
  while (inFlight.size >= MAX_IN_FLIGHT) await Promise.race(inFlight);
  stats.requests++;
  const source = new lsp.CancellationTokenSource();
  const label = `${method} on ${doc.uri}`;
  let timer;
  const answered = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${label} unanswered after ${REQUEST_MS} ms`)), REQUEST_MS);
    connection.sendRequest(method, params(doc), source.token).then(resolve, reject);
  });
  if (cancel) {
    if (random() < 0.5) source.cancel();
    else setTimeout(() => source.cancel(), below(50));
  }
  const settled = answered.then(
    () => { stats.answered++; },
    (e) => {
      if (cancel && e.code === lsp.LSPErrorCodes.RequestCancelled) stats.cancelled++;
      else fail(`${label}: ${e.message ?? e} (code ${e.code})`);
    },
  ).finally(() => { clearTimeout(timer); inFlight.delete(settled); });
  inFlight.add(settled);
}

// --- rounds --------------------------------------------------------------
function waitUntil(predicate, ms, what) {
  return new Promise((resolve) => {
    const check = () => {
      if (!predicate()) return;
      publishWaiters.delete(check);
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(() => fail(`timed out after ${ms} ms waiting for ${what}`), ms);
    publishWaiters.add(check);
    check();
  });
}

async function round(n) {
  for (let i = 0; i < OPS_PER_ROUND; i++) {
    const doc = docs[below(docs.length)];
    // The big text changes and reopens far less often: each version costs a full analysis.
    const roll = random();
    if (!doc.open) {
      if (!doc.big || roll < 0.05) {
        sendOpen(doc, random() < 0.5 ? doc.base : doc.text);
        stats.opens++;
      }
    } else if (roll < (doc.big ? 0.004 : 0.04)) {
      sendClose(doc);
      stats.closes++;
    } else if (roll < (doc.big ? 0.03 : 0.6)) {
      // A burst of keystrokes, or a single one.
      const burst = random() < 0.3 ? 1 + below(10) : 1;
      for (let k = 0; k < burst; k++) { sendChange(doc, edited(doc.text)); stats.edits++; }
      if (!doc.big && doc.text.length > 20000) sendChange(doc, doc.base);
    } else {
      await request(doc);
    }
    if (i % 50 === 0) await new Promise((r) => setImmediate(r));
  }
  await Promise.all(inFlight);
  // End the round with every document open, on a known text whose one
  // finding names the round: its diagnostics tell that the last text was the
  // one analysed, and every round ends holding the same texts.
  for (const doc of docs) {
    if (!doc.open) {
      sendOpen(doc, doc.text);
      stats.opens++;
    }
    const marker = `mark${n}_${docs.indexOf(doc)}`;
    doc.marker = `\`${marker}\` is declared but its value is never read`;
    sendChange(doc, `${doc.big ? doc.base : VALID}fn ${marker}f()\n  let ${marker} = 1\n  return 0\nexport let e${marker} = ${marker}f()\n`);
  }
  const settledNow = () => docs.every((d) => {
    const last = lastPublished.get(d.uri);
    if (!d.open) return last === undefined || last.length === 0;
    return last !== undefined && last.length === 1 && last[0].message === d.marker;
  });
  await waitUntil(settledNow, SETTLE_MS, `round ${n}'s diagnostics`);
  // Nothing older may come after them.
  await new Promise((r) => setTimeout(r, 300));
  if (!settledNow()) fail(`round ${n}: diagnostics of an older text arrived after the last one`);
}

// --- run -----------------------------------------------------------------
await connection.sendRequest(lsp.InitializeRequest.type,
  { processId: process.pid, rootUri: null, capabilities: {}, workspaceFolders: null });
connection.sendNotification(lsp.InitializedNotification.type, {});
for (const doc of docs) sendOpen(doc, doc.base);

// Closes every open document, waits for the server to drop them, reads its
// resident memory, and opens them again with the texts they had.
async function restingRss(n) {
  const reopen = docs.filter((d) => d.open);
  for (const doc of reopen) sendClose(doc);
  await waitUntil(() => docs.every((d) => (lastPublished.get(d.uri) ?? []).length === 0),
    SETTLE_MS, `round ${n}'s closes`);
  // Trees are freed on a worker a moment after the close: read until steady.
  let before = residentKiB();
  for (let i = 0; i < 20; i++) {
    await new Promise((r) => setTimeout(r, 250));
    const now = residentKiB();
    if (Math.abs(now - before) <= before / 100) break;
    before = now;
  }
  const rss = residentKiB();
  for (const doc of reopen) sendOpen(doc, doc.text);
  return rss;
}

const started = Date.now();
let rounds = 0;
let firstOpenRss = 0;
let lastOpenRss = 0;
let firstRss = 0;
let lowestRss = Infinity;  // at rest, of the rounds before the last
let lastRss = 0;
do {
  rounds++;
  await round(rounds);
  // Freed memory goes back to the system a moment after the last run ends.
  await new Promise((r) => setTimeout(r, 500));
  lastOpenRss = residentKiB();
  if (rounds === 1) firstOpenRss = lastOpenRss;
  if (rounds > 1) lowestRss = Math.min(lowestRss, lastRss);
  lastRss = await restingRss(rounds);
  if (rounds === 1) firstRss = lastRss;
  console.log(`soak: round ${rounds} done at ${((Date.now() - started) / 1000).toFixed(0)} s, `
    + `${stats.edits} edits, ${stats.requests} requests, VmRSS ${(lastOpenRss / 1024).toFixed(1)} MiB, `
    + `at rest ${(lastRss / 1024).toFixed(1)} MiB`);
} while (rounds < 2 || Date.now() - started < SECONDS * 1000);

if (lastOpenRss > firstOpenRss * (1 + MAX_GROWTH)) {
  fail(`resident memory grew from ${(firstOpenRss / 1024).toFixed(1)} MiB after round 1 to ${(lastOpenRss / 1024).toFixed(1)} MiB after round ${rounds}`);
}
if (lastRss - lowestRss > Math.max(lowestRss * MAX_GROWTH, GROWTH_FLOOR_KIB)) {
  fail(`resident memory at rest grew from ${(lowestRss / 1024).toFixed(1)} MiB to ${(lastRss / 1024).toFixed(1)} MiB after round ${rounds}`);
}
shuttingDown = true;
await connection.sendRequest(lsp.ShutdownRequest.type);
connection.sendNotification(lsp.ExitNotification.type);
const code = exited ? server.exitCode : await new Promise((r) => server.on('exit', r));
if (code !== 0) fail(`the server ended with code ${code}`);
connection.dispose();
console.log(`soak: seed ${SEED}: ${rounds} rounds, ${stats.edits} edits, ${stats.opens} opens, ${stats.closes} closes, `
  + `${stats.requests} requests (${stats.answered} answered, ${stats.cancelled} cancelled), ${publishes} diagnostics lists, `
  + `VmRSS ${(firstOpenRss / 1024).toFixed(1)} MiB after round 1 and ${(lastOpenRss / 1024).toFixed(1)} MiB at the end, `
  + `at rest ${(firstRss / 1024).toFixed(1)} and ${(lastRss / 1024).toFixed(1)} MiB`);
console.log('soak: 1 passed, 0 failed');
