// Times the WebAssembly package against the native library on the same data,
// in one run, interleaved: each round condenses (S) and expands (U) the
// input once on each side, in memory (reading the file is outside the
// timing on both sides), and the medians over the rounds are compared, as
// is the median of each round's own ratio, whose two times are taken moments
// apart and so share the machine's load.
//   node wasm/bench/compare.mjs [--rounds N] [--build DIR] [--package DIR] [FILE]
// FILE defaults to the Canterbury files concatenated. The native side is
// native_time.c, compiled here against DIR/libcondense.a (default build/).
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const { values, positionals } = parseArgs({
  options: {
    rounds: { type: 'string', default: '11' },
    build: { type: 'string', default: path.join(repo, 'build') },
    package: { type: 'string', default: process.env.CONDENSE_PACKAGE ?? path.join(repo, 'build-wasm/package') },
  },
  allowPositionals: true,
});
const rounds = Number(values.rounds);

const work = mkdtempSync(path.join(tmpdir(), 'condense-compare-'));
let input = positionals[0];
if (input === undefined) {
  const dir = path.resolve(repo, '../shared/corpus/canterbury');
  const names = readdirSync(dir).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
  input = path.join(work, 'cat.bin');
  execFileSync('sh', ['-c', `cat ${names.map((n) => `'${path.join(dir, n)}'`).join(' ')} > '${input}'`]);
}

const native = path.join(work, 'native_time');
execFileSync('cc', ['-O2', '-I', path.join(repo, 'include'), path.join(here, 'native_time.c'),
  path.join(values.build, 'libcondense.a'), '-lstdc++', '-lm', '-lpthread', '-o', native]);
const child = spawn(native, [input], { stdio: ['pipe', 'pipe', 'inherit'] });
const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
async function timeNative(command) {
  child.stdin.write(`${command}\n`);
  const { value } = await lines.next();
  const [ns, size] = value.split(' ').map(Number);
  return { ms: ns / 1e6, size };
}

const condense = await import(pathToFileURL(path.join(values.package, 'index.js')).href);
const data = new Uint8Array(readFileSync(input));
const condensed = condense.compress(data);
function timeWasm(command) {
  const start = process.hrtime.bigint();
  const out = command === 'S' ? condense.compress(data) : condense.expand(condensed);
  return { ms: Number(process.hrtime.bigint() - start) / 1e6, size: out.length };
}

// One round of each before timing, so that both sides start warm.
await timeNative('S');
await timeNative('U');
timeWasm('S');
timeWasm('U');
const times = { S: { native: [], wasm: [] }, U: { native: [], wasm: [] } };
for (let round = 0; round < rounds; round++) {
  for (const command of ['S', 'U']) {
    const n = await timeNative(command);
    const w = timeWasm(command);
    if (n.size !== w.size) throw new Error(`${command}: native gave ${n.size} bytes, wasm ${w.size}`);
    times[command].native.push(n.ms);
    times[command].wasm.push(w.ms);
  }
}
child.stdin.end();
rmSync(work, { recursive: true, force: true });

const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];
const mb = data.length / 1e6;
console.log(`${path.basename(input)}: ${data.length} bytes, ${rounds} rounds, medians`);
for (const command of ['S', 'U']) {
  const n = median(times[command].native);
  const w = median(times[command].wasm);
  console.log(`${command}: native ${n.toFixed(1)} ms (${(mb / n * 1e3).toFixed(1)} MB/s), ` +
    `wasm ${w.toFixed(1)} ms (${(mb / w * 1e3).toFixed(1)} MB/s), wasm/native ${(w / n).toFixed(2)}, ` +
    `median of the rounds' own ratios ${median(times[command].wasm.map((ms, i) => ms / times[command].native[i])).toFixed(2)}`);
}
