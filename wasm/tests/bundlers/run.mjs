// Builds a small application (app.mjs) against the package with esbuild
// and with webpack, for a page and for Node, and with Vite for a page, as
// the package README's recipes do, and runs each: the Node bundles in
// Node, the page bundles in headless
// Chromium and Firefox (Debian's, through puppeteer-core). Also runs a
// CommonJS program against the package, and prints the size of each
// bundle. Ends with "N passed, N failed".
//   node wasm/tests/bundlers/run.mjs --package build-wasm/package --work DIR
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { cp, mkdir, mkdtemp, readdir, rm, stat, writeFile } from 'node:fs/promises';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { parseArgs } from 'node:util';
import * as esbuild from 'esbuild';
import puppeteer from 'puppeteer-core';
import { build as viteBuild } from 'vite';
import webpack from 'webpack';
import { serve } from '../browser/server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const { values } = parseArgs({
  options: {
    package: { type: 'string' },
    work: { type: 'string' },
    browsers: { type: 'string', default: 'chromium,firefox' },
  },
});
const packageDir = resolve(values.package ?? join(here, '../../../build-wasm/package'));
const work = await mkdtemp(join(resolve(values.work ?? '/tmp'), 'bundlers-'));

let passed = 0;
let failed = 0;
async function check(what, work) {
  try {
    const detail = await work();
    passed++;
    console.log(`ok - ${what}${detail ? `: ${detail}` : ''}`);
  } catch (error) {
    failed++;
    console.log(`not ok - ${what}\n  ${String(error?.stack ?? error).replaceAll('\n', '\n  ')}`);
  }
}

// The application beside the package installed as node_modules/condense-wasm.
const app = join(work, 'app');
await mkdir(join(app, 'node_modules'), { recursive: true });
await cp(packageDir, join(app, 'node_modules', 'condense-wasm'), { recursive: true });
for (const file of ['app.mjs', 'entry-esbuild.mjs', 'entry-webpack.mjs', 'entry-vite.mjs', 'consumer.cjs']) {
  await cp(join(here, file), join(app, file));
}

// The answer of a run of the application: its line "condense app: {...}".
function answerOf(line) {
  const match = /^condense app: (\{.*\})$/m.exec(line);
  if (match === null) throw new Error(`no answer: ${line}`);
  const answer = JSON.parse(match[1]);
  if (!answer.roundTrip || !answer.streamed || answer.digest !== 32 || !answer.version) {
    throw new Error(`a wrong answer: ${match[1]}`);
  }
  return `${answer.input} bytes condensed to ${answer.condensed}, library ${answer.version}`;
}

async function sizes(folder) {
  const parts = [];
  for (const name of (await readdir(folder, { recursive: true })).sort()) {
    const info = await stat(join(folder, name));
    if (name.endsWith('.html') || info.isDirectory()) continue;
    parts.push(`${name} ${info.size} B`);
  }
  return parts.join(', ');
}

const page = (folder) =>
  writeFile(join(folder, 'index.html'), '<!doctype html><meta charset="utf-8"><title>loading</title><link rel="icon" href="data:,"><script src="app.js"></script>\n');

// ---- Builds ----------------------------------------------------------------

const builds = {
  // esbuild's defaults for these platforms: iife for the browser, cjs for
  // Node, neither of which takes a top-level await; es2020 either way.
  'esbuild, browser': async (out) => {
    const result = await esbuild.build({
      absWorkingDir: app, entryPoints: ['entry-esbuild.mjs'], bundle: true, minify: true,
      platform: 'browser', target: 'es2020', loader: { '.wasm': 'file' }, outdir: out,
      entryNames: 'app', logLevel: 'silent',
    });
    if (result.warnings.length > 0) throw new Error(`esbuild warns: ${JSON.stringify(result.warnings)}`);
    await page(out);
  },
  'esbuild, node': async (out) => {
    const result = await esbuild.build({
      absWorkingDir: app, entryPoints: ['entry-esbuild.mjs'], bundle: true, minify: true,
      platform: 'node', target: 'node18', loader: { '.wasm': 'binary' }, outfile: join(out, 'app.cjs'),
      logLevel: 'silent',
    });
    // A CommonJS bundle has no import.meta: esbuild says so of node.js's
    // attempt to find the file beside it, which init(bytes) makes needless.
    const others = result.warnings.filter((warning) => !warning.id.includes('import-meta'));
    if (others.length > 0) throw new Error(`esbuild warns: ${JSON.stringify(others)}`);
  },
  'webpack, web': (out) => runWebpack('web', out, 'app.js').then(() => page(out)),
  'webpack, node': (out) => runWebpack('node', out, 'app.cjs'),
  // Vite builds from a page of its own, whose module script is the entry.
  'Vite, browser': async (out) => {
    await writeFile(
      join(app, 'index.html'),
      '<!doctype html><meta charset="utf-8"><title>loading</title><link rel="icon" href="data:,">' +
        '<script type="module" src="./entry-vite.mjs"></script>\n',
    );
    await viteBuild({
      root: app, base: './', configFile: false, logLevel: 'error',
      build: { outDir: out, emptyOutDir: true, target: 'es2020' },
    });
  },
};

function runWebpack(target, out, filename) {
  const compiler = webpack({
    context: app, mode: 'production', target, entry: './entry-webpack.mjs',
    output: { path: out, filename, clean: true }, devtool: false,
  });
  return new Promise((resolveBuild, reject) => {
    compiler.run((error, stats) => {
      compiler.close(() => {});
      if (error) return reject(error);
      const info = stats.toJson({ all: false, errors: true, warnings: true });
      if (stats.hasErrors()) return reject(new Error(info.errors.map((e) => e.message).join('\n')));
      // Only the size hints of production mode; anything else fails.
      const warnings = info.warnings.filter((w) => !/size limit|performance/i.test(w.message));
      if (warnings.length > 0) return reject(new Error(warnings.map((w) => w.message).join('\n')));
      resolveBuild();
    });
  });
}

const run = promisify(execFile);
const built = {};
for (const [name, build] of Object.entries(builds)) {
  const out = join(work, name.replace(/\W+/g, '-'));
  await check(`${name}: builds`, async () => {
    await build(out);
    built[name] = out;
    return sizes(out);
  });
}

// ---- Node ------------------------------------------------------------------

for (const name of ['esbuild, node', 'webpack, node']) {
  if (!built[name]) continue;
  await check(`${name}: runs in Node`, async () => {
    // From a folder of its own: nothing but the bundle's files to load.
    const { stdout } = await run(process.execPath, [join(built[name], 'app.cjs')], { cwd: built[name] });
    return answerOf(stdout);
  });
}
await check('a CommonJS program: require() and import()', async () => {
  const { stdout } = await run(process.execPath, ['consumer.cjs'], { cwd: app });
  if (!/^condense app: CommonJS/m.test(stdout)) throw new Error(`no answer: ${stdout}`);
});

// ---- Browsers --------------------------------------------------------------

function findExecutable(variable, names) {
  if (process.env[variable]) return process.env[variable];
  for (const folder of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of names) if (folder && existsSync(join(folder, name))) return join(folder, name);
  }
  return null;
}
const BROWSERS = {
  chromium: {
    executable: () => findExecutable('CONDENSE_CHROMIUM', ['chromium', 'chromium-browser', 'google-chrome']),
    launch: (executablePath, profile) => {
      const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
      if (process.getuid?.() === 0) args.push('--no-sandbox');
      return puppeteer.launch({ browser: 'chrome', executablePath, headless: true, args, timeout: 60_000 });
    },
  },
  firefox: {
    executable: () => findExecutable('CONDENSE_FIREFOX', ['firefox-esr', 'firefox']),
    launch: (executablePath, profile) =>
      puppeteer.launch({
        browser: 'firefox', executablePath, headless: true, userDataDir: profile, timeout: 60_000,
        extraPrefsFirefox: { 'app.update.enabled': false, 'datareporting.policy.dataSubmissionEnabled': false, 'toolkit.telemetry.enabled': false },
      }),
  },
};

const server = await serve(work, '/bundles/');
try {
  for (const kind of values.browsers.split(',').filter(Boolean)) {
    const executable = BROWSERS[kind].executable();
    let browser = null;
    await check(`${kind}: starts`, async () => {
      if (executable === null) throw new Error(`no ${kind} found`);
      const profile = join(work, `${kind}-profile`);
      await mkdir(profile);
      browser = await BROWSERS[kind].launch(executable, profile);
      return browser.version();
    });
    if (browser === null) continue;
    try {
      for (const name of ['esbuild, browser', 'webpack, web', 'Vite, browser']) {
        if (!built[name]) continue;
        await check(`${name}: runs in ${kind}`, async () => {
          const tab = await browser.newPage();
          const problems = [];
          tab.on('pageerror', (error) => problems.push(error.message));
          tab.on('requestfailed', (request) => problems.push(`${request.url()} failed`));
          tab.on('response', (response) => response.status() >= 400 && problems.push(`${response.url()}: HTTP ${response.status()}`));
          await tab.goto(`${server.url}${name.replace(/\W+/g, '-')}/index.html`);
          await tab.waitForFunction(() => document.title.startsWith('condense app'), { timeout: 20_000 });
          const title = await tab.title();
          await tab.close();
          if (problems.length > 0) throw new Error(problems.join('\n'));
          return answerOf(title);
        });
      }
    } finally {
      await browser.close();
    }
  }
} finally {
  await server.close();
  await rm(work, { recursive: true, force: true });
}

console.log(`${passed} passed, ${failed} failed`);
process.exitCode = failed === 0 ? 0 : 1;
