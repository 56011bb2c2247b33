// Hover and go to definition out of Kelo: into packages, the Rust crates of
// native modules (through Cargo, offline) and the interpreter's own sources.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { Session, uriOf } from './helpers.mjs';

const DEBIAN_CRATES = '/usr/share/cargo/registry';
const HEX = path.join(DEBIAN_CRATES, 'hex-0.4.3');

const range = (line, from, to) => ({ start: { line, character: from }, end: { line, character: to } });
const at = (uri, line, character) => ({ textDocument: { uri }, position: { line, character } });
const href = (file) => pathToFileURL(file).href;
const MEMBER = '\n\n_Native host module member (e.g. `kelo:macos`); implementation in Rust._';

function realCargo() {
  const found = spawnSync('sh', ['-c', 'command -v cargo'], { encoding: 'utf8' });
  const cargo = found.stdout.trim();
  if (found.status !== 0 || !cargo) {
    assert.fail('cargo is not on PATH: run scripts/bootstrap.sh (it installs Debian\'s cargo), '
      + 'or `apt-get install cargo`');
  }
  if (!fs.existsSync(path.join(HEX, 'Cargo.toml'))) {
    assert.fail(`${HEX} is missing: run scripts/bootstrap.sh (it installs librust-hex-dev)`);
  }
  return cargo;
}

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
  return file;
}

// The line's length in UTF-16 units: where a Rust location's range ends.
function lineEnd(file, line) {
  return fs.readFileSync(file, 'utf8').split('\n')[line].replace(/\r$/, '').length;
}

// A project with a package, a native package, a path crate and a registry
// crate; Cargo reads Debian's crate sources offline, through a wrapper that
// counts its runs.
function nativeProject(dir, cargo) {
  const project = path.join(dir, 'project');
  write(path.join(project, 'package.json'), JSON.stringify({
    name: 'native-e2e',
    kelo: { rustDependencies: { canvas: { path: './rust/canvas' }, hex: '0.4' } },
  }));
  write(path.join(project, 'rust/canvas/Cargo.toml'), '[package]\nname = "canvas"\nversion = "0.1.0"\nedition = "2021"\n');
  const canvasLib = write(path.join(project, 'rust/canvas/src/lib.rs'),
    '//! Drawing for Kelo.\n\npub fn draw_line(x: f64, y: f64) -> bool {\n    x < y\n}\n');
  write(path.join(project, 'node_modules/kelo-paint/package.json'), JSON.stringify({ name: 'kelo-paint', kelo: { module: true } }));
  const paintLib = write(path.join(project, 'node_modules/kelo-paint/src/lib.rs'), 'pub fn brush_size() -> u32 { 3 }\n');
  write(path.join(project, 'node_modules/greeter/package.json'), JSON.stringify({ name: 'greeter', main: './lib/main.kelo' }));
  const greeter = write(path.join(project, 'node_modules/greeter/lib/main.kelo'), '// greeter\nexport function hello(name) = "hi " + name\n');
  const mainText = [
    'import { hello } from "greeter"',
    'import * as paint from "kelo:paint"',
    'import { canvas } from "cargo:canvas"',
    'import * as hex from "cargo:hex"',
    'let greeting: hello = hello("you")',
    'paint.brushSize(3)',
    'canvas.drawLine(0, 1)',
    'hex.encodeUpper("kelo")',
    '',
  ].join('\n');
  const main = write(path.join(project, 'src/main.kelo'), mainText);

  const cargoHome = path.join(dir, 'cargo-home');
  write(path.join(cargoHome, 'config.toml'), `[source.crates-io]\nreplace-with = "debian"\n\n[source.debian]\ndirectory = "${DEBIAN_CRATES}"\n\n[net]\noffline = true\n`);
  const runs = path.join(dir, 'cargo-runs');
  const wrapper = write(path.join(dir, 'cargo-wrapper'), `#!/bin/sh\necho "$*" >> '${runs}'\nexec '${cargo}' "$@"\n`);
  fs.chmodSync(wrapper, 0o755);
  const cargoRuns = () => (fs.existsSync(runs) ? fs.readFileSync(runs, 'utf8').trim().split('\n').length : 0);
  return { project, main, mainText, canvasLib, paintLib, greeter, env: { CARGO: wrapper, CARGO_HOME: cargoHome }, cargoRuns };
}

test('packages, native packages and cargo: crates, path and registry, through hover and definition', async () => {
  const cargo = realCargo();
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'kelo-native-e2e-')));
  const p = nativeProject(dir, cargo);
  const s = new Session(p.env);
  try {
    await s.initialize({ workspaceFolders: [{ uri: href(p.project), name: 'native' }] });
    const uri = href(p.main);
    await s.open(uri, p.mainText);
    await s.diagnosticsFor(uri);
    const definition = (line, character) => s.connection.sendRequest('textDocument/definition', at(uri, line, character));
    const hover = async (line, character) => (await s.connection.sendRequest('textDocument/hover', at(uri, line, character)))?.contents.value;

    // A bare package: the type name follows the import into the package's entry file.
    assert.deepEqual(await definition(4, 15), { uri: href(p.greeter), range: range(1, 16, 21) });
    assert.equal(await hover(4, 24), '**`hello`**\n\nDefined at line 1 col 10');

    // A native package found in node_modules, its member in the package's Rust.
    assert.deepEqual(await definition(5, 8), { uri: href(p.paintLib), range: range(0, 7, lineEnd(p.paintLib, 0)) });
    assert.equal(await hover(5, 8), `**\`brushSize\`**${MEMBER}\n\n[Open Rust implementation](${href(p.paintLib)}#L1)`);
    assert.equal(p.cargoRuns(), 0, 'no Cargo for a package');

    // A cargo: path dependency: Cargo runs once for the crate, then the cache answers.
    const drawLine = { uri: href(p.canvasLib), range: range(2, 7, lineEnd(p.canvasLib, 2)) };
    assert.deepEqual(await definition(6, 9), drawLine);
    assert.equal(p.cargoRuns(), 1);
    assert.equal(await hover(6, 9), `**\`drawLine\`**${MEMBER}\n\n[Open Rust implementation](${href(p.canvasLib)}#L3)`);
    assert.deepEqual(await definition(6, 15), drawLine, 'just after the member');
    assert.equal(p.cargoRuns(), 1, 'the crate root is remembered');

    // A cargo: registry dependency, resolved through a probe project against Debian's sources.
    const hexLib = path.join(HEX, 'src/lib.rs');
    const encodeUpper = fs.readFileSync(hexLib, 'utf8').split('\n').findIndex((l) => l.startsWith('pub fn encode_upper'));
    assert.ok(encodeUpper > 0);
    const expected = { uri: href(hexLib), range: range(encodeUpper, 7, lineEnd(hexLib, encodeUpper)) };
    assert.deepEqual(await definition(7, 6), expected);
    assert.equal(p.cargoRuns(), 2);
    assert.equal(await hover(7, 6), `**\`encodeUpper\`**${MEMBER}\n\n[Open Rust implementation](${href(hexLib)}#L${encodeUpper + 1})`);
    assert.deepEqual(await definition(7, 6), expected);
    assert.equal(p.cargoRuns(), 2, 'the second request does not run Cargo again');
    assert.equal(await s.stop(), 0);
  } finally {
    if (s.child.exitCode === null) s.child.kill();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('built-in globals open the interpreter sources only with a source root', async () => {
  const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'kelo-sources-e2e-')));
  const natives = write(path.join(root, 'crates/kelo_eval/src/natives.rs'), '// natives\n');
  const evalRs = write(path.join(root, 'crates/kelo_eval/src/eval.rs'), '// eval\n');
  const elements = write(path.join(root, 'crates/kelo_ui/src/runtime/mod.rs'), '// elements\n');
  const text = 'console.log("hi")\nlet v = <span>hi</span>\n';
  const global = '**`console`**\n\n_Interpreter root global (no lexical declaration in this file)._';
  const startOf = (file, line) => ({ uri: href(file), range: range(line, 0, 0) });
  try {
    for (const [how, env, options] of [
      ['the initialization option', { VIROVAVE_SOURCE_ROOT: '' }, { virovaveSourceRoot: root }],
      ['the environment', { VIROVAVE_SOURCE_ROOT: root }, undefined],
    ]) {
      const s = new Session(env);
      await s.initialize({ initializationOptions: options });
      const uri = uriOf('builtins.kelo');
      await s.open(uri, text);
      await s.diagnosticsFor(uri);
      assert.deepEqual(await s.connection.sendRequest('textDocument/definition', at(uri, 0, 9)), startOf(natives, 27), how);
      assert.deepEqual(await s.connection.sendRequest('textDocument/definition', at(uri, 0, 2)), startOf(evalRs, 99), how);
      assert.deepEqual(await s.connection.sendRequest('textDocument/definition', at(uri, 1, 10)), startOf(elements, 40), how);
      assert.equal((await s.connection.sendRequest('textDocument/hover', at(uri, 0, 2))).contents.value,
        `${global}\n\n[Open in Kelo sources](${href(evalRs)}#L100) (\`crates/kelo_eval/src/eval.rs\`)`, how);
      assert.equal(await s.stop(), 0);
    }

    const s = new Session({ VIROVAVE_SOURCE_ROOT: '' });
    await s.initialize();
    const uri = uriOf('builtins.kelo');
    await s.open(uri, text);
    await s.diagnosticsFor(uri);
    assert.equal(await s.connection.sendRequest('textDocument/definition', at(uri, 0, 9)), null);
    assert.equal((await s.connection.sendRequest('textDocument/hover', at(uri, 0, 2))).contents.value, global);
    assert.equal(await s.stop(), 0);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
