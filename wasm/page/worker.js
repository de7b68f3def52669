// The page's worker: condenses or expands one File at a time, off the main
// thread, and hands the result back in pieces.
//
// The File is read in pieces of PIECE bytes, the next one read while the
// current one is coded, so the worker holds a few pieces at a time whatever
// the file's size. Every piece of output is posted as it comes, its buffer
// transferred rather than copied; the page builds the download from the
// pieces.
//
// Messages in: { job, action: 'condense' | 'expand', file, mode }.
// Messages out, each with its job: { type: 'progress', read, total, pieces },
// then { type: 'done', length, announced, unread, damaged } or
// { type: 'error', ...what went wrong }.

const PIECE = 1 << 20;
const HEADER_SIZE = 4;

// The most bytes a coded stream of `streamBytes` bytes can expand to.
//
// The item that gives the most bytes per bit is a copy: 60 bytes for a
// symbol code of at least 1 bit and a position code of at least 9 (a 3-bit
// prefix and the 6 low bits), so at least 10 bits; a literal gives 1 byte
// for at least 1 bit. An item that would need bits past the end of the
// input is not produced (the expander reports the stream cut short), so the
// items produced fit in the stream's 8 bits per byte: at most 60 bytes per
// 10 bits, 48 per byte. That includes the last copy's overrun: the count is
// compared only between items, so a damaged stream may run up to 59 bytes
// past its count, but those bytes come from the same 60-byte copies.
//
// A header that announces more than this cannot be reached by the stream
// behind it: the file is not a condensed file, or it is damaged, and there
// is no need to expand it to find out.
const MOST_BYTES_PER_STREAM_BYTE = (8 * 60) / 10;
function mostExpandedFrom(streamBytes) {
  return MOST_BYTES_PER_STREAM_BYTE * Math.max(0, streamBytes);
}

// Imported here rather than at the top, so that a module that cannot load
// becomes a message for the page instead of a bare error event.
const loading = import('./condense/index.js');
loading.catch(() => {}); // reported with the first job, not before

// The buffer behind `bytes` for transferring: its own if it spans it whole,
// else a copy of just these bytes.
function bufferOf(bytes) {
  if (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength) return bytes.buffer;
  return bytes.slice().buffer;
}

// Posts output pieces to the page, with the progress, and counts their bytes.
class Sender {
  constructor(job) {
    this.job = job;
    this.length = 0;
  }

  // Posts the non-empty arrays of `output`, their buffers transferred, and
  // the progress: `read` of `total` input bytes taken.
  post(output, read, total) {
    const pieces = [];
    for (const bytes of output) {
      if (bytes.length === 0) continue;
      pieces.push(bufferOf(bytes));
      this.length += bytes.length;
    }
    self.postMessage({ job: this.job, type: 'progress', read, total, pieces }, pieces);
  }
}

// Reads `file` piece by piece, the next piece read while code(bytes) turns
// the current one into output pieces, which go to `sender`. Stops early
// when stop() says so (an expander past the end of its stream).
async function pump(file, code, sender, stop = () => false) {
  const read = (at) => file.slice(at, at + PIECE).arrayBuffer();
  let next = file.size > 0 ? read(0) : null;
  for (let at = 0; next !== null && !stop(); ) {
    const bytes = new Uint8Array(await next);
    at += bytes.length;
    next = at < file.size ? read(at) : null;
    sender.post(code(bytes), at, file.size);
  }
}

async function condenseFile(library, sender, file, mode) {
  const compressor = new library.Compressor(file.size, { mode });
  try {
    await pump(file, (bytes) => [compressor.update(bytes)], sender);
    sender.post([compressor.finish()], file.size, file.size);
  } finally {
    compressor.close();
  }
}

// Expands `file`; returns { unread, damaged }: the bytes after the end of
// its stream, and for a stream that ran past its count (only a damaged one
// does) what the library said, its bytes sent all the same.
async function expandFile(library, sender, file) {
  const expander = new library.Expander();
  try {
    await pump(file, (bytes) => [expander.update(bytes)], sender, () => expander.done);
    sender.post([expander.finish()], file.size, file.size);
    return { unread: file.size - expander.bytesIn, damaged: null };
  } catch (error) {
    if (error instanceof library.CondenseError && error.code === library.ErrorCode.DAMAGED_INPUT) {
      if (error.output) sender.post([error.output], file.size, file.size);
      return { unread: Math.max(0, file.size - expander.bytesIn), damaged: describe(library, error) };
    }
    // How far it got: for a file cut short, the bytes before the cut.
    error.producedBefore = sender.length + (error.output?.length ?? 0);
    throw error;
  } finally {
    expander.close();
  }
}

// The header's count of a condensed file, or null when it has no header.
async function announcedCount(library, file) {
  if (file.size < HEADER_SIZE) return null;
  return library.expandedSize(new Uint8Array(await file.slice(0, HEADER_SIZE).arrayBuffer()));
}

// Refuses, before any work, a header whose count its stream cannot reach.
class UnreachableCount extends Error {
  constructor(announced, most) {
    super(`the header announces ${announced} bytes; a stream of its length expands to at most ${most}`);
    this.name = 'UnreachableCount';
    this.most = most;
  }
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
    unreachable: error instanceof UnreachableCount,
    most: error?.most ?? null,
  };
}

self.onmessage = async ({ data: { job, action, file, mode } }) => {
  let library = null;
  let announced = null;
  try {
    library = await loading;
    if (action === 'expand') {
      announced = await announcedCount(library, file);
      const most = mostExpandedFrom(file.size - HEADER_SIZE);
      if (announced !== null && announced > most) throw new UnreachableCount(announced, most);
    }
    const sender = new Sender(job);
    let ending = { unread: 0, damaged: null };
    if (action === 'condense') await condenseFile(library, sender, file, mode);
    else ending = await expandFile(library, sender, file);
    // Output past the count is damage whether or not the library said so.
    const damaged =
      ending.damaged ??
      (announced !== null && sender.length > announced
        ? { name: 'DamagedError', message: 'more bytes than the header announces', code: null }
        : null);
    self.postMessage({ job, type: 'done', length: sender.length, announced, unread: ending.unread, damaged });
  } catch (error) {
    self.postMessage({ job, type: 'error', loadFailed: library === null, announced, ...describe(library, error) });
  }
};
