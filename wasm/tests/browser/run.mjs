// Drives the condense page in headless Chromium and Firefox as a person
// would: a file picked in the real file input, a click on Condense or
// Expand, the offered download saved to disk and compared byte for byte
// with the golden files and with the console tool's output.
//
//   npm ci --prefix wasm/tests     # puppeteer-core, once
//   node wasm/tests/browser/run.mjs --site BUILD/site --tool build/condense \
//     --golden ../shared/golden --corpus ../shared/corpus --work DIR \
//     [--browsers chromium,firefox] [--size-mib 64] [--screens DIR]
//
// Chromium and Firefox come from CONDENSE_CHROMIUM / CONDENSE_FIREFOX or
// from PATH; nothing is downloaded. The work folder receives the generated
// inputs (the large ones are removed after a run with no failure) and, for
// the run, each browser's profile and download folder. Prints one `ok - ...` or `not ok - ...`
// line per check and ends with `N passed, N failed`; exits 0 only when
// nothing failed. With --screens, Chromium also saves pictures of the page
// (PNG, 1280 and 390 px wide, light and dark) in DIR.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readdir, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { basename, delimiter, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';
import puppeteer from 'puppeteer-core';
import { generate, randomBytes } from './generate.mjs';
import { serve } from './server.mjs';

const { values: options } = parseArgs({
  options: {
    site: { type: 'string' },
    tool: { type: 'string' },
    golden: { type: 'string' },
    corpus: { type: 'string' },
    work: { type: 'string' },
    browsers: { type: 'string', default: 'chromium,firefox' },
    'size-mib': { type: 'string', default: '64' },
    screens: { type: 'string' },
  },
});
for (const name of ['site', 'tool', 'golden', 'corpus', 'work']) {
  if (!options[name]) {
    console.error(`run.mjs: --${name} is missing (see the comment at the top of this file)`);
    process.exit(2);
  }
}
const site = resolve(options.site);
const tool = resolve(options.tool);
const golden = resolve(options.golden);
const corpus = resolve(options.corpus);
const work = resolve(options.work);
const largeSize = Number(options['size-mib']) * (1 << 20);

// Corpus files whose condensed form must be the golden file: one byte, text,
// an object file and a spreadsheet.
const CORPUS_CASES = ['artificial/a.txt', 'canterbury/alice29.txt', 'calgary/obj1', 'canterbury/kennedy.xls'];
// The page is served here, not at the root, so that only relative URLs work.
const PREFIX = '/tests/condense-page/';
// How long one job may take: a small file, and the large one.
const SMALL_MS = 30_000;
const LARGE_MS = 240_000;
// The whole run ends by then, whatever hangs.
const WATCHDOG_MS = 20 * 60_000;
// The longest the main thread may be busy while the large file condenses.
const MAX_GAP_MS = 100;

// ---- Reporting -------------------------------------------------------------

let passed = 0;
let failed = 0;
function report(ok, text) {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? 'ok' : 'not ok'} - ${text}`);
}
// Runs one check: `body` returns { ok, text } or throws (a failure).
async function check(name, body) {
  const begun = performance.now();
  try {
    const { ok, text } = await body();
    report(ok, `${name}: ${text} (${seconds(begun)})`);
  } catch (error) {
    report(false, `${name}: ${error?.message ?? error} (${seconds(begun)})`);
  }
}
const seconds = (since) => `${((performance.now() - since) / 1000).toFixed(1)} s`;
const mib = (bytes) => `${(bytes / (1 << 20)).toFixed(1)} MiB`;

function sameBytes(got, want, what) {
  if (got.equals(want)) return { ok: true, text: `${what}: ${got.length} bytes, identical` };
  let at = 0;
  while (at < got.length && at < want.length && got[at] === want[at]) at++;
  return { ok: false, text: `${what}: ${got.length} bytes, expected ${want.length}; first difference at byte ${at}` };
}

// ---- Finding the browsers --------------------------------------------------

function findExecutable(variable, names) {
  if (process.env[variable]) return process.env[variable];
  for (const folder of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of names) {
      const candidate = join(folder, name);
      if (folder && existsSync(candidate)) return candidate;
    }
  }
  return null;
}

const BROWSERS = {
  chromium: {
    variable: 'CONDENSE_CHROMIUM',
    names: ['chromium', 'chromium-browser', 'google-chrome'],
    async launch(executablePath, profile) {
      const args = [
        '--headless',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        `--user-data-dir=${profile}`,
      ];
      // Chromium's sandbox refuses to start as root; anyone else keeps it.
      if (process.getuid?.() === 0) args.push('--no-sandbox');
      return puppeteer.launch({ browser: 'chrome', executablePath, headless: true, args, timeout: 60_000 });
    },
  },
  firefox: {
    variable: 'CONDENSE_FIREFOX',
    names: ['firefox-esr', 'firefox'],
    async launch(executablePath, profile, downloads) {
      return puppeteer.launch({
        browser: 'firefox',
        executablePath,
        headless: true,
        userDataDir: profile,
        timeout: 60_000,
        // No update checks, telemetry or suggestions: the browser itself
        // sends nothing either. The download folder is set for the browser
        // context too; these keep any download from asking.
        extraPrefsFirefox: {
          'app.update.enabled': false,
          'browser.download.dir': downloads,
          'browser.download.folderList': 2,
          'browser.download.useDownloadDir': true,
          'browser.download.always_ask_before_handling_new_types': false,
          'browser.helperApps.neverAsk.saveToDisk': 'application/octet-stream',
          'datareporting.policy.dataSubmissionEnabled': false,
          'toolkit.telemetry.enabled': false,
        },
      });
    },
  },
};

// ---- Downloads -------------------------------------------------------------

const PARTIAL = /\.(crdownload|part)$/;

// Waits until `name` is complete in `folder` (no partial file beside it and
// its size steady), then reads it and removes it, so a later download of the
// same name is not renamed.
async function takeDownload(folder, name, timeout) {
  const path = join(folder, name);
  const deadline = Date.now() + timeout;
  let lastSize = -1;
  while (Date.now() < deadline) {
    const entries = await readdir(folder);
    if (entries.includes(name) && !entries.some((entry) => PARTIAL.test(entry))) {
      const { size } = await stat(path);
      if (size === lastSize) {
        const bytes = await readFile(path);
        await rm(path);
        return bytes;
      }
      lastSize = size;
    }
    await new Promise((done) => setTimeout(done, 25));
  }
  const entries = await readdir(folder);
  throw new Error(`no download ${name} in ${timeout / 1000} s (the folder holds: ${entries.join(', ') || 'nothing'})`);
}

// ---- Driving the page ------------------------------------------------------

// The states in which the page's status shows a job ended: a result, a
// result offered with a warning, or a failure.
const ENDED = ['done', 'doubtful', 'damaged', 'failed'];

// What the page shows: the status's state, colour (its classes) and text,
// its message alone, the folded technical detail, where focus is, and the
// download offered.
function statusOf(page) {
  return page.evaluate(() => {
    const status = document.getElementById('status');
    const details = status.querySelector('details');
    return {
      state: status.dataset.state,
      classes: [...status.classList],
      text: [...status.childNodes].map((node) => node.textContent).join(' | '),
      message: status.querySelector('.message')?.textContent ?? status.textContent,
      detail: details ? { text: details.textContent, open: details.open } : null,
      focus: document.activeElement?.id || document.activeElement?.tagName.toLowerCase(),
      offered: !document.getElementById('result').hidden,
      name: document.getElementById('download').download,
      link: document.getElementById('download').textContent,
    };
  });
}

const waitForState = (page, states, timeout) =>
  page.waitForFunction(
    (wanted) => wanted.includes(document.getElementById('status').dataset.state),
    { timeout, polling: 25 },
    states,
  );

// Picks `path` in the page's file input, clicks the action and waits for
// the job to end. With `anyway`, answers the page's question about a name
// without .cnd by going on. Returns what the page shows (statusOf).
async function runJob(page, path, action, timeout = SMALL_MS, { anyway = false } = {}) {
  const input = await page.$('#file');
  await input.uploadFile(path);
  await page.waitForFunction(() => !document.getElementById('condense').disabled, { timeout: 10_000 });
  await page.click(`#${action}`);
  if (anyway) {
    // A page that does not ask goes straight on; its ending is judged as it is.
    await waitForState(page, ['caution', ...ENDED], timeout);
    if ((await statusOf(page)).state === 'caution') await page.click('#expand-anyway');
  }
  await waitForState(page, ENDED, timeout);
  return statusOf(page);
}

// Runs a job that must offer `name` and returns the downloaded bytes.
async function download(page, folder, path, action, name, timeout = SMALL_MS) {
  const outcome = await runJob(page, path, action, timeout);
  if (outcome.state !== 'done') throw new Error(`the page says: ${outcome.text}`);
  if (outcome.name !== name) throw new Error(`the download is named ${outcome.name}, not ${name}`);
  await page.click('#download');
  return takeDownload(folder, name, timeout);
}

// Runs the console tool; resolves when it exits with 0.
function runTool(...args) {
  return new Promise((resolveRun, rejectRun) => {
    const child = spawn(tool, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    child.on('error', rejectRun);
    child.on('exit', (code) =>
      code === 0 ? resolveRun() : rejectRun(new Error(`${tool} ${args[0]} exited with ${code}`)),
    );
  });
}

// A heartbeat on the page's main thread: a timer every 5 ms, the largest
// interval between its ticks, and the longest long task where the browser
// reports them.
async function startHeartbeat(page) {
  await page.evaluate(() => {
    const beat = { largest: 0, longTask: null, last: performance.now(), running: true };
    globalThis.heartbeat = beat;
    const tick = () => {
      const now = performance.now();
      beat.largest = Math.max(beat.largest, now - beat.last);
      beat.last = now;
      if (beat.running) setTimeout(tick, 5);
    };
    setTimeout(tick, 5);
    if (PerformanceObserver.supportedEntryTypes?.includes('longtask')) {
      beat.longTask = 0;
      beat.observer = new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) beat.longTask = Math.max(beat.longTask, entry.duration);
      });
      beat.observer.observe({ type: 'longtask' });
    }
  });
}

async function stopHeartbeat(page) {
  return page.evaluate(() => {
    const beat = globalThis.heartbeat;
    beat.running = false;
    beat.observer?.disconnect();
    return { largest: beat.largest, longTask: beat.longTask };
  });
}

// Saves the page at 1280 and 390 px wide, light and dark, as it shows a
// plain text file refused and a damaged stream's output, in --screens.
async function screenshots(page, inputs) {
  await mkdir(options.screens, { recursive: true });
  const shown = [
    ['refused', () => runJob(page, inputs.plain, 'expand', SMALL_MS, { anyway: true })],
    ['damaged', () => runJob(page, inputs.overlong, 'expand')],
  ];
  for (const [what, show] of shown) {
    await show();
    for (const width of [1280, 390]) {
      for (const scheme of ['light', 'dark']) {
        await page.setViewport({ width, height: 900 });
        await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
        const path = join(options.screens, `condense-page-${what}-${width}px-${scheme}.png`);
        await page.screenshot({ path, fullPage: true });
        console.log(`# saved ${path}`);
      }
    }
  }
  await page.emulateMediaFeatures([]);
  await page.setViewport({ width: 800, height: 600 });
}

// ---- The checks ------------------------------------------------------------

async function prepare() {
  await mkdir(work, { recursive: true });
  // Profiles left by a run that was stopped part way.
  for (const entry of await readdir(work)) {
    if (/^(chromium|firefox)-/.test(entry)) await rm(join(work, entry), { recursive: true, force: true });
  }
  const large = join(work, 'gen');
  const begun = performance.now();
  await generate(large, largeSize);
  const generated = seconds(begun);
  // The console tool condenses the large file while the browsers start.
  const native = runTool('S', large, `${large}.cnd`);
  native.catch(() => {}); // awaited where it is used
  // An empty file, which condenses to its header alone.
  const empty = join(work, 'empty');
  await writeFile(empty, Buffer.alloc(0));
  await runTool('S', empty, `${empty}.cnd`);
  // 1 MiB of zeros: a stream as dense as the format allows (just under 48
  // bytes per stream byte), which the page's bound must still let through.
  const zeros = join(work, 'zeros');
  await writeFile(zeros, Buffer.alloc(1 << 20));
  await runTool('S', zeros, `${zeros}.cnd`);
  // A condensed file cut in half, and a file too short to hold a header.
  const whole = await readFile(join(golden, 'canterbury/alice29.txt.cnd'));
  const cut = join(work, 'cut', 'alice29.txt.cnd');
  await mkdir(join(work, 'cut'), { recursive: true });
  await writeFile(cut, whole.subarray(0, whole.length >> 1));
  const short = join(work, 'short.cnd');
  await writeFile(short, Buffer.from([0x05, 0x00]));
  // Files that are not whole condensed files. A text file: its first 4
  // bytes, read as a count, are far more than its length could expand to.
  const odd = join(work, 'odd');
  await mkdir(odd, { recursive: true });
  const plain = join(odd, 'alice29.txt');
  await writeFile(plain, await readFile(join(corpus, 'canterbury/alice29.txt')));
  // Random bytes, as large as the generated file; this seed's first 4 bytes
  // announce 3,833,033,059, more than 64 MiB could expand to.
  const random = join(odd, 'random.bin');
  await writeFile(random, randomBytes(largeSize, 0xfeed));
  // 60 spaces condense to one copy of 60; with a count of 1 in the header
  // the stream runs 59 bytes past it, which only a damaged stream does.
  const spaces = join(odd, 'spaces');
  await writeFile(spaces, Buffer.alloc(60, 0x20));
  await runTool('S', spaces, `${spaces}.cnd`);
  const overlong = join(odd, 'overlong.cnd');
  const stream = await readFile(`${spaces}.cnd`);
  stream.writeUInt32LE(1, 0);
  await writeFile(overlong, stream);
  // A whole condensed file with bytes after its stream, which condense
  // never writes.
  const joined = join(odd, 'joined.cnd');
  await writeFile(joined, Buffer.concat([whole, Buffer.from('and then some bytes that are not part of it\n')]));
  return { large, native, empty, zeros, cut, short, plain, random, overlong, joined, generated };
}

async function runBrowser(kind, server, inputs) {
  const spec = BROWSERS[kind];
  const executable = findExecutable(spec.variable, spec.names);
  if (executable === null) {
    report(false, `${kind}: no browser found (set ${spec.variable} or put one of ${spec.names.join(', ')} on PATH)`);
    return;
  }
  const root = await mkdtemp(join(work, `${kind}-`));
  const profile = join(root, 'profile');
  const downloads = join(root, 'downloads');
  await mkdir(profile);
  await mkdir(downloads);
  const begun = performance.now();
  let browser = null;
  try {
    browser = await spec.launch(executable, profile, downloads);
    browsers.add(browser);
    const version = await browser.version();
    const context = await browser.createBrowserContext({
      downloadBehavior: { policy: 'allow', downloadPath: downloads },
    });
    const page = await context.newPage();
    const seen = [];
    page.on('request', (request) => seen.push(request.url()));
    const problems = [];
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
    });
    await page.evaluateOnNewDocument(() => {
      globalThis.violations = [];
      document.addEventListener('securitypolicyviolation', (event) =>
        globalThis.violations.push(`${event.violatedDirective} ${event.blockedURI}`),
      );
    });

    await check(`${kind} loads the page`, async () => {
      const response = await page.goto(server.url, { waitUntil: 'load' });
      const title = await page.title();
      const ok = response.status() === 200 && title.startsWith('condense');
      return { ok, text: `${version}, HTTP ${response.status()}, title "${title}"` };
    });

    for (const name of CORPUS_CASES) {
      await check(`${kind} condenses ${name}`, async () => {
        const got = await download(page, downloads, join(corpus, name), 'condense', `${basename(name)}.cnd`);
        return sameBytes(got, await readFile(join(golden, `${name}.cnd`)), `equals golden ${name}.cnd`);
      });
      await check(`${kind} expands golden ${name}.cnd`, async () => {
        const got = await download(page, downloads, join(golden, `${name}.cnd`), 'expand', basename(name));
        return sameBytes(got, await readFile(join(corpus, name)), `equals corpus ${name}`);
      });
    }

    await check(`${kind} takes a file dropped on the page`, async () => {
      // A drop as the browser delivers it, with a File made in the page.
      const text = 'dropped on the page, dropped on the page, dropped on the page\n';
      await page.evaluate((content) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([content], 'dropped.txt'));
        document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }, text);
      const chosen = await page.$eval('#chosen', (element) => element.textContent);
      await page.click('#condense');
      await page.waitForFunction(() => document.getElementById('status').dataset.state === 'done', {
        timeout: SMALL_MS,
        polling: 25,
      });
      await page.click('#download');
      const got = await takeDownload(downloads, 'dropped.txt.cnd', SMALL_MS);
      const plain = join(work, 'dropped.txt');
      await writeFile(plain, text);
      await runTool('S', plain, `${plain}.cnd`);
      const same = sameBytes(got, await readFile(`${plain}.cnd`), "equals the console tool's output");
      return { ok: same.ok && chosen.startsWith('dropped.txt'), text: `chosen: "${chosen}"; ${same.text}` };
    });

    await check(`${kind} condenses an empty file`, async () => {
      const got = await download(page, downloads, inputs.empty, 'condense', 'empty.cnd');
      return sameBytes(got, await readFile(`${inputs.empty}.cnd`), "equals the console tool's empty.cnd");
    });
    await check(`${kind} expands the console tool's empty.cnd`, async () => {
      const got = await download(page, downloads, `${inputs.empty}.cnd`, 'expand', 'empty');
      return sameBytes(got, Buffer.alloc(0), 'is empty');
    });

    await check(`${kind} expands the densest stream`, async () => {
      const got = await download(page, downloads, `${inputs.zeros}.cnd`, 'expand', 'zeros');
      const size = (await stat(`${inputs.zeros}.cnd`)).size;
      const same = sameBytes(got, Buffer.alloc(1 << 20), 'equals 1 MiB of zeros');
      const dense = (got.length / (size - 4)).toFixed(3);
      return { ok: same.ok, text: `${size} bytes in, ${dense} bytes out per stream byte; ${same.text}` };
    });

    await check(`${kind} condenses in the mode chosen`, async () => {
      // The best mode's bytes differ from the exact mode's, and the console
      // tool expands them to the original.
      const name = 'canterbury/alice29.txt';
      await page.select('#mode', 'best');
      const got = await download(page, downloads, join(corpus, name), 'condense', 'alice29.txt.cnd').finally(() =>
        page.select('#mode', 'exact'),
      );
      const condensed = join(downloads, 'best.cnd');
      await writeFile(condensed, got);
      await runTool('U', condensed, join(downloads, 'best'));
      const back = await readFile(join(downloads, 'best'));
      await rm(condensed);
      await rm(join(downloads, 'best'));
      const exact = await readFile(join(golden, `${name}.cnd`));
      const same = sameBytes(back, await readFile(join(corpus, name)), `the tool expands it to ${name}`);
      const text = `best: ${got.length} bytes, exact: ${exact.length}; ${same.text}`;
      return { ok: same.ok && !got.equals(exact), text };
    });

    await check(`${kind} condenses the ${mib(largeSize)} generated file`, async () => {
      await startHeartbeat(page);
      const started = performance.now();
      let got;
      try {
        got = await download(page, downloads, inputs.large, 'condense', 'gen.cnd', LARGE_MS);
      } finally {
        // The main thread's figure is reported whether or not the job worked.
        const beat = await stopHeartbeat(page);
        inputs.gaps.push(`${kind} ${beat.largest.toFixed(0)} ms`);
        const longTask =
          beat.longTask === null
            ? 'the browser reports no long tasks'
            : beat.longTask === 0
              ? 'no long task (50 ms or more) reported'
              : `longest long task ${beat.longTask.toFixed(0)} ms`;
        report(
          beat.largest <= MAX_GAP_MS,
          `${kind} main thread never blocked over ${MAX_GAP_MS} ms while condensing: largest gap ` +
            `${beat.largest.toFixed(0)} ms between 5 ms timer ticks, ${longTask}`,
        );
      }
      const took = seconds(started);
      await inputs.native;
      const same = sameBytes(got, await readFile(`${inputs.large}.cnd`), "equals the console tool's gen.cnd");
      return { ok: same.ok, text: `${same.text}, in ${took} from the click to the saved file` };
    });

    await check(`${kind} expands the console tool's gen.cnd`, async () => {
      await inputs.native;
      const started = performance.now();
      const got = await download(page, downloads, `${inputs.large}.cnd`, 'expand', 'gen', LARGE_MS);
      const took = seconds(started);
      const same = sameBytes(got, await readFile(inputs.large), 'equals gen');
      return { ok: same.ok, text: `${same.text}, in ${took}` };
    });

    await check(`${kind} cancels a job`, async () => {
      const input = await page.$('#file');
      await input.uploadFile(inputs.large);
      // Cancel is clicked from the page as soon as the first progress shows,
      // before the worker's next message can end the job.
      const clicked = page.evaluate(
        () =>
          new Promise((resolveClick) => {
            const progress = document.getElementById('progress');
            const cancel = document.getElementById('cancel');
            const observer = new MutationObserver(() => {
              if (progress.value === 0) return;
              observer.disconnect();
              const running = !cancel.hidden;
              cancel.click();
              resolveClick(running);
            });
            observer.observe(progress, { attributes: true });
          }),
      );
      await page.click('#condense');
      if (!(await clicked)) throw new Error('the job ended before Cancel could be clicked');
      const outcome = await page.evaluate(() => ({
        state: document.getElementById('status').dataset.state,
        text: document.getElementById('status').textContent,
        offered: !document.getElementById('result').hidden,
        ready: !document.getElementById('condense').disabled,
        focus: document.activeElement?.id || document.activeElement?.tagName.toLowerCase(),
      }));
      // A later job (the next checks) runs in a new worker. Focus goes to
      // the status, not to <body> with the Cancel button gone.
      const ok =
        outcome.state === 'failed' &&
        outcome.text.startsWith('Cancelled') &&
        !outcome.offered &&
        outcome.ready &&
        outcome.focus === 'status';
      return {
        ok,
        text: `"${outcome.text}", focus on ${outcome.focus}${outcome.offered ? ', a download offered' : ''}`,
      };
    });

    // Files that are not whole condensed files, as Expand must show them:
    // the state and colour of the status, words its message holds (in plain
    // words, the technical account folded away in <details>), and the
    // download offered, if any, marked so, with the bytes it must hold.
    // `anyway`: the name has no .cnd, so the page asks first; the test goes on.
    // `untouched`: refused from its header alone, before any of the stream
    // is read.
    const alice = await readFile(join(corpus, 'canterbury/alice29.txt'));
    const oddFiles = [
      {
        what: 'a truncated .cnd',
        path: inputs.cut,
        state: 'failed',
        colour: 'bad',
        says: 'cut short, or it is not a condensed file',
        detail: 'TruncatedError',
      },
      {
        what: 'a 2-byte file',
        path: inputs.short,
        state: 'failed',
        colour: 'bad',
        says: 'fewer than the 4 bytes',
        detail: 'TruncatedError',
      },
      {
        what: 'a plain text file',
        path: inputs.plain,
        anyway: true,
        state: 'failed',
        colour: 'bad',
        says: 'is not a condensed file, or it is damaged',
        detail: 'UnreachableCount',
        untouched: true,
      },
      {
        what: `${mib(largeSize)} of random bytes`,
        path: inputs.random,
        anyway: true,
        state: 'failed',
        colour: 'bad',
        says: 'is not a condensed file, or it is damaged',
        detail: 'UnreachableCount',
        untouched: true,
      },
      {
        what: 'a stream that runs past its count',
        path: inputs.overlong,
        state: 'damaged',
        colour: 'bad',
        says: 'is damaged',
        detail: 'DamagedError',
        offered: 'damaged',
        bytes: Buffer.alloc(60, 0x20),
      },
      {
        what: 'a stream with bytes after it',
        path: inputs.joined,
        state: 'doubtful',
        colour: 'warn',
        says: 'may not be a condensed file',
        detail: 'the stream ends at byte',
        offered: 'doubtful',
        bytes: alice,
      },
    ];
    const TECHNICAL = /Error\b|code \d|Unreachable/;
    for (const row of oddFiles) {
      await check(`${kind} shows ${row.what} for what it is`, async () => {
        await page.evaluate(() => {
          // Whether any of the file was read: the progress bar moved.
          const progress = document.getElementById('progress');
          globalThis.progressed = false;
          new MutationObserver(() => {
            if (progress.value > 0) globalThis.progressed = true;
          }).observe(progress, { attributes: true });
        });
        const shown = await runJob(page, row.path, 'expand', LARGE_MS, { anyway: row.anyway });
        const progressed = await page.evaluate(() => globalThis.progressed);
        const faults = [];
        if (shown.state !== row.state) faults.push(`state ${shown.state}, not ${row.state}`);
        if (!shown.classes.includes(row.colour) || shown.classes.includes('good')) {
          faults.push(`coloured ${shown.classes}`);
        }
        if (!shown.message.includes(row.says)) faults.push(`the message lacks "${row.says}"`);
        if (/\bcut\b/.test(shown.message) && row.detail !== 'TruncatedError') {
          faults.push('the message says the file was cut');
        }
        if (TECHNICAL.test(shown.message)) faults.push('technical words in the message');
        if (!shown.detail || shown.detail.open || !shown.detail.text.includes(row.detail))
          faults.push(`no folded detail with "${row.detail}"`);
        if (shown.focus !== 'status') faults.push(`focus on ${shown.focus}, not the status`);
        if (row.untouched && progressed) faults.push('the file was read past its header');
        let saved = [];
        if (row.offered) {
          if (!shown.offered || !shown.link.includes(row.offered)) {
            faults.push(`download "${shown.link}" not marked ${row.offered}`);
          } else {
            await page.click('#download');
            const got = sameBytes(await takeDownload(downloads, shown.name, SMALL_MS), row.bytes, 'the download');
            if (!got.ok) faults.push(got.text);
          }
        } else {
          // Nothing offered, and nothing saved in the meantime either.
          await new Promise((done) => setTimeout(done, 300));
          saved = await readdir(downloads);
          if (shown.offered || saved.length > 0) {
            faults.push(`a download offered${saved.length ? `, saved: ${saved}` : ''}`);
          }
        }
        return { ok: faults.length === 0, text: `"${shown.text}"${faults.length ? `; ${faults.join('; ')}` : ''}` };
      });
    }

    await check(`${kind} asks before expanding a file whose name lacks .cnd`, async () => {
      const input = await page.$('#file');
      await input.uploadFile(inputs.plain);
      await page.waitForFunction(() => !document.getElementById('expand').disabled, { timeout: 10_000 });
      await page.click('#expand');
      await waitForState(page, ['caution', ...ENDED], SMALL_MS);
      const shown = await statusOf(page);
      const asked = await page.evaluate(() => ({
        started: !document.getElementById('progress-box').hidden || !document.getElementById('cancel').hidden,
        anyway: document.getElementById('expand-anyway')?.textContent ?? null,
      }));
      const ok =
        shown.state === 'caution' &&
        shown.classes.includes('warn') &&
        asked.anyway !== null &&
        !asked.started &&
        !shown.offered &&
        shown.focus === 'status';
      const started = asked.started ? ', the job started' : '';
      return { ok, text: `"${shown.text}", state ${shown.state}, focus on ${shown.focus}${started}` };
    });

    await check(`${kind} opened from a file: address says how to serve it`, async () => {
      const local = await context.newPage();
      try {
        await local.goto(pathToFileURL(join(site, 'index.html')).href, { waitUntil: 'load' });
        await local
          .waitForFunction(() => document.getElementById('status').textContent.includes('http.server'), {
            timeout: 5_000,
            polling: 50,
          })
          .catch(() => {});
        const shown = await local.evaluate(() => ({
          text: document.getElementById('status').textContent,
          disabled: document.getElementById('file').disabled,
        }));
        const ok = shown.text.includes('python3 -m http.server') && shown.disabled;
        return { ok, text: `"${shown.text}"${shown.disabled ? '' : ', the file input still enabled'}` };
      } finally {
        await local.close();
      }
    });

    await check(`${kind} describes every mode`, async () => {
      const modes = await page.evaluate(() =>
        [...document.querySelectorAll('#mode option')].map((option) => {
          const description = document.getElementById(`mode-${option.value}`);
          return {
            mode: option.value,
            text: description?.textContent.trim() ?? '',
            shown: (description?.getBoundingClientRect().height ?? 0) > 0,
          };
        }),
      );
      const names = modes.map((mode) => mode.mode).join(',');
      const ok =
        names === 'exact,fast,balanced,best' && modes.every((mode) => mode.shown && mode.text.split(/\s+/).length >= 4);
      const text = modes.map((mode) => `${mode.mode}: "${mode.text}"${mode.shown ? '' : ' (not shown)'}`).join('; ');
      return { ok, text };
    });

    await check(`${kind} fits a 390 px wide screen`, async () => {
      await page.setViewport({ width: 390, height: 844 });
      try {
        const fit = await page.evaluate(() => {
          // The width the mode select takes when nothing limits it, which
          // shows its longest option whole, against the width it has.
          const select = document.getElementById('mode');
          const free = select.cloneNode(true);
          free.style.cssText = 'position: absolute; left: 0; top: 0; width: auto; max-width: none; visibility: hidden';
          document.body.append(free);
          const needed = free.getBoundingClientRect().width;
          free.remove();
          const width = document.documentElement.clientWidth;
          const beyond = [...document.body.querySelectorAll('*')]
            .filter((element) => {
              const box = element.getBoundingClientRect();
              return box.width > 0 && (box.right > width + 0.5 || box.left < -0.5);
            })
            .map((element) => element.id || element.tagName.toLowerCase());
          return {
            needed,
            has: select.getBoundingClientRect().width,
            beyond,
            scroll: document.documentElement.scrollWidth,
            width,
          };
        });
        const ok = fit.needed <= fit.has + 0.5 && fit.beyond.length === 0 && fit.scroll <= fit.width;
        const text =
          `the mode select needs ${fit.needed.toFixed(0)} px and has ${fit.has.toFixed(0)}; ` +
          `the page is ${fit.scroll} px wide in ${fit.width}` +
          (fit.beyond.length ? `; past the edge: ${fit.beyond.join(', ')}` : '');
        return { ok, text };
      } finally {
        await page.setViewport({ width: 800, height: 600 });
      }
    });

    if (options.screens && kind === 'chromium') await screenshots(page, inputs);

    await check(`${kind} links the documents relatively`, async () => {
      const links = await page.evaluate(async () =>
        Promise.all(
          [...document.querySelectorAll('.about a')].map(async (link) => {
            const response = await fetch(link.href);
            const length = (await response.arrayBuffer()).byteLength;
            return { href: link.getAttribute('href'), status: response.status, length };
          }),
        ),
      );
      const ok = links.length === 2 && links.every((link) => link.status === 200 && !/^[a-z]+:|^\//i.test(link.href));
      return { ok, text: links.map((link) => `${link.href} HTTP ${link.status}, ${link.length} bytes`).join('; ') };
    });

    await check(`${kind} requests only the test server's origin and logs no error`, async () => {
      const elsewhere = seen.filter((url) => {
        const parsed = new URL(url);
        if (parsed.protocol === 'blob:') return new URL(parsed.pathname).origin !== server.origin;
        return parsed.origin !== server.origin;
      });
      return {
        ok: elsewhere.length === 0 && problems.length === 0,
        text:
          `${seen.length} requests seen by the browser, ${elsewhere.length} elsewhere` +
          (elsewhere.length ? `: ${elsewhere.join(', ')}` : '') +
          (problems.length ? `; ${problems.join('; ')}` : ''),
      };
    });
    await check(`${kind} enforces the page's Content-Security-Policy`, async () => {
      // A fetch to another origin must be refused by the policy, and nothing
      // the page itself does may break it.
      const blocked = await page.evaluate(async () => {
        try {
          await fetch('http://127.0.0.2:9/');
          return false;
        } catch {
          return true;
        }
      });
      const violations = await page.evaluate(() => globalThis.violations);
      const own = violations.filter((violation) => !violation.includes('127.0.0.2'));
      const ok = blocked && violations.length > 0 && own.length === 0;
      const text = `a fetch to another origin ${blocked ? 'refused' : 'allowed'}; violations: ${violations.join(', ') || 'none'}`;
      return { ok, text };
    });

    await context.close();
  } catch (error) {
    report(false, `${kind}: ${error?.stack ?? error}`);
  } finally {
    await browser?.close().catch(() => {});
    browsers.delete(browser);
    await rm(root, { recursive: true, force: true });
    console.log(`# ${kind} took ${seconds(begun)}`);
  }
}

// ---- Main ------------------------------------------------------------------

const begun = performance.now();
let server = null;
const stop = async () => {
  await server?.close();
  server = null;
};
const browsers = new Set();
setTimeout(() => {
  report(false, `the run took over ${WATCHDOG_MS / 60_000} minutes and was stopped`);
  Promise.allSettled([...browsers].map((browser) => browser.close()))
    .then(stop)
    .finally(() => {
      console.log(`${passed} passed, ${failed} failed`);
      process.exit(1);
    });
}, WATCHDOG_MS).unref();
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => stop().finally(() => process.exit(130)));
}
try {
  const inputs = { ...(await prepare()), gaps: [] };
  console.log(`# generated ${mib(largeSize)} in ${inputs.generated}`);
  // The page's own policy is sent as a header too, as a careful host would:
  // then it binds the worker as well, which a meta tag cannot reach.
  const html = await readFile(join(site, 'index.html'), 'utf8');
  const policy = html.match(/http-equiv="Content-Security-Policy" content="([^"]+)"/)?.[1];
  if (!policy) throw new Error('index.html has no Content-Security-Policy meta tag');
  server = await serve(site, PREFIX, { 'Content-Security-Policy': policy });
  console.log(`# serving ${site} at ${server.url}`);
  for (const kind of options.browsers.split(',').filter(Boolean)) {
    if (!(kind in BROWSERS)) {
      report(false, `unknown browser ${kind}`);
      continue;
    }
    await runBrowser(kind, server, inputs);
  }
  // Every request the server saw asked for a file of the page, and got it.
  const foreign = server.requests.filter((request) => !request.path.startsWith(PREFIX) || request.status !== 200);
  report(
    server.requests.length > 0 && foreign.length === 0,
    `the server saw ${server.requests.length} requests, all for the page's files` +
      (foreign.length ? `, except: ${foreign.map((request) => `${request.path} (${request.status})`).join(', ')}` : ''),
  );
  console.log(`# largest main-thread gap: ${inputs.gaps.join(', ') || 'not measured'}`);
  await inputs.native.catch(() => {});
  // The large files are kept for a look when something failed.
  if (failed === 0) {
    await Promise.all([inputs.large, `${inputs.large}.cnd`, inputs.random].map((path) => rm(path, { force: true })));
  }
} catch (error) {
  report(false, `setting up: ${error?.stack ?? error}`);
} finally {
  await stop();
}
console.log(`# total ${seconds(begun)}`);
console.log(`${passed} passed, ${failed} failed`);
process.exitCode = failed === 0 ? 0 : 1;
