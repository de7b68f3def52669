// condense for JavaScript: the library's C interface, compiled to
// WebAssembly, behind whole-buffer calls, incremental Compressor and
// Expander objects and their TransformStream forms.
//
// This file loads nothing by itself and imports nothing of Node, so that
// bundlers take it for any target and format: init() compiles the module
// from a URL, a Response, bytes or a compiled module, and every call before
// it throws. index.js (beside a page) and node.js (in Node) call init() as
// they load.
//
// Data crosses into the module's heap in pieces of at most PIECE bytes, each
// way, so the heap stays a few megabytes whatever the size of the data; the
// bytes are the library's own, the same whatever the pieces.
import createCondenseCore from './condense_core.js';

// The module's exports once init() has run; before, any use of it throws.
const notLoaded = (reason) =>
  new Proxy(
    {},
    {
      get() {
        const error = new Error(
          'condense: the WebAssembly module is not loaded: await init() first, ' +
            "with the URL or the bytes of 'condense_core.wasm' where the package cannot find it",
        );
        if (reason !== undefined) error.cause = reason;
        throw error;
      },
    },
  );
let core = notLoaded();
let loading;

/** The version of the library compiled into the module, such as "1.0.0"; undefined before init(). */
export let version;

// The compiled module from what init() was given.
async function compiled(source) {
  source = await source;
  if (source instanceof WebAssembly.Module) return source;
  if (typeof source === 'string' || source instanceof URL) {
    source = await fetch(source);
  }
  if (typeof Response === 'function' && source instanceof Response) {
    if (!source.ok) throw new Error(`condense: cannot load ${source.url}: HTTP ${source.status}`);
    // Compiled as the bytes come when the server says application/wasm;
    // any other type is compiled from the whole body.
    if (typeof WebAssembly.compileStreaming === 'function' && source.headers.get('content-type') === 'application/wasm') {
      return WebAssembly.compileStreaming(source);
    }
    return WebAssembly.compile(await source.arrayBuffer());
  }
  return WebAssembly.compile(bytesOf(source, 'the module'));
}

// Runs the module's start-up over an instance made by `instantiate(imports)`,
// which either returns it (synchronously) or a promise of it.
function start(instantiate) {
  let instantiated;
  const moduleArgument = {
    // The module is made here, so the loader's own search for its file
    // (which needs import.meta.url, empty in bundles of other formats)
    // never runs.
    locateFile: (file) => file,
    instantiateWasm(imports, receive) {
      const made = instantiate(imports);
      if (made instanceof WebAssembly.Instance) {
        receive(made);
        return made.exports;
      }
      instantiated = made.then(receive);
      return {};
    },
  };
  const ready = createCondenseCore(moduleArgument);
  const loaded = () => {
    core = moduleArgument;
    scratch = allocateScratch();
    version = readCString(core._condense_version());
  };
  if (instantiated === undefined) {
    loaded();
    return undefined;
  }
  return Promise.all([instantiated, ready]).then(loaded);
}

/**
 * Loads the WebAssembly module: from `source`, a URL (string or URL), a
 * Response or a promise of one, the bytes of the .wasm file, or a compiled
 * WebAssembly.Module; without one, from 'condense_core.wasm' beside this
 * file. Resolves once every call is ready; a call after the first (or once
 * index.js or node.js have loaded it) resolves at once and loads nothing.
 */
export function init(source) {
  loading ??= (async () => {
    const module = await compiled(source ?? new URL('./condense_core.wasm', import.meta.url));
    await start((imports) => WebAssembly.instantiate(module, imports));
  })().catch((error) => {
    loading = undefined;
    throw error;
  });
  return loading;
}

/**
 * Loads the module from its bytes or a compiled module at once, where the
 * engine compiles synchronously (Node; a browser only in a worker, and only
 * small modules): what node.js does as it loads. Returns whether it loaded
 * the module (false when it was loaded already).
 */
export function initSync(source) {
  if (loading !== undefined) return false;
  const module = source instanceof WebAssembly.Module ? source : new WebAssembly.Module(bytesOf(source, 'the module'));
  start((imports) => new WebAssembly.Instance(module, imports));
  loading = Promise.resolve();
  return true;
}

/** The largest input the 4-byte header can describe: 2^32 - 1 bytes. */
export const MAX_INPUT_SIZE = 0xffffffff;
/** The most bytes a damaged stream can expand to past its header's count. */
export const EXPAND_MARGIN = 59;
/** The count an open-ended stream's header holds until the real one is known. */
export const PLACEHOLDER_COUNT = 0xffffffff;
/** The most threads a condenser takes. */
export const MAX_THREADS = 64;
/**
 * The names of the modes, in the order of their values in the C interface;
 * a test holds them to the library's (modeName of each value).
 */
export const MODES = Object.freeze(['exact', 'fast', 'balanced', 'best']);

const NO_LIMIT = 0xffffffffffffffffn;
const PIECE = 1 << 20;

// Buffers the module lends every call, allocated once: calls are synchronous,
// so one set serves every object of this thread.
let scratch;
function allocateScratch() {
  const at = (size) => {
    const pointer = core._malloc(size);
    if (pointer === 0) throw new Error('condense: the WebAssembly heap has no room for its buffers');
    return pointer;
  };
  return {
    input: at(PIECE),
    output: at(PIECE),
    io: at(16), // condense_io: next_in, avail_in, next_out, avail_out
    word: at(16), // a handle, a flag, a size or a 64-bit count coming back
    options: at(8), // condense_options: mode, threads
    header: at(4),
  };
}

const view = () => new DataView(core.HEAPU8.buffer);
const readCString = (pointer) => {
  const heap = core.HEAPU8;
  let end = pointer;
  while (heap[end] !== 0) end++;
  return new TextDecoder().decode(heap.subarray(pointer, end));
};

// ---- Errors ----------------------------------------------------------------

/**
 * The library's status codes, the `code` of each error class: the names of
 * condense.h's statuses, which a test holds this table to.
 */
export const ErrorCode = Object.freeze({
  TRUNCATED_INPUT: 1,
  OUTPUT_TOO_SMALL: 2,
  INPUT_TOO_LARGE: 3,
  OUTPUT_LIMIT_EXCEEDED: 4,
  IO_ERROR: 5,
  INVALID_ARGUMENT: 6,
  SIZE_MISMATCH: 7,
  OUT_OF_MEMORY: 8,
  DAMAGED_INPUT: 9,
});

/** What every call throws for a status of the library; `code` is the status. */
export class CondenseError extends Error {
  constructor(code, message = statusName(code) ?? `status ${code}`, options) {
    super(message, options);
    this.name = new.target.name;
    this.code = code;
  }
}

// The base of the class of one status: its errors carry that code, as does
// the class itself, so that `new TruncatedError()` is status 1.
const ofStatus = (code) =>
  class extends CondenseError {
    static code = code;
    constructor(message, options) {
      super(code, message, options);
    }
  };

/** The condensed input ends before its stream does. */
export class TruncatedError extends ofStatus(ErrorCode.TRUNCATED_INPUT) {}
/** An output buffer cannot hold the result. */
export class OutputTooSmallError extends ofStatus(ErrorCode.OUTPUT_TOO_SMALL) {}
/** More than MAX_INPUT_SIZE bytes to condense. */
export class InputTooLargeError extends ofStatus(ErrorCode.INPUT_TOO_LARGE) {}
/** Expanding would produce more than the limit given. */
export class OutputLimitError extends ofStatus(ErrorCode.OUTPUT_LIMIT_EXCEEDED) {}
/** Data could not be read or written. */
export class StreamIOError extends ofStatus(ErrorCode.IO_ERROR) {}
/** A value the library refuses, or a call the object's state forbids. */
export class InvalidArgumentError extends ofStatus(ErrorCode.INVALID_ARGUMENT) {}
/** A compressor got another byte count than the one it was told. */
export class SizeMismatchError extends ofStatus(ErrorCode.SIZE_MISMATCH) {}
/** Memory for an object or a result could not be had. */
export class OutOfMemoryError extends ofStatus(ErrorCode.OUT_OF_MEMORY) {}
/**
 * The stream expands past the count in its header, which only a damaged
 * stream does; `output` holds what the call expanded, the bytes past the
 * count included.
 */
export class DamagedError extends ofStatus(ErrorCode.DAMAGED_INPUT) {}

// Each class by the code it carries.
const ERROR_CLASSES = new Map(
  [
    TruncatedError,
    OutputTooSmallError,
    InputTooLargeError,
    OutputLimitError,
    StreamIOError,
    InvalidArgumentError,
    SizeMismatchError,
    OutOfMemoryError,
    DamagedError,
  ].map((ErrorClass) => [ErrorClass.code, ErrorClass]),
);

/** The library's short description of a status, such as "truncated input"; undefined for a value that is none. */
export function statusName(code) {
  // The library names any int; only those it knows are statuses.
  if (!Number.isInteger(code) || code !== (code | 0)) return undefined;
  const name = readCString(core._condense_status_name(code));
  return name === UNKNOWN_STATUS ? undefined : name;
}
const UNKNOWN_STATUS = 'unknown error';

function errorFor(code, output) {
  const ErrorClass = ERROR_CLASSES.get(code);
  const error = ErrorClass ? new ErrorClass() : new CondenseError(code);
  // What the call wrote before it met the error: for a truncated stream, the
  // correct prefix of the data; for a damaged one, all that it expands to.
  if (output !== undefined) error.output = output;
  return error;
}

function invalid(message) {
  return new InvalidArgumentError(message);
}

// ---- Arguments -------------------------------------------------------------

// The getter that only a real ArrayBuffer answers, whatever its realm: an
// ArrayBuffer made in an iframe or a vm context fails `instanceof`.
const arrayBufferLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get;
const isArrayBuffer = (value) => {
  try {
    arrayBufferLength.call(value);
    return true;
  } catch {
    return false;
  }
};

// A buffer transferred away (to a worker, by structuredClone) is detached:
// its views read as empty, but they are no input; the platform's own calls
// refuse them with a TypeError too.
function detached(buffer) {
  if (typeof buffer.detached === 'boolean') return buffer.detached;
  if (buffer.byteLength !== 0) return false;
  try {
    new Uint8Array(buffer);
    return false;
  } catch {
    return true;
  }
}

function bytesOf(data, name = 'data') {
  let buffer;
  let bytes;
  try {
    if (ArrayBuffer.isView(data)) {
      buffer = data.buffer;
      bytes = data instanceof Uint8Array ? data : new Uint8Array(buffer, data.byteOffset, data.byteLength);
    } else if (isArrayBuffer(data)) {
      buffer = data;
      bytes = new Uint8Array(data);
    }
  } catch {
    // A DataView or an ArrayBuffer over a detached buffer throws as it is read.
    throw new TypeError(`condense: ${name} is over a detached ArrayBuffer`);
  }
  if (bytes === undefined) {
    throw new TypeError(`condense: ${name} must be a Uint8Array, another ArrayBuffer view or an ArrayBuffer`);
  }
  if (bytes.length === 0 && detached(buffer)) throw new TypeError(`condense: ${name} is over a detached ArrayBuffer`);
  return bytes;
}

// A count given as a number or a BigInt, as a BigInt.
function countOf(value, name) {
  if (typeof value === 'bigint') {
    if (value < 0n) throw invalid(`condense: ${name} must not be negative`);
    return value;
  }
  if (typeof value !== 'number') throw new TypeError(`condense: ${name} must be a number or a BigInt`);
  if (!Number.isInteger(value) || value < 0) {
    throw invalid(`condense: ${name} must be a whole number of bytes, not ${value}`);
  }
  return BigInt(value);
}

function writeOptions(options = {}) {
  if (options === null || typeof options !== 'object') {
    throw new TypeError('condense: options must be an object');
  }
  const { mode = 'exact', threads = 1 } = options;
  const modeValue = MODES.indexOf(mode);
  if (modeValue < 0) throw invalid(`condense: mode must be one of ${MODES.join(', ')}, not ${String(mode)}`);
  if (typeof threads !== 'number') throw new TypeError('condense: threads must be a number');
  if (!Number.isInteger(threads) || threads < 0 || threads > MAX_THREADS) {
    throw invalid(`condense: threads must be a whole number from 0 to ${MAX_THREADS}, not ${threads}`);
  }
  const heap = view();
  heap.setInt32(scratch.options, modeValue, true);
  heap.setUint32(scratch.options + 4, threads, true);
  return scratch.options;
}

function limitOf(options = {}) {
  if (options === null || typeof options !== 'object') {
    throw new TypeError('condense: options must be an object');
  }
  const { maxLength } = options;
  if (maxLength === undefined || maxLength === null || maxLength === Infinity) return NO_LIMIT;
  const limit = countOf(maxLength, 'maxLength');
  return limit > NO_LIMIT ? NO_LIMIT : limit;
}

// ---- Driving a handle ------------------------------------------------------

// The live handle of an object, for the whole-buffer calls in this file.
let compressorHandle;
let expanderHandle;

const handles = new FinalizationRegistry(({ handle, destroy }) => destroy(handle));

// What the state of a handle takes of the module's heap, as measured on this
// build: a compressor's by mode, an expander's.
const HANDLE_COST = { exact: 0.1, fast: 1.5, balanced: 1.5, best: 7.8, expander: 0.1 };

// Runs one step function of a handle (update or finish) over `input` until
// the input is taken and the output drained (update), or until the stream is
// done (finish). Every piece of output goes to emit(view) as a view of the
// heap, valid until the next call into the module; took(count), when
// given, hears how many bytes of `input` are taken so far. Returns whether
// the stream is done; on an error, throws it after emitting what came before.
function drive(handle, step, input, emit, took) {
  const finishing = input === null;
  let offset = 0;
  for (;;) {
    const taking = finishing ? 0 : Math.min(PIECE, input.length - offset);
    if (taking > 0) core.HEAPU8.set(input.subarray(offset, offset + taking), scratch.input);
    let heap = view();
    heap.setUint32(scratch.io, scratch.input, true);
    heap.setUint32(scratch.io + 4, taking, true);
    heap.setUint32(scratch.io + 8, scratch.output, true);
    heap.setUint32(scratch.io + 12, PIECE, true);
    const status = step(handle, scratch.io, scratch.word);
    if (status !== 0) throw errorFor(status);
    heap = view();
    const consumed = taking - heap.getUint32(scratch.io + 4, true);
    const produced = PIECE - heap.getUint32(scratch.io + 12, true);
    const done = heap.getInt32(scratch.word, true) === 1;
    if (produced > 0) emit(core.HEAPU8.subarray(scratch.output, scratch.output + produced));
    offset += consumed;
    if (consumed > 0) took?.(offset);
    if (done) return true;
    if (finishing) continue;
    // Output space left over means the compressor or expander wants input.
    if (offset === input.length && produced < PIECE) return false;
    if (consumed === 0 && produced === 0) return false;
  }
}

// Collects emitted pieces into one array.
class Collector {
  constructor() {
    this.pieces = [];
    this.length = 0;
  }
  emit = (piece) => {
    this.pieces.push(piece.slice());
    this.length += piece.length;
  };
  bytes() {
    if (this.pieces.length === 1) return this.pieces[0];
    const all = new Uint8Array(this.length);
    let at = 0;
    for (const piece of this.pieces) {
      all.set(piece, at);
      at += piece.length;
    }
    return all;
  }
}

// Runs drive() and hands back its output as one array; an error carries the
// output of the call before it (error.output).
function collect(handle, step, input, took) {
  const collector = new Collector();
  try {
    const done = drive(handle, step, input, collector.emit, took);
    return { done, output: collector.bytes() };
  } catch (error) {
    if (error instanceof CondenseError) error.output = collector.bytes();
    throw error;
  }
}

// A handle of the module that a Compressor or an Expander owns: made by
// create(pointer to the handle), destroyed by close(), or when its owner is
// collected without it.
//
// The module's heap is memory the JavaScript engine does not see, so an
// abandoned owner of megabytes there looks as small as a few words to the
// collector, which then runs too rarely to free them: the heap grew by
// hundreds of MiB over abandoned handles. So each owner also holds an
// ArrayBuffer the size of its state there, never written: the engine counts
// it when it decides to collect, and an untouched buffer takes no memory
// pages of the machine. Freed states are reused by the module's allocator.
class OwnedHandle {
  #handle;
  #destroy;
  #what;
  #weight;

  constructor(owner, create, destroy, what, cost) {
    const status = create(scratch.word);
    if (status !== 0) throw errorFor(status);
    this.#handle = view().getUint32(scratch.word, true);
    this.#destroy = destroy;
    this.#what = what;
    this.#weight = new ArrayBuffer(Math.ceil(cost * (1 << 20)));
    handles.register(owner, { handle: this.#handle, destroy }, this);
  }

  live() {
    if (this.#handle === 0) throw invalid(`condense: the ${this.#what} is closed`);
    return this.#handle;
  }

  close() {
    if (this.#handle === 0) return;
    handles.unregister(this);
    this.#destroy(this.#handle);
    this.#handle = 0;
    this.#weight = undefined;
  }
}

// ---- Compressor ------------------------------------------------------------

/**
 * Condenses a stream in pieces. Told the input size (it goes into the
 * header), or openEnded(): then finalHeader() gives the 4 bytes that must
 * stand at the start of the output once the input has ended.
 */
export class Compressor {
  #owned;
  #finalHeader = null;
  #done = false;
  #bytesIn = 0;
  #bytesOut = 0;

  constructor(size, options = {}) {
    if (size === OPEN_ENDED) {
      const { headerCount = PLACEHOLDER_COUNT } = options;
      if (typeof headerCount !== 'number') throw new TypeError('condense: headerCount must be a number');
      if (!Number.isInteger(headerCount) || headerCount < 0 || headerCount > 0xffffffff) {
        throw invalid('condense: headerCount must be a whole number from 0 to 2^32 - 1');
      }
      const optionsPointer = writeOptions(options);
      this.#own((out) => core._condense_compressor_create_open_ended(headerCount, optionsPointer, out), options.mode);
      return;
    }
    const count = countOf(size, 'size');
    if (count > NO_LIMIT) throw new InputTooLargeError();
    const optionsPointer = writeOptions(options);
    this.#own((out) => core._condense_compressor_create_with(count, optionsPointer, out), options.mode);
  }

  /** A compressor for an input of any length up to MAX_INPUT_SIZE. */
  static openEnded(options = {}) {
    return new Compressor(OPEN_ENDED, options);
  }

  #own(create, mode = 'exact') {
    this.#owned = new OwnedHandle(this, create, core._condense_compressor_destroy, 'compressor', HANDLE_COST[mode]);
  }

  #live() {
    return this.#owned.live();
  }

  static {
    compressorHandle = (compressor) => compressor.#live();
  }

  /** Takes the next piece of input; returns the condensed bytes it gives. */
  update(data) {
    const input = bytesOf(data);
    if (this.#done) throw invalid('condense: the compressor is finished');
    const before = this.#bytesIn;
    return this.#counted(() =>
      collect(this.#live(), core._condense_compressor_update, input, (taken) => (this.#bytesIn = before + taken)),
    );
  }

  // The output of `work`, counted, and that of an error it throws.
  #counted(work) {
    try {
      const { output } = work();
      this.#bytesOut += output.length;
      return output;
    } catch (error) {
      this.#bytesOut += error.output?.length ?? 0;
      throw error;
    }
  }

  /** The input bytes taken so far. */
  get bytesIn() {
    return this.#bytesIn;
  }

  /** The condensed bytes handed out so far, header included. */
  get bytesOut() {
    return this.#bytesOut;
  }

  /** Ends the input; returns the rest of the condensed bytes. */
  finish() {
    if (this.#done) throw invalid('condense: the compressor is finished');
    const handle = this.#live();
    const output = this.#counted(() => collect(handle, core._condense_compressor_finish, null));
    this.#finalHeader = this.#readHeader(handle);
    this.#done = true;
    this.close();
    return output;
  }

  #readHeader(handle) {
    const status = core._condense_compressor_final_header(handle, scratch.header, scratch.word);
    if (status !== 0) throw errorFor(status);
    return {
      bytes: core.HEAPU8.slice(scratch.header, scratch.header + 4),
      isFinal: view().getInt32(scratch.word, true) === 1,
    };
  }

  /**
   * The header for the bytes taken so far; once finished, the 4 bytes the
   * output must begin with. `isFinal` tells whether the header written holds
   * that count: for a compressor told its size, once it has taken them all;
   * for an open-ended one, when its headerCount was the length of the input.
   */
  finalHeader() {
    return this.#finalHeader ?? this.#readHeader(this.#live());
  }

  /** Frees the compressor's memory now rather than when it is collected. */
  close() {
    this.#owned.close();
  }
}

const OPEN_ENDED = Symbol('open-ended');
let expandInPieces;

// ---- Expander --------------------------------------------------------------

/**
 * Expands a condensed stream in pieces. It takes exactly the bytes of the
 * stream: once `done`, later bytes are ignored.
 */
export class Expander {
  #owned;
  #done = false;
  #bytesIn = 0;
  #bytesOut = 0;
  // The first 4 bytes taken: the header.
  #header = new Uint8Array(4);

  constructor(options = {}) {
    const limit = limitOf(options);
    this.#owned = new OwnedHandle(
      this,
      (out) => core._condense_expander_create(limit, out),
      core._condense_expander_destroy,
      'expander',
      HANDLE_COST.expander,
    );
  }

  /** Whether the whole stream has been expanded. */
  get done() {
    return this.#done;
  }

  /** The count the stream's header announces, once its 4 bytes are taken. */
  get expectedSize() {
    return this.#bytesIn < 4 ? undefined : expandedSize(this.#header);
  }

  /** The condensed bytes taken so far: never more than the stream's. */
  get bytesIn() {
    return this.#bytesIn;
  }

  /** The bytes handed out so far. */
  get bytesOut() {
    return this.#bytesOut;
  }

  #live() {
    return this.#owned.live();
  }

  static {
    expanderHandle = (expander) => expander.#live();
  }

  /** Takes the next piece of condensed input; returns the bytes it expands to. */
  update(data) {
    const input = bytesOf(data);
    if (this.#done) return new Uint8Array(0);
    return this.#run(core._condense_expander_update, input);
  }

  /**
   * Ends the input; returns the rest of the bytes. A stream cut short throws
   * TruncatedError, whose `output` holds the bytes decoded before the cut.
   * A stream that expands past its count (only a damaged one does) throws
   * DamagedError from the call, update() or finish(), that expands its last
   * bytes, with that call's bytes in `output`.
   */
  finish() {
    if (this.#done) return new Uint8Array(0);
    return this.#run(core._condense_expander_finish, null);
  }

  static {
    expandInPieces = (expander, input, emit) =>
      input === null
        ? expander.#done || expander.#run(core._condense_expander_finish, null, emit)
        : expander.#done || expander.#run(core._condense_expander_update, bytesOf(input), emit);
  }

  // Runs one step; with `emit`, each piece of output goes to it as it comes
  // (a copy, at most PIECE bytes), else the output comes back as one array.
  #run(step, input, emit) {
    const before = this.#bytesIn;
    const took = (taken) => {
      for (let at = before; at < Math.min(4, before + taken); at++) this.#header[at] = input[at - before];
      this.#bytesIn = before + taken;
    };
    let result;
    try {
      if (emit === undefined) {
        result = collect(this.#live(), step, input, took);
      } else {
        const counted = (piece) => {
          this.#bytesOut += piece.length;
          emit(piece.slice());
        };
        result = { done: drive(this.#live(), step, input, counted, took), output: new Uint8Array(0) };
      }
    } catch (error) {
      this.#bytesOut += error.output?.length ?? 0;
      throw error;
    }
    const { done, output } = result;
    this.#bytesOut += output.length;
    if (done) {
      this.#done = true;
      this.close();
    } else if (this.expectedSize !== undefined && this.#bytesOut > this.expectedSize) {
      // Only a damaged stream hands out more than its count. The library
      // reports it on the next call, made now so that this one throws it
      // with its bytes.
      try {
        drive(this.#live(), core._condense_expander_update, new Uint8Array(0), () => {});
      } catch (error) {
        if (error instanceof CondenseError) error.output = output;
        throw error;
      }
    }
    return output;
  }

  /** Frees the expander's memory now rather than when it is collected. */
  close() {
    this.#owned.close();
  }
}

// ---- Whole buffers ---------------------------------------------------------

/** The condensed form of `data`, header included. */
export function compress(data, options = {}) {
  const input = bytesOf(data);
  const compressor = new Compressor(input.length, options);
  try {
    // The handle is driven here, so that all the output lands in one
    // collector rather than in one array per call.
    const handle = compressorHandle(compressor);
    const collector = new Collector();
    drive(handle, core._condense_compressor_update, input, collector.emit);
    drive(handle, core._condense_compressor_finish, null, collector.emit);
    return collector.bytes();
  } finally {
    compressor.close();
  }
}

/**
 * The bytes `data` expands to; bytes after the end of its stream are
 * ignored. With `maxLength`, a stream announcing or producing more throws
 * OutputLimitError before the excess is made. A stream cut short throws
 * TruncatedError, whose `output` holds the bytes decoded before the cut; one
 * that expands past its count (a damaged one) throws DamagedError, whose
 * `output` holds every byte it expands to.
 */
export function expand(data, options = {}) {
  const input = bytesOf(data);
  const limit = limitOf(options);
  const count = BigInt(expandedSize(input));
  if (count > limit) throw new OutputLimitError();
  // The result is written in place. The announced count is only a claim: a
  // damaged header may announce 4 GiB over a few bytes, so the first array
  // holds no more than the room the library sets aside for that much input
  // (condense_expand_room, as the C++ expand() reserves), and it doubles as
  // output comes, up to the count and the EXPAND_MARGIN bytes a damaged
  // stream's last copy may add.
  const most = Number(count) + EXPAND_MARGIN;
  let result = new Uint8Array(Math.min(Number(count), core._condense_expand_room(input.length) >>> 0));
  let length = 0;
  const place = (piece) => {
    const needed = length + piece.length;
    if (needed > result.length) {
      const larger = new Uint8Array(Math.max(needed, Math.min(2 * result.length, most)));
      larger.set(result.subarray(0, length));
      result = larger;
    }
    result.set(piece, length);
    length = needed;
  };
  const expander = new Expander(options);
  const handle = expanderHandle(expander);
  try {
    const done = drive(handle, core._condense_expander_update, input, place);
    if (!done) drive(handle, core._condense_expander_finish, null, place);
    return length === result.length ? result : result.slice(0, length);
  } catch (error) {
    if (error instanceof CondenseError) error.output = result.slice(0, length);
    throw error;
  } finally {
    expander.close();
  }
}

/** The byte count the header of `data` announces. */
export function expandedSize(data) {
  const input = bytesOf(data);
  const head = Math.min(input.length, 4);
  core.HEAPU8.set(input.subarray(0, head), scratch.input);
  const status = core._condense_expanded_size(scratch.input, head, scratch.word);
  if (status !== 0) throw errorFor(status);
  return Number(view().getBigUint64(scratch.word, true));
}

/**
 * The most bytes the condensed form of `size` input bytes can take, header
 * included; 0 when `size` exceeds MAX_INPUT_SIZE or the bound exceeds what
 * this 32-bit module can count.
 */
export function compressBound(size) {
  const count = countOf(size, 'size');
  if (count > BigInt(MAX_INPUT_SIZE)) return 0;
  return core._condense_compress_bound(Number(count)) >>> 0;
}

/** The name of a mode value of the C interface, as the library names it, or undefined. */
export function modeName(mode) {
  if (!Number.isInteger(mode) || mode !== (mode | 0)) return undefined;
  const name = core._condense_mode_name(mode);
  return name === 0 ? undefined : readCString(name);
}

// `using compressor = new Compressor(...)` closes it at the end of the block,
// in a runtime that has Symbol.dispose.
if (typeof Symbol.dispose === 'symbol') {
  for (const Class of [Compressor, Expander]) {
    Object.defineProperty(Class.prototype, Symbol.dispose, {
      value() {
        this.close();
      },
      writable: true,
      configurable: true,
    });
  }
}

// ---- Streams ---------------------------------------------------------------

/**
 * Condenses a stream of byte chunks: `readable.pipeThrough(new
 * CompressorStream({ size }))`. Told the size (a File's size, a
 * Content-Length), it writes the header first and passes the condensed bytes
 * on as they come; a stream that then brings another number of bytes errors
 * with SizeMismatchError. Without a size, it holds the condensed bytes (never
 * the input) until the input ends, since the header's count comes first,
 * then passes on the header and the held bytes.
 */
export class CompressorStream extends TransformStream {
  constructor(options = {}) {
    if (options === null || typeof options !== 'object') {
      throw new TypeError('condense: options must be an object');
    }
    if (options.size !== undefined) {
      const compressor = new Compressor(options.size, options);
      super(
        transformerOf(
          compressor,
          (chunk, enqueue) => enqueue(compressor.update(chunk)),
          (enqueue) => enqueue(compressor.finish()),
        ),
      );
      return;
    }
    const compressor = Compressor.openEnded(options);
    const held = [];
    const hold = (output) => {
      if (output.length > 0) held.push(output);
    };
    super(
      transformerOf(
        compressor,
        (chunk) => hold(compressor.update(chunk)),
        (enqueue) => {
          hold(compressor.finish());
          // The first 4 bytes held are the placeholder header.
          const { bytes } = compressor.finalHeader();
          let at = 0;
          for (const piece of held) {
            while (at < 4 && at < piece.length) piece[at] = bytes[at++];
            if (at === 4) break;
          }
          for (const piece of held.splice(0)) enqueue(piece);
        },
      ),
    );
  }
}

/**
 * Expands a stream of condensed chunks: `readable.pipeThrough(new
 * ExpanderStream())`. Each chunk it passes on is at most 1 MiB, however much
 * one input chunk expands to.
 */
export class ExpanderStream extends TransformStream {
  constructor(options = {}) {
    const expander = new Expander(options);
    super(
      transformerOf(
        expander,
        (chunk, enqueue) => expandInPieces(expander, chunk, enqueue),
        (enqueue) => expandInPieces(expander, null, enqueue),
      ),
    );
  }
}

function transformerOf(object, update, finish) {
  const guarded = (work) => (controller, ...chunk) => {
    const enqueue = (output) => {
      if (output.length > 0) controller.enqueue(output);
    };
    try {
      work(...chunk, enqueue);
    } catch (error) {
      object.close();
      throw error;
    }
  };
  const transform = guarded(update);
  const flush = guarded(finish);
  return {
    transform: (chunk, controller) => transform(controller, chunk),
    flush: (controller) => flush(controller),
    // A stream cancelled or aborted frees the object's memory at once; an
    // engine without this hook frees it when the object is collected.
    cancel: () => object.close(),
  };
}
