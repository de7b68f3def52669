// The page's main thread: choosing a file, starting and cancelling a job,
// showing its progress and offering its result. The coding itself runs in
// worker.js, so this thread only moves pieces of the result around.

const $ = (id) => document.getElementById(id);
const input = $('file');
const chosen = $('chosen');
const modeSelect = $('mode');
const condenseButton = $('condense');
const expandButton = $('expand');
const cancelButton = $('cancel');
const progressBox = $('progress-box');
const progressLabel = $('progress-label');
const progress = $('progress');
const status = $('status');
const result = $('result');
const download = $('download');

const SUFFIX = '.cnd';
const bytes = new Intl.NumberFormat('en');
const plural = (count, one, many) => `${bytes.format(count)} ${count === 1 ? one : many}`;

let file = null;
let worker = null;
let job = 0; // the running job's number; 0 when none runs
let jobsStarted = 0;
let current = null; // { action, name, size } of the running or last job
let pieces = [];
let started = 0;
let downloadUrl = null;

/** The name of the condensed file: the original's with `.cnd` added. */
function condensedName(name) {
  return name + SUFFIX;
}

/**
 * The name of the expanded file: a trailing `.cnd` (in any case) taken off.
 * A name without it (or `.cnd` alone) gets `.expanded` added instead, so the
 * result never takes the name of the file it came from.
 */
function expandedName(name) {
  if (name.length > SUFFIX.length && name.toLowerCase().endsWith(SUFFIX)) {
    return name.slice(0, -SUFFIX.length);
  }
  return `${name}.expanded`;
}

function say(kind, text, detail) {
  status.className = `status ${kind}`;
  status.dataset.state = kind === 'bad' ? 'failed' : kind === 'good' ? 'done' : 'working';
  status.replaceChildren(text);
  if (detail) {
    const line = document.createElement('span');
    line.className = 'detail';
    line.textContent = detail;
    status.append(line);
  }
}

function clearResult() {
  result.hidden = true;
  if (downloadUrl !== null) URL.revokeObjectURL(downloadUrl);
  downloadUrl = null;
  download.removeAttribute('href');
}

function choose(chosenFile) {
  if (!chosenFile || job !== 0) return;
  file = chosenFile;
  clearResult();
  status.replaceChildren();
  status.className = 'status';
  delete status.dataset.state;
  const looksCondensed = file.name.toLowerCase().endsWith(SUFFIX);
  chosen.textContent = `${file.name}: ${plural(file.size, 'byte', 'bytes')}${
    looksCondensed ? ' (its name ends in .cnd: expand it?)' : ''
  }`;
  condenseButton.disabled = false;
  expandButton.disabled = false;
  condenseButton.classList.toggle('suggested', !looksCondensed);
  expandButton.classList.toggle('suggested', looksCondensed);
}

function setRunning(running) {
  condenseButton.disabled = running || file === null;
  expandButton.disabled = running || file === null;
  input.disabled = running;
  modeSelect.disabled = running;
  cancelButton.hidden = !running;
  progressBox.hidden = !running;
}

function workerFor() {
  if (worker === null) {
    worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
    worker.onmessage = ({ data }) => {
      if (data.job === job) handle(data);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      fail('The condenser could not start in this browser.', event.message || 'the worker failed to load');
      stopWorker();
    };
  }
  return worker;
}

function stopWorker() {
  worker?.terminate();
  worker = null;
}

function start(action) {
  if (file === null || job !== 0) return;
  clearResult();
  pieces = [];
  job = ++jobsStarted;
  started = performance.now();
  const verb = action === 'condense' ? 'Condensing' : 'Expanding';
  progressLabel.textContent = `${verb} ${file.name}`;
  progress.value = 0;
  setRunning(true);
  say('working', `${verb} ${file.name}…`);
  current = { action, name: file.name, size: file.size };
  workerFor().postMessage({ job, action, file, mode: modeSelect.value });
}

function finish() {
  job = 0;
  pieces = [];
  setRunning(false);
}

function fail(text, detail) {
  say('bad', text, detail);
  finish();
}

function handle(message) {
  if (message.type === 'progress') {
    for (const piece of message.pieces) pieces.push(piece);
    progress.value = message.total === 0 ? 1 : message.read / message.total;
    return;
  }
  if (message.type === 'done') {
    offer(message.length);
    return;
  }
  if (message.type === 'error') fail(...explain(message));
}

function offer(length) {
  const name = current.action === 'condense' ? condensedName(current.name) : expandedName(current.name);
  // The Blob refers to the pieces as they are: no copy into one array.
  const blob = new Blob(pieces, { type: 'application/octet-stream' });
  downloadUrl = URL.createObjectURL(blob);
  download.href = downloadUrl;
  download.download = name;
  download.textContent = `Download ${name} (${plural(length, 'byte', 'bytes')})`;
  result.hidden = false;
  const seconds = ((performance.now() - started) / 1000).toFixed(1);
  const ratio = current.size > 0 ? ` (${((length / current.size) * 100).toFixed(1)}%)` : '';
  const verb = current.action === 'condense' ? 'Condensed' : 'Expanded';
  say(
    'good',
    `${verb} ${current.name}: ${plural(current.size, 'byte', 'bytes')} became ${plural(length, 'byte', 'bytes')}${
      current.action === 'condense' ? ratio : ''
    } in ${seconds} s.`,
  );
  finish();
  download.focus();
}

// The message and the detail line for a refused file.
function explain(error) {
  const what =
    error.code !== null ? `${error.name} (code ${error.code}: ${error.description})` : `${error.name}: ${error.message}`;
  if (error.loadFailed) return ['The condenser could not start in this browser.', what];
  if (current.action === 'expand' && current.size < 4) {
    return [
      `${current.name} is not a condensed file: it has ${plural(current.size, 'byte', 'bytes')}, ` +
        'fewer than the 4 bytes of the header every condensed file begins with. Nothing to download.',
      what,
    ];
  }
  if (error.truncated) {
    // The bytes decoded before the cut are correct, but they are not the
    // file: they are not offered, so no one takes a part for the whole.
    return [
      `${current.name} ends before its condensed stream does: its header announces ` +
        `${plural(error.announced, 'byte', 'bytes')}, and the stream ran out after ` +
        `${bytes.format(error.producedBefore ?? 0)} of them. The file was cut short; nothing to download.`,
      what,
    ];
  }
  if (error.tooLarge) {
    return [`${current.name} is too large to condense: the header counts at most 4,294,967,295 bytes.`, what];
  }
  return [`${current.name} could not be ${current.action === 'condense' ? 'condensed' : 'expanded'}.`, what];
}

input.addEventListener('change', () => choose(input.files[0]));
condenseButton.addEventListener('click', () => start('condense'));
expandButton.addEventListener('click', () => start('expand'));
cancelButton.addEventListener('click', () => {
  if (job === 0) return;
  stopWorker();
  say('bad', `Cancelled; nothing was made from ${current.name}.`);
  finish();
});

// A file dropped anywhere on the page is chosen as if picked in the input.
let dragDepth = 0;
document.addEventListener('dragenter', (event) => {
  if (!event.dataTransfer?.types.includes('Files')) return;
  event.preventDefault();
  dragDepth++;
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => {
  dragDepth = Math.max(0, dragDepth - 1);
  if (dragDepth === 0) document.body.classList.remove('dragging');
});
document.addEventListener('dragover', (event) => {
  if (event.dataTransfer?.types.includes('Files')) event.preventDefault();
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  dragDepth = 0;
  document.body.classList.remove('dragging');
  const dropped = event.dataTransfer?.files;
  if (!dropped || dropped.length === 0 || job !== 0) return;
  try {
    input.files = dropped;
  } catch {
    // Older browsers cannot set the input's files; the page keeps its own.
  }
  choose(dropped[0]);
});

// A file kept in the input across a reload is chosen again.
if (input.files.length > 0) choose(input.files[0]);
