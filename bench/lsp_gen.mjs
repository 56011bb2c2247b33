// Generates a well-formed Kelo file of exactly `lines` lines, in the default
// indentation style.
//   node bench/lsp_gen.mjs 10000 > /tmp/big.kelo
export function generateKelo(lines) {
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
      `let o${i} = { name: "item${i}", value: v${i}, tags: [1, 2, 3] }`,
      `// block ${i}`,
      '',
    );
  }
  while (out.length < lines) out.push('// end');
  return out.join('\n') + '\n';
}

if (import.meta.url === `file://${process.argv[1]}`) {
  process.stdout.write(generateKelo(Number(process.argv[2] ?? 1000)));
}
