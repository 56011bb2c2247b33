'use strict';
// Starts kelo-lsp for .kelo files and restarts it when its settings change.
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');
const { serverLaunch, RESTART_SETTINGS } = require('./server');

/** @type {LanguageClient | undefined} */
let client;
/** @type {vscode.OutputChannel | undefined} */
let output;

function settings() {
  const config = vscode.workspace.getConfiguration('kelo');
  return {
    serverPath: config.get('server.path'),
    interpreterSourceRoot: config.get('interpreterSourceRoot'),
    indentation: config.get('indentation'),
  };
}

async function start() {
  const launch = serverLaunch(settings(), process.env);
  const serverOptions = { command: launch.command, args: [], options: { env: launch.env } };
  const clientOptions = {
    documentSelector: [{ scheme: 'file', language: 'kelo' }, { scheme: 'untitled', language: 'kelo' }],
    initializationOptions: launch.initializationOptions,
    outputChannel: output,
    synchronize: { fileEvents: vscode.workspace.createFileSystemWatcher('**/{*.kelo,package.json}') },
  };
  client = new LanguageClient('kelo', 'Kelo', serverOptions, clientOptions);
  try {
    await client.start();
  } catch (error) {
    void vscode.window.showErrorMessage(
      `Kelo: could not start '${launch.command}' (${error && error.message ? error.message : error}). ` +
        'Set "kelo.server.path" to the kelo-lsp executable.');
  }
}

async function stop() {
  const running = client;
  client = undefined;
  if (running) await running.stop().catch(() => undefined);
}

async function restart() {
  await stop();
  await start();
}

/** @param {vscode.ExtensionContext} context */
async function activate(context) {
  output = vscode.window.createOutputChannel('Kelo');
  context.subscriptions.push(
    output,
    vscode.commands.registerCommand('kelo.restartServer', restart),
    vscode.workspace.onDidChangeConfiguration((event) => {
      if (RESTART_SETTINGS.some((key) => event.affectsConfiguration(key))) void restart();
    }),
  );
  await start();
}

function deactivate() {
  return stop();
}

module.exports = { activate, deactivate };
