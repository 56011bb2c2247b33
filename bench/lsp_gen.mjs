// Generates a well-formed Kelo file of exactly `lines` lines, in the default
// indentation style.
//   node bench/lsp_gen.mjs 10000 > /tmp/big.kelo
// With `trailingError`, the last line is a stray `)`: the whole text is lexed
// and parsed before the parse fails, and no analysis runs after it.
export function generateKelo(lines, { trailingError = false } = {}) {
  const out = [];
  for (let i = 0; out.length + 10 <= lines; i++) {
    out.push(
      `fn f${i}(a: number, b: number): number`,
      `  let total = a + b * ${i}`,
      '  if (total > 10)',
      '    total = total - 1',
      '  return total',
      '',
      `const v${i} = f${i}(1, 2)`,
      `export let o${i} = { name: "item${i}", value: v${i}, tags: [1, 2, 3] }`,
      `// block ${i}`,
      '',
    );
  }
  while (out.length < lines - (trailingError ? 1 : 0)) out.push('// end');
  if (trailingError) out.push(')');
  return out.join('\n') + '\n';
}

if (import.meta.url === `file://${process.argv[1]}`) {
  process.stdout.write(generateKelo(Number(process.argv[2] ?? 1000)));
}
