// A document of real size gets every analysis's findings, and a burst of
// changes to it ends with the findings of the last text only.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Session, uriOf } from './helpers.mjs';
import { generateKelo } from '../../bench/lsp_gen.mjs';

const LINES = 10000;
// One unused local, one unresolved name and one unused import, at the end of
// a generated file whose own declarations are all used or exported.
const withFindings = (tag) => generateKelo(LINES)
  + `import { helper${tag} } from "./lib"\nfn tail${tag}(p)\n  let unused${tag} = 1\n  return p + missing${tag}\nexport let t${tag} = tail${tag}(1)\n`;

const summary = (diagnostics) => diagnostics.map((d) => `${d.range.start.line}:${d.code}:${d.message}`);

test('a 10k-line document gets its full diagnostics, unused findings included', async () => {
  const s = new Session();
  await s.initialize();
  const uri = uriOf('large.kelo');
  await s.open(uri, withFindings('A'));
  const { diagnostics } = await s.diagnosticsFor(uri, { ms: 60000 });
  assert.deepEqual(summary(diagnostics), [
    `${LINES + 3}:kelo-unresolved-name:no binding in scope for \`missingA\``,
    `${LINES}:kelo-unused-import:\`helperA\` is imported but never used`,
    `${LINES + 2}:kelo-unused-variable:\`unusedA\` is declared but its value is never read`,
  ]);
  await s.stop();
});

test('a burst of changes to a large document publishes for the last version, never an older one after it', async () => {
  const s = new Session();
  await s.initialize();
  const uri = uriOf('large-burst.kelo');
  await s.open(uri, withFindings('0'));
  const last = 12;
  for (let i = 1; i <= last; i++) s.change(uri, i + 1, withFindings(String(i)));
  await s.waitFor((n) => n.method === 'textDocument/publishDiagnostics'
    && n.params.diagnostics.some((d) => d.message.includes(`missing${last}`)), { ms: 60000 });
  await new Promise((r) => setTimeout(r, 500));
  const versions = s.notifications.filter((n) => n.method === 'textDocument/publishDiagnostics')
    .map((n) => Number(/missing(\d+)/.exec(n.params.diagnostics[0].message)[1]));
  assert.equal(versions.at(-1), last);
  for (let i = 1; i < versions.length; i++) assert.ok(versions[i - 1] < versions[i], `out of order: ${versions}`);
  await s.stop();
});
