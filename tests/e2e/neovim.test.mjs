// The Neovim setup of editors/nvim, driven in a real headless Neovim against
// the built server: neovim/session.lua makes the requests through Neovim's own
// LSP client and writes what Neovim received; this file checks it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { SERVER } from './helpers.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const examples = path.join(repo, 'examples');
const hasNeovim = spawnSync('nvim', ['--version'], { stdio: 'ignore' }).status === 0;
// scripts/bootstrap.sh installs Neovim: CI must not pass by skipping.
const skip = !hasNeovim && !process.env.CI ? 'nvim is not installed (scripts/bootstrap.sh installs it)' : false;

// Runs the session; Neovim is killed if it outlives `limitMs`, whatever it is doing.
function runSession(limitMs) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'kelo-nvim-'));
  const resultPath = path.join(home, 'result.json');
  const child = spawn('nvim', ['--headless', '--clean', '-n', '-i', 'NONE',
    '--cmd', `set rtp^=${path.join(repo, 'editors/nvim')}`,
    '-c', `luafile ${path.join(here, 'neovim/session.lua')}`], {
    cwd: home,
    stdio: ['ignore', 'pipe', 'pipe'],
    env: {
      ...process.env,
      KELO_IGNORE_INDENT: '',
      KELO_LSP_BIN: SERVER, KELO_EXAMPLES: examples, KELO_NVIM_RESULT: resultPath,
      KELO_NVIM_TIMEOUT_MS: String(limitMs - 5000),
      // Neovim's own state and the LSP log stay out of the user's home.
      XDG_CONFIG_HOME: home, XDG_CACHE_HOME: home, XDG_STATE_HOME: home, XDG_DATA_HOME: home,
    },
  });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  return new Promise((resolve) => {
    const killer = setTimeout(() => child.kill('SIGKILL'), limitMs);
    child.on('exit', (code, signal) => {
      clearTimeout(killer);
      const result = fs.existsSync(resultPath) ? JSON.parse(fs.readFileSync(resultPath, 'utf8')) : null;
      fs.rmSync(home, { recursive: true, force: true });
      resolve({ code, signal, output, result });
    });
  });
}

test('Neovim with editors/nvim: diagnostics, hover, go to definition and formatting', { skip, timeout: 90_000 },
  async () => {
    const { code, signal, output, result } = await runSession(60_000);
    assert.ok(result, `Neovim wrote no result (exit ${code}, signal ${signal}):\n${output}`);
    assert.equal(result.error, undefined, `${result.error}\n${output}`);
    assert.equal(code, 0, output);
    assert.deepEqual(result.steps, ['setup', 'diagnostics', 'hover', 'definition', 'formatting']);

    // ftdetect gave the file type, and the FileType autocommand attached the server.
    assert.equal(result.filetype, 'kelo');
    assert.equal(result.client, 'kelo-lsp');

    // findings.kelo: Neovim's diagnostics are 0-based lines; severity 1 is an error.
    const found = result.diagnostics.map((d) => `${d.lnum}:${d.severity}:${d.message}`);
    assert.ok(found.includes("1:2:Type 'string' is not assignable to type 'number'."), found.join('\n'));
    assert.ok(found.some((d) => d.startsWith('2:1:') && d.includes('undefinedName')), found.join('\n'));

    assert.equal(result.hover.kind, 'markdown');
    assert.match(result.hover.value, /const people: Person\[\]/);

    // <Banner> in main.kelo is the component declared on line 8 of greet.kelo.
    const definition = Array.isArray(result.definition) ? result.definition[0] : result.definition;
    assert.equal(definition.uri, `file://${path.join(examples, 'greet.kelo')}`);
    assert.deepEqual(definition.range.start, { line: 7, character: 10 });
    assert.deepEqual(result.jump, { file: 'greet.kelo', cursor: [8, 10] });

    // The edits, applied by Neovim to the unsaved buffer.
    assert.ok(result.formatting_edits > 0);
    assert.equal(result.modified, true);
    assert.deepEqual(result.formatted, [
      '// Valid, but laid out by hand: the formatter has something to say.',
      'fn area(w: number, h: number): number',
      '  return w * h',
      'let sizes = [area(2, 3), area(4, 5)]',
    ]);
  });
