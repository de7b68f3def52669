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
// Opened as a file, the page cannot start its worker: unserved.js says how
// to serve it, and nothing here starts.
const served = location.protocol !== 'file:';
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
  if (hasSuffix(name)) {
    return name.slice(0, -SUFFIX.length);
  }
  return `${name}.expanded`;
}

const hasSuffix = (name) => name.length > SUFFIX.length && name.toLowerCase().endsWith(SUFFIX);

/**
 * Shows `text`, in plain words, in the status, coloured by `kind` ('good',
 * 'warn', 'bad' or 'working'); `state` goes to its data-state for scripts:
 * 'working', 'done', 'doubtful' or 'damaged' (a result offered with a
 * warning), 'failed', or 'caution' (a question before a job). `control`, an
 * element, follows the text; `detail`, the technical account (an error's
 * name and code), is folded away beneath.
 */
function say(kind, state, text, { control, detail } = {}) {
  status.className = `status ${kind}`;
  status.dataset.state = state;
  const message = document.createElement('p');
  message.className = 'message';
  message.textContent = text;
  status.replaceChildren(message);
  if (control) status.append(control);
  if (detail) {
    const folded = document.createElement('details');
    const summary = document.createElement('summary');
    summary.textContent = 'Technical detail';
    const body = document.createElement('p');
    body.className = 'detail';
    body.textContent = detail;
    folded.append(summary, body);
    status.append(folded);
  }
}

// After a failure, a question or Cancel the button that had focus may be
// gone or disabled; focus goes to the status, which says what happened.
function focusStatus() {
  status.focus();
}

function clearResult() {
  result.hidden = true;
  download.classList.remove('damaged', 'doubtful');
  if (downloadUrl !== null) URL.revokeObjectURL(downloadUrl);
  downloadUrl = null;
  download.removeAttribute('href');
}

function choose(chosenFile) {
  if (!chosenFile || job !== 0 || !served) return;
  file = chosenFile;
  clearResult();
  status.replaceChildren();
  status.className = 'status';
  delete status.dataset.state;
  const looksCondensed = hasSuffix(file.name);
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
      focusStatus();
      stopWorker();
    };
  }
  return worker;
}

function stopWorker() {
  worker?.terminate();
  worker = null;
}

// A file whose name does not end in .cnd is most likely not a condensed
// file: Expand asks first, and the user may go on.
function caution() {
  const anyway = document.createElement('button');
  anyway.type = 'button';
  anyway.id = 'expand-anyway';
  anyway.textContent = 'Expand anyway';
  anyway.addEventListener('click', () => start('expand', true));
  say(
    'warn',
    'caution',
    `${file.name} does not end in ${SUFFIX}, so it is probably not a condensed file. Expand it anyway?`,
    { control: anyway },
  );
  focusStatus();
}

function start(action, anyway = false) {
  if (file === null || job !== 0) return;
  if (action === 'expand' && !anyway && !hasSuffix(file.name)) {
    caution();
    return;
  }
  clearResult();
  pieces = [];
  job = ++jobsStarted;
  started = performance.now();
  const verb = action === 'condense' ? 'Condensing' : 'Expanding';
  progressLabel.textContent = `${verb} ${file.name}`;
  progress.value = 0;
  setRunning(true);
  say('working', 'working', `${verb} ${file.name}…`);
  current = { action, name: file.name, size: file.size };
  workerFor().postMessage({ job, action, file, mode: modeSelect.value });
}

function finish() {
  job = 0;
  pieces = [];
  setRunning(false);
}

function fail(text, detail) {
  say('bad', 'failed', text, { detail });
  finish();
}

function handle(message) {
  if (message.type === 'progress') {
    for (const piece of message.pieces) pieces.push(piece);
    progress.value = message.total === 0 ? 1 : message.read / message.total;
    return;
  }
  if (message.type === 'done') {
    offer(message);
    return;
  }
  if (message.type === 'error') {
    fail(...explain(message));
    focusStatus();
  }
}

const technical = (error) =>
  error.code !== null ? `${error.name} (code ${error.code}: ${error.description})` : `${error.name}: ${error.message}`;

function offer({ length, announced, unread, damaged }) {
  const name = current.action === 'condense' ? condensedName(current.name) : expandedName(current.name);
  // The Blob refers to the pieces as they are: no copy into one array.
  const blob = new Blob(pieces, { type: 'application/octet-stream' });
  downloadUrl = URL.createObjectURL(blob);
  download.href = downloadUrl;
  download.download = name;
  result.hidden = false;
  const size = plural(length, 'byte', 'bytes');
  if (damaged) {
    // Only a damaged stream runs past its count: its bytes are offered, as
    // the console tool writes them, but not as a result.
    download.textContent = `Download ${name} (damaged, ${size})`;
    download.classList.add('damaged');
    say(
      'bad',
      'damaged',
      `${current.name} is damaged: it expanded to ${size}, more than the ${bytes.format(announced)} ` +
        'its header announces, so these bytes cannot be trusted. They are offered below, marked as damaged.',
      { detail: technical(damaged) },
    );
    finish();
    focusStatus();
    return;
  }
  if (unread > 0) {
    // condense writes nothing after a stream: bytes there mean another
    // stream joined on, or a file that only looked like a condensed one.
    download.textContent = `Download ${name} (doubtful, ${size})`;
    download.classList.add('doubtful');
    say(
      'warn',
      'doubtful',
      `${current.name} may not be a condensed file: its stream ended with ${plural(unread, 'byte', 'bytes')} ` +
        'of the file still unread, which condense never leaves. ' +
        `It expanded to ${size}; check them before you trust them.`,
      { detail: `the stream ends at byte ${bytes.format(current.size - unread)} of ${bytes.format(current.size)}` },
    );
    finish();
    focusStatus();
    return;
  }
  download.textContent = `Download ${name} (${size})`;
  const seconds = ((performance.now() - started) / 1000).toFixed(1);
  const ratio = current.size > 0 ? ` (${((length / current.size) * 100).toFixed(1)}%)` : '';
  const verb = current.action === 'condense' ? 'Condensed' : 'Expanded';
  say(
    'good',
    'done',
    `${verb} ${current.name}: ${plural(current.size, 'byte', 'bytes')} became ${plural(length, 'byte', 'bytes')}${
      current.action === 'condense' ? ratio : ''
    } in ${seconds} s.`,
  );
  finish();
  download.focus();
}

// The message and the technical detail for a refused file.
function explain(error) {
  const what = technical(error);
  if (error.loadFailed) return ['The condenser could not start in this browser.', what];
  if (current.action === 'expand' && current.size < 4) {
    return [
      `${current.name} is not a condensed file: it has ${plural(current.size, 'byte', 'bytes')}, ` +
        'fewer than the 4 bytes of the header every condensed file begins with. Nothing to download.',
      what,
    ];
  }
  if (error.unreachable) {
    // Its first 4 bytes, read as a count, are more than its length could
    // ever expand to: nothing was expanded, and no cut is to blame.
    return [
      `${current.name} is not a condensed file, or it is damaged: its first 4 bytes announce ` +
        `${plural(error.announced, 'byte', 'bytes')}, but a condensed file of its length expands to at most ` +
        `${bytes.format(error.most)}. Nothing to download.`,
      what,
    ];
  }
  if (error.truncated) {
    // The bytes decoded before the end are correct if the file was cut, but
    // they are not the file: they are not offered, so no one takes a part
    // for the whole.
    return [
      `${current.name} ran out after ${bytes.format(error.producedBefore ?? 0)} of the ` +
        `${plural(error.announced, 'byte', 'bytes')} its header announces: it was cut short, ` +
        'or it is not a condensed file. Nothing to download.',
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
  say('bad', 'failed', `Cancelled; nothing was made from ${current.name}.`);
  finish();
  focusStatus();
});

// The description of the chosen mode stands out from the others.
function showMode() {
  for (const item of document.querySelectorAll('#modes [data-mode]')) {
    item.classList.toggle('current', item.dataset.mode === modeSelect.value);
  }
}
modeSelect.addEventListener('change', showMode);
showMode();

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
