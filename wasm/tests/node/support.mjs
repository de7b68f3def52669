// What the package's tests share: the package under test, the corpus and
// golden files, and ways to cut data into pieces.
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const shared = path.resolve(repo, '../shared');

/** The built package's directory: CONDENSE_PACKAGE, else build-wasm/package. */
export const packageDir = path.resolve(process.env.CONDENSE_PACKAGE ?? path.join(repo, 'build-wasm/package'));
export const goldenDir = path.resolve(process.env.CONDENSE_GOLDEN ?? path.join(shared, 'golden'));
export const corpusDir = path.resolve(process.env.CONDENSE_CORPUS ?? path.join(shared, 'corpus'));

// The module is instantiated once, when the package loads (synchronously in
// Node, or through WebAssembly.instantiate); the observer keeps its memory
// so that the tests can see how large the heap is.
let memory;
const keep = (instance) => {
  memory ??= Object.values(instance.exports).find((value) => value instanceof WebAssembly.Memory);
};
const { instantiate, Instance } = WebAssembly;
WebAssembly.instantiate = async function (...args) {
  const result = await instantiate.apply(this, args);
  keep(result.instance ?? result);
  return result;
};
WebAssembly.Instance = new Proxy(Instance, {
  construct(target, args, newTarget) {
    const instance = Reflect.construct(target, args, newTarget);
    keep(instance);
    return instance;
  },
});
/** The package's entry for Node, as its export conditions give it. */
const manifest = JSON.parse(readFileSync(path.join(packageDir, 'package.json'), 'utf8'));
const root = manifest.exports?.['.'] ?? {};
export const entry = path.join(packageDir, root.node ?? root.default ?? 'index.js');
/** The package, loaded from packageDir. */
export const condense = await import(pathToFileURL(entry).href);
Object.assign(WebAssembly, { instantiate, Instance });
if (memory === undefined) throw new Error('the package instantiated no module with a memory');

/** The size of the module's heap now, in bytes. */
export const heapSize = () => memory.buffer.byteLength;

/**
 * One past the highest non-zero byte of the heap: memory never handed out
 * stays zero, so this is how much of the heap the module has used so far
 * (memory freed keeps its bytes and still counts).
 */
export function heapUsed() {
  const words = new BigUint64Array(memory.buffer);
  let end = words.length;
  while (end > 0 && words[end - 1] === 0n) end--;
  return end * 8;
}

const read = (file) => new Uint8Array(readFileSync(file));

/** The sets whose every .cnd file is checked, and the concatenation. */
const GOLDEN_SETS = ['canterbury', 'calgary', 'artificial', 'misc'];

/**
 * Each golden file with the corpus data it is the condensed form of:
 * { name, golden(), data() }, read when asked for.
 */
export function goldenCases() {
  const cases = [];
  for (const set of GOLDEN_SETS) {
    for (const file of readdirSync(path.join(goldenDir, set)).sort()) {
      if (!file.endsWith('.cnd')) continue;
      const name = `${set}/${file.slice(0, -'.cnd'.length)}`;
      cases.push({
        name,
        golden: () => read(path.join(goldenDir, set, file)),
        data: () => read(path.join(corpusDir, name)),
      });
    }
  }
  cases.push({ name: 'canterbury.cat', golden: () => read(path.join(goldenDir, 'canterbury.cat.cnd')), data: canterburyCat });
  return cases;
}

let cat;
/** The Canterbury files concatenated in byte order of their names. */
export function canterburyCat() {
  if (cat === undefined) {
    const dir = path.join(corpusDir, 'canterbury');
    const names = readdirSync(dir).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
    cat = new Uint8Array(Buffer.concat(names.map((name) => readFileSync(path.join(dir, name)))));
  }
  return cat;
}

/** One corpus file. */
export const corpusFile = (name) => read(path.join(corpusDir, name));
/** One golden file. */
export const goldenFile = (name) => read(path.join(goldenDir, name));

/** `data` cut into pieces of `size` bytes (the last one shorter). */
export function* piecesOf(data, size) {
  for (let at = 0; at < data.length; at += size) yield data.subarray(at, at + size);
}

/** The arrays joined into one. */
export function concat(arrays) {
  return new Uint8Array(Buffer.concat(arrays.map((a) => Buffer.from(a.buffer, a.byteOffset, a.byteLength))));
}

/** A ReadableStream of `data` in chunks of `size` bytes, each made by `wrap`. */
export function streamOf(data, size, wrap = (chunk) => chunk.slice()) {
  const pieces = piecesOf(data, size);
  return new ReadableStream({
    pull(controller) {
      const { value, done } = pieces.next();
      if (done) controller.close();
      else controller.enqueue(wrap(value));
    },
  });
}

/** Every chunk a ReadableStream gives, joined. */
export async function drain(readable) {
  const chunks = [];
  for await (const chunk of readable) chunks.push(chunk);
  return concat(chunks);
}

/** Byte equality that reports where the arrays first differ, not their contents. */
export function sameBytes(actual, expected, what) {
  if (actual.length !== expected.length) {
    throw new Error(`${what}: ${actual.length} bytes, expected ${expected.length}`);
  }
  const a = Buffer.from(actual.buffer, actual.byteOffset, actual.byteLength);
  if (a.equals(Buffer.from(expected.buffer, expected.byteOffset, expected.byteLength))) return;
  let at = 0;
  while (actual[at] === expected[at]) at++;
  throw new Error(`${what}: first difference at byte ${at}`);
}

/**
 * What the library's C header states, for the tests that hold the package's
 * own lists to it: every numeric #define (by name, as a Number), and the
 * enumerators of condense_status and condense_mode in their order, as
 * [name without its prefix, value].
 */
export function libraryHeader() {
  const text = readFileSync(path.join(repo, 'include/condense/condense.h'), 'utf8');
  const defines = {};
  for (const [, name, value] of text.matchAll(/^#define (CONDENSE_\w+) (?:U?INT\d+_C\()?(0x[0-9A-Fa-f]+|\d+)u?\)?\s*$/gm)) {
    defines[name] = Number(value);
  }
  const enumerators = (type, prefix) => {
    const body = text.match(new RegExp(`typedef enum ${type}[^{]*\\{([^}]*)\\} ${type};`))[1];
    // Comments may hold words in capitals: only NAME = VALUE counts.
    const code = body.replace(/\/\*[\s\S]*?\*\//g, '');
    return [...code.matchAll(new RegExp(`${prefix}(\\w+)\\s*=\\s*(\\d+)`, 'g'))].map(([, name, value]) => [name, Number(value)]);
  };
  return { defines, statuses: enumerators('condense_status', 'CONDENSE_'), modes: enumerators('condense_mode', 'CONDENSE_MODE_') };
}

/** The C header's chunk: the input size past which the modes other than exact span chunks. */
export const CHUNK_SIZE = libraryHeader().defines.CONDENSE_CHUNK_SIZE;
