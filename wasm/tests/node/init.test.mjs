// Loading the module: every call waits for init() in the entry bundlers
// take (core.js), which takes each kind of source; Node's entry loads it as
// it is imported. Each case imports a fresh copy of core.js (a query makes
// it another module), so that each loads the module anew.
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { condense, entry, goldenFile, corpusFile, packageDir, sameBytes } from './support.mjs';

const wasmFile = path.join(packageDir, 'condense_core.wasm');
const wasmBytes = () => new Uint8Array(readFileSync(wasmFile));
let copies = 0;
const freshCore = () => import(`${pathToFileURL(path.join(packageDir, 'core.js')).href}?copy=${++copies}`);

const data = corpusFile('canterbury/grammar.lsp');
const golden = goldenFile('canterbury/grammar.lsp.cnd');

describe('init', () => {
  test('before init() every call says to await it', async () => {
    const core = await freshCore();
    assert.equal(core.version, undefined);
    for (const call of [() => core.compress(data), () => new core.Expander(), () => core.statusName(1)]) {
      assert.throws(call, /await init\(\) first/);
    }
  });

  const sources = [
    ['the bytes', () => wasmBytes()],
    ['an ArrayBuffer', () => wasmBytes().buffer],
    ['a Response', () => new Response(wasmBytes(), { headers: { 'Content-Type': 'application/wasm' } })],
    ['a Response of another type', () => new Response(wasmBytes())],
    ['a promise of a Response', () => Promise.resolve(new Response(wasmBytes()))],
    ['a compiled module', () => new WebAssembly.Module(wasmBytes())],
  ];
  for (const [what, source] of sources) {
    test(`from ${what}`, async () => {
      const core = await freshCore();
      await core.init(source());
      sameBytes(core.compress(data), golden, 'compress');
      assert.equal(core.version, condense.version);
      // Loaded once: a second init() loads nothing, whatever it is given.
      await core.init('not a URL that is ever fetched');
    });
  }

  test('initSync from the bytes', async () => {
    const core = await freshCore();
    assert.equal(core.initSync(wasmBytes()), true);
    sameBytes(core.compress(data), golden, 'compress');
    assert.equal(core.initSync(wasmBytes()), false);
  });

  test('a failed init() can be tried again', async () => {
    const core = await freshCore();
    await assert.rejects(core.init(new Uint8Array([0, 1, 2, 3])), WebAssembly.CompileError);
    await assert.rejects(core.init(new Response('missing', { status: 404 })), /HTTP 404/);
    await core.init(wasmBytes());
    sameBytes(core.compress(data), golden, 'compress');
  });

  test("Node's entry is loaded as it is imported", () => {
    assert.equal(path.basename(entry), 'node.js');
    sameBytes(condense.compress(data), golden, 'compress');
  });

  // Where the .wasm is not beside it (as in a bundle), Node's entry waits
  // for init(), which also takes a path or a file: URL.
  const paths = [
    ['a path', () => wasmFile],
    ['a file: URL', () => pathToFileURL(wasmFile)],
    ['a file: URL as a string', () => pathToFileURL(wasmFile).href],
  ];
  for (const [what, source] of paths) {
    test(`Node's entry without the .wasm beside it, then init() from ${what}`, async () => {
      const folder = mkdtempSync(path.join(tmpdir(), 'condense-entry-'));
      try {
        for (const file of ['node.js', 'core.js', 'condense_core.js']) copyFileSync(path.join(packageDir, file), path.join(folder, file));
        const node = await import(pathToFileURL(path.join(folder, 'node.js')).href);
        assert.throws(() => node.compress(data), /await init\(\) first/);
        await node.init(source());
        sameBytes(node.compress(data), golden, 'compress');
      } finally {
        rmSync(folder, { recursive: true, force: true });
      }
    });
  }
});
