// Times `kelo check` and `kelo format --check` over a folder of 1,000
// generated Kelo files of about 30 KB each (30 MB), and reports throughput in
// MB/s of source (the fastest of three runs: the machine's other load only
// ever adds time). Every core is used, as the tool uses them.
//   node bench/cli_bench.mjs [build directory]
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { availableParallelism, tmpdir } from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { generateKelo } from './lsp_gen.mjs';

const build = path.resolve(process.argv[2] ?? 'build');
const kelo = path.join(build, 'src/kelo_cli/kelo');
const FILES = 1000;
const RUNS = 3;

const work = mkdtempSync(path.join(tmpdir(), 'kelo-cli-bench-'));
try {
  let bytes = 0;
  for (let i = 0; i < FILES; i++) {
    // Sizes vary a little around 30 KB, so files do not all finish together.
    const text = generateKelo(1300 + (i % 17) * 10);
    const dir = path.join(work, `pkg${i % 20}`);
    mkdirSync(dir, { recursive: true });
    writeFileSync(path.join(dir, `file${i}.kelo`), text);
    bytes += Buffer.byteLength(text);
  }
  console.log(`${FILES} files, ${(bytes / 1e6).toFixed(1)} MB, ${availableParallelism()} cores`);

  for (const args of [['check'], ['check', '--format', 'json'], ['format', '--check']]) {
    const times = [];
    let status;
    for (let run = 0; run < RUNS; run++) {
      const start = performance.now();
      const result = spawnSync(kelo, [...args, work], { maxBuffer: 1 << 30 });
      times.push((performance.now() - start) / 1000);
      status = result.status;
      if (status === 2 || status === null) {
        throw new Error(`kelo ${args.join(' ')} failed (${status}): ${result.stderr.toString().slice(0, 500)}`);
      }
    }
    const best = Math.min(...times);
    console.log(
      `kelo ${args.join(' ').padEnd(22)} ${best.toFixed(2).padStart(6)} s  ${(bytes / 1e6 / best).toFixed(1).padStart(6)} MB/s` +
        `  ${(FILES / best).toFixed(0).padStart(5)} files/s  (exit ${status})`,
    );
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
