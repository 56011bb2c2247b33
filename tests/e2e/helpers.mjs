// Starts the built server and talks to it through the real client library.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { after } from 'node:test';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createProtocolConnection, StreamMessageReader, StreamMessageWriter, InitializeRequest, InitializedNotification, PublishDiagnosticsNotification,
         LogMessageNotification, ShowMessageNotification, ShutdownRequest, ExitNotification,
         DidOpenTextDocumentNotification, DidChangeTextDocumentNotification,
         DidCloseTextDocumentNotification } from 'vscode-languageserver-protocol/node';

const here = path.dirname(fileURLToPath(import.meta.url));
export const SERVER = process.env.KELO_LSP_BIN ?? path.resolve(here, '../../build/src/kelo_lsp/kelo-lsp');

// A test that fails before stopping its server would leave the server, and
// with it the test run, waiting forever: whatever is still running when a
// test file is done is killed.
const running = new Set();
after(() => {
  for (const child of running) child.kill('SIGKILL');
});

// A server built with a sanitizer runs several times slower: the waits for
// its notifications stretch by this factor.
const SLOWDOWN = Number(process.env.KELO_E2E_SLOWDOWN ?? 1);

export function uriOf(name) {
  return `file:///kelo-e2e/${name}`;
}

// A running server: the child process, a connection, and everything the server
// sent on its own (notifications), in arrival order.
export class Session {
  constructor(env = {}) {
    this.child = spawn(SERVER, [], { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
    this.stderr = '';
    this.child.stderr.on('data', (d) => { this.stderr += d; });
    this.exited = once(this.child, 'close').then(([code]) => code);  // after stderr is read
    running.add(this.child);
    this.exited.then(() => running.delete(this.child));
    this.connection = createProtocolConnection(
      new StreamMessageReader(this.child.stdout), new StreamMessageWriter(this.child.stdin));
    this.notifications = [];
    this.waiters = [];
    const record = (method) => (params) => this.#arrive({ method, params });
    for (const type of [PublishDiagnosticsNotification.type, LogMessageNotification.type, ShowMessageNotification.type]) {
      this.connection.onNotification(type, record(type.method));
    }
    this.connection.listen();
  }

  #arrive(message) {
    this.notifications.push(message);
    for (const waiter of [...this.waiters]) waiter();
  }

  // Resolves with the first recorded notification at or after index `from`
  // that matches; fails after `ms`.
  waitFor(predicate, { from = 0, ms = 10000 } = {}) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const found = this.notifications.slice(from).find(predicate);
        if (!found) return false;
        this.waiters = this.waiters.filter((w) => w !== check);
        clearTimeout(timer);
        resolve(found);
        return true;
      };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== check);
        reject(new Error('timed out waiting for a notification; got ' + JSON.stringify(this.notifications.slice(from))));
      }, ms * SLOWDOWN);
      if (!check()) this.waiters.push(check);
    });
  }

  diagnosticsFor(uri, opts) {
    return this.waitFor((n) => n.method === 'textDocument/publishDiagnostics' && n.params.uri === uri, opts)
      .then((n) => n.params);
  }

  async initialize(params = {}) {
    const result = await this.connection.sendRequest(InitializeRequest.type,
      { processId: process.pid, rootUri: null, capabilities: {}, workspaceFolders: null, ...params });
    await this.connection.sendNotification(InitializedNotification.type, {});
    return result;
  }

  open(uri, text) {
    return this.connection.sendNotification(DidOpenTextDocumentNotification.type,
      { textDocument: { uri, languageId: 'kelo', version: 1, text } });
  }

  change(uri, version, text) {
    return this.connection.sendNotification(DidChangeTextDocumentNotification.type,
      { textDocument: { uri, version }, contentChanges: [{ text }] });
  }

  close(uri) {
    return this.connection.sendNotification(DidCloseTextDocumentNotification.type, { textDocument: { uri } });
  }

  // Writes bytes past the client library, for input no client would send.
  raw(bytes) {
    this.child.stdin.write(bytes);
  }

  async stop() {
    if (this.child.exitCode === null) {
      try {
        await this.connection.sendRequest(ShutdownRequest.type);
        await this.connection.sendNotification(ExitNotification.type);
      } catch { /* already gone */ }
    }
    const code = await this.exited;
    this.connection.dispose();
    // Under ThreadSanitizer (halt_on_error makes a race end the server with
    // its own exit code; this catches reports made without it).
    if (/WARNING: ThreadSanitizer/.test(this.stderr)) throw new Error(`the server reported a data race:\n${this.stderr}`);
    return code;
  }
}

export function frame(body) {
  return `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
}

// Where a parse error goes: the first start corner in the message, to the end
// of its line (in bytes), at least one and at most 80 characters.
export function expectedParseErrorRange(message, text) {
  const m = /start: \((\d+), (\d+)\)/.exec(message);
  const line = m ? Math.max(Number(m[1]) - 1, 0) : 0;
  const character = m ? Math.max(Number(m[2]) - 1, 0) : 0;
  const lines = text.split('\n');
  if (text.endsWith('\n')) lines.pop();
  const content = (lines[line] ?? '').replace(/\r$/, '');
  const n = Buffer.byteLength(content);
  return { start: { line, character }, end: { line, character: Math.min(character + 80, Math.max(n, character + 1)) } };
}
