// Every JavaScript example of the package's README runs against the built
// package: the Node examples as programs importing 'condense-wasm', the browser
// example and fragment in Node with the page's elements stood in for.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { condense, packageDir, sameBytes } from './support.mjs';

// The README that ships: the one in the built package.
const readme = readFileSync(path.join(packageDir, 'README.md'), 'utf8');
const blocks = [...readme.matchAll(/(?:<!-- ([a-z]+ [a-z]+(?:: [a-z]+)?) -->\n)?```js\n([\s\S]*?)```/g)].map(
  ([, kind, code]) => ({ kind, code }),
);

// A directory where 'condense-wasm' resolves to the package, as once installed,
// and './condense/index.js' too, as beside a page.
const work = mkdtempSync(path.join(tmpdir(), 'condense-readme-'));
mkdirSync(path.join(work, 'node_modules'));
symlinkSync(packageDir, path.join(work, 'node_modules', 'condense-wasm'), 'dir');
symlinkSync(packageDir, path.join(work, 'condense'), 'dir');
after(() => rmSync(work, { recursive: true, force: true }));

const sample = new TextEncoder().encode('what a page condenses\n'.repeat(3000));
const file = () => new File([sample], 'sample.txt');

// A bundler example, bundled for Node as the README says and run from a
// folder of its own.
const bundlers = {
  esbuild: async (entry, out) => {
    const esbuild = await import('esbuild');
    await esbuild.build({
      absWorkingDir: work, entryPoints: [entry], bundle: true, platform: 'node', target: 'es2020',
      loader: { '.wasm': 'binary' }, outfile: out, logLevel: 'error',
    });
  },
  webpack: async (entry, out) => {
    const { default: webpack } = await import('webpack');
    const compiler = webpack({
      context: work, mode: 'production', target: 'node', entry: `./${path.basename(entry)}`,
      output: { path: path.dirname(out), filename: path.basename(out) },
    });
    await new Promise((resolve, reject) =>
      compiler.run((error, stats) => (error || stats.hasErrors() ? reject(error ?? new Error(stats.toString())) : resolve())),
    );
  },
};
const bundled = (bundler) => async (code, index) => {
  const entry = path.join(work, `bundled-${index}.mjs`);
  writeFileSync(entry, code);
  const out = path.join(work, `bundle-${index}`, 'app.cjs');
  await bundlers[bundler](entry, out);
  const printed = execFileSync(process.execPath, [out], { cwd: path.dirname(out), encoding: 'utf8' });
  assert.match(printed, /^\d+\n$/, 'the example prints a count');
};

// The Vite example is for a page: built here, it must carry the .wasm into
// its assets (the web stage runs such a build in the browsers).
async function builtByVite(code, index) {
  const { build } = await import('vite');
  const root = path.join(work, `vite-${index}`);
  mkdirSync(root);
  symlinkSync(path.join(work, 'node_modules'), path.join(root, 'node_modules'), 'dir');
  writeFileSync(path.join(root, 'main.mjs'), code);
  writeFileSync(path.join(root, 'index.html'), '<!doctype html><script type="module" src="./main.mjs"></script>\n');
  await build({ root, base: './', configFile: false, logLevel: 'error', build: { outDir: 'dist', target: 'es2020' } });
  const assets = readdirSync(path.join(root, 'dist', 'assets'));
  assert.ok(assets.some((name) => name.endsWith('.wasm')), `assets: ${assets}`);
  assert.ok(assets.some((name) => name.endsWith('.js')), `assets: ${assets}`);
}

const runners = {
  'bundler example: vite': builtByVite,
  'bundler example: esbuild': bundled('esbuild'),
  'bundler example: webpack': bundled('webpack'),
  'node example': (code, index) => {
    const program = path.join(work, `example-${index}.mjs`);
    writeFileSync(program, code);
    const printed = execFileSync(process.execPath, [program], { cwd: work, encoding: 'utf8' });
    assert.notEqual(printed.trim(), '', 'the example prints nothing');
  },
  'browser example': async (code, index) => {
    // The page's <input type="file"> and <output>, enough for the example.
    const listeners = [];
    const input = { files: [file()], addEventListener: (type, listener) => listeners.push([type, listener]) };
    const output = { textContent: '' };
    globalThis.document = { querySelector: (selector) => ({ 'input[type=file]': input, output })[selector] };
    try {
      const module = path.join(work, `example-${index}.mjs`);
      writeFileSync(module, code);
      await import(pathToFileURL(module).href);
      assert.deepEqual(listeners.map(([type]) => type), ['change']);
      await listeners[0][1]();
    } finally {
      delete globalThis.document;
    }
    const condensedSize = condense.compress(sample).length;
    assert.equal(output.textContent, `sample.txt: ${sample.length} bytes, ${condensedSize} condensed`);
  },
  'browser fragment: file': async (code) => {
    const run = new Function('file', 'CompressorStream', `${code}\nreturn condensed;`);
    const condensed = run(file(), condense.CompressorStream);
    sameBytes(new Uint8Array(await new Response(condensed).arrayBuffer()), condense.compress(sample), 'condensed');
  },
};

describe('README examples', () => {
  test('every js block is marked as one kind of example', () => {
    assert.ok(blocks.length >= 4, `${blocks.length} blocks`);
    for (const { kind, code } of blocks) assert.ok(kind in runners, `unmarked block:\n${code}`);
  });
  blocks.forEach(({ kind, code }, index) => {
    if (!(kind in runners)) return;
    test(`${kind} ${index + 1}: ${code.split('\n').find((line) => line && !line.startsWith('import'))}`, () => runners[kind](code, index));
  });
});
