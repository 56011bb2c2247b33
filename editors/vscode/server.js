'use strict';
// How the extension starts kelo-lsp, from the `kelo.*` settings. Kept free of the
// `vscode` module so that it can be tested with plain Node.

const INDENT_VARIABLE = 'KELO_IGNORE_INDENT';

/**
 * @param {{ serverPath?: string, interpreterSourceRoot?: string, indentation?: string }} settings
 * @param {Record<string, string | undefined>} environment the editor's own environment
 * @returns {{ command: string, env: Record<string, string | undefined>, initializationOptions: object }}
 */
function serverLaunch(settings, environment) {
  const command = (settings.serverPath || '').trim() || 'kelo-lsp';
  const env = { ...environment };
  // The server (and every parse it makes) reads indentation mode from its environment.
  if (settings.indentation === 'braces') env[INDENT_VARIABLE] = '1';
  else if (settings.indentation === 'blocks') delete env[INDENT_VARIABLE];
  // An empty root is sent as absent: the server then falls back to VIROVAVE_SOURCE_ROOT.
  const root = (settings.interpreterSourceRoot || '').trim();
  const initializationOptions = root ? { virovaveSourceRoot: root } : {};
  return { command, env, initializationOptions };
}

/** The settings whose change needs a new server process. */
const RESTART_SETTINGS = ['kelo.server.path', 'kelo.interpreterSourceRoot', 'kelo.indentation'];

module.exports = { serverLaunch, RESTART_SETTINGS, INDENT_VARIABLE };
