// The page's worker: condenses or expands one File at a time, off the main
// thread, and hands the result back in pieces.
//
// The File is read in pieces of PIECE bytes, the next one read while the
// current one is coded, so memory stays a few pieces whatever the file's
// size. Every piece of output is posted as it comes, its buffer transferred,
// never copied; the page builds the download from the pieces.
//
// Messages in: { job, action: 'condense' | 'expand', file, mode }.
// Messages out, each with its job: { type: 'progress', read, total, pieces },
// then { type: 'done', length } or { type: 'error', ...what went wrong }.

const PIECE = 1 << 20;

// Imported here rather than at the top, so that a module that cannot load
// becomes a message for the page instead of a bare error event.
const loading = import('./condense/index.js');

// The buffer behind `bytes` for transferring: its own if it spans it whole,
// else a copy of just these bytes.
function bufferOf(bytes) {
  if (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength) return bytes.buffer;
  return bytes.slice().buffer;
}

// Reads `file` piece by piece; calls code(bytes) for each, which returns
// the output pieces for it, and posts them with the progress. Stops early
// when stop() says so (an expander past the end of its stream).
async function pump(job, file, code, stop = () => false) {
  const read = (at) => file.slice(at, at + PIECE).arrayBuffer();
  let next = file.size > 0 ? read(0) : null;
  let length = 0;
  for (let at = 0; next !== null && !stop(); ) {
    const bytes = new Uint8Array(await next);
    at += bytes.length;
    next = at < file.size ? read(at) : null;
    const output = code(bytes);
    length += post(job, output, at, file.size);
  }
  return length;
}

// Posts output pieces (empty ones left out) with the progress; returns
// their byte count.
function post(job, output, read, total) {
  const pieces = [];
  let length = 0;
  for (const bytes of output) {
    if (bytes.length === 0) continue;
    pieces.push(bufferOf(bytes));
    length += bytes.length;
  }
  self.postMessage({ job, type: 'progress', read, total, pieces }, pieces);
  return length;
}

async function condenseFile(library, job, file, mode) {
  const compressor = new library.Compressor(file.size, { mode });
  try {
    let length = await pump(job, file, (bytes) => [compressor.update(bytes)]);
    length += post(job, [compressor.finish()], file.size, file.size);
    return length;
  } finally {
    compressor.close();
  }
}

async function expandFile(library, job, file) {
  const expander = new library.Expander();
  let length = 0;
  try {
    length = await pump(job, file, (bytes) => [expander.update(bytes)], () => expander.done);
    length += post(job, [expander.finish()], file.size, file.size);
    return length;
  } catch (error) {
    // What came before the error: for a file cut short, how far it got.
    error.producedBefore = length + (error.output?.length ?? 0);
    throw error;
  } finally {
    expander.close();
  }
}

// The header's count of a condensed file, or null when it has no header.
async function announcedCount(library, file) {
  if (file.size < 4) return null;
  return library.expandedSize(new Uint8Array(await file.slice(0, 4).arrayBuffer()));
}

function describe(library, error) {
  const known = library !== null && error instanceof library.CondenseError;
  return {
    name: error?.name ?? 'Error',
    message: String(error?.message ?? error),
    code: known ? error.code : null,
    description: known ? library.statusName(error.code) : null,
    truncated: known && error.code === library.ErrorCode.TRUNCATED_INPUT,
    tooLarge: known && error.code === library.ErrorCode.INPUT_TOO_LARGE,
    producedBefore: error?.producedBefore ?? null,
  };
}

self.onmessage = async ({ data: { job, action, file, mode } }) => {
  let library = null;
  let announced = null;
  try {
    library = await loading;
    if (action === 'expand') announced = await announcedCount(library, file);
    const length =
      action === 'condense' ? await condenseFile(library, job, file, mode) : await expandFile(library, job, file);
    self.postMessage({ job, type: 'done', length });
  } catch (error) {
    self.postMessage({ job, type: 'error', loadFailed: library === null, announced, ...describe(library, error) });
  }
};
