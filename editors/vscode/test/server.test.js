'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { serverLaunch } = require('../server');

test('indentation setting decides KELO_IGNORE_INDENT, leaving the rest of the environment', () => {
  const base = { PATH: '/bin', KELO_IGNORE_INDENT: 'yes' };
  const cases = [
    ['environment', 'yes'],
    [undefined, 'yes'],
    ['braces', '1'],
    ['blocks', undefined],
  ];
  for (const [indentation, expected] of cases) {
    const { env } = serverLaunch({ indentation }, base);
    assert.equal(env.KELO_IGNORE_INDENT, expected, `indentation=${indentation}`);
    assert.equal(env.PATH, '/bin');
  }
  assert.equal(base.KELO_IGNORE_INDENT, 'yes', 'the editor environment is not changed');
});

test('server path and interpreter root: blank values fall back', () => {
  assert.deepEqual(serverLaunch({}, {}).command, 'kelo-lsp');
  assert.deepEqual(serverLaunch({ serverPath: '  ' }, {}).command, 'kelo-lsp');
  assert.deepEqual(serverLaunch({ serverPath: '/opt/kelo/bin/kelo-lsp' }, {}).command, '/opt/kelo/bin/kelo-lsp');
  assert.deepEqual(serverLaunch({ interpreterSourceRoot: ' ' }, {}).initializationOptions, {});
  assert.deepEqual(serverLaunch({ interpreterSourceRoot: '/src/interp ' }, {}).initializationOptions,
    { virovaveSourceRoot: '/src/interp' });
});
