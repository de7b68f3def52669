// Types of the condense-wasm package: condensed (.cnd) data in JavaScript.
// They need TypeScript 5.7 or later, whose typed arrays say what buffer they
// are over: every result is a Uint8Array<ArrayBuffer>, which Blob, Response
// and crypto.subtle take.

/** What the package's calls return: bytes over a plain ArrayBuffer. */
export type Bytes = Uint8Array<ArrayBuffer>;

/** Bytes the calls take: a Uint8Array, another ArrayBuffer view or an ArrayBuffer. */
export type BytesLike = ArrayBufferView | ArrayBuffer;

/**
 * How to condense. Every mode writes the same format, which every expander
 * reads; only "exact" gives the bytes of the console tool's `S`. "best" is
 * never larger than "exact" nor "balanced" on an input of up to 256 KiB, and
 * the smallest as measured, not promised, beyond.
 */
export type Mode = "exact" | "fast" | "balanced" | "best";

export interface CompressOptions {
  /** Default "exact". */
  mode?: Mode;
  /**
   * Threads that search for matches in the other modes (0: one per
   * processor): accepted from 0 to MAX_THREADS, the bytes are the same for
   * every count. This build has no threads: the calling thread does the work.
   */
  threads?: number;
}

export interface OpenEndedOptions extends CompressOptions {
  /** The count the header is written with; default PLACEHOLDER_COUNT. */
  headerCount?: number;
}

export interface CompressorStreamOptions extends CompressOptions {
  /**
   * The byte count of the whole input: it goes into the header. Without it,
   * the stream holds the condensed bytes until the input ends.
   */
  size?: number | bigint;
}

export interface ExpandOptions {
  /** The most bytes to produce; none when absent, null or Infinity. */
  maxLength?: number | bigint | null;
}

export interface FinalHeader {
  /** The header for the bytes taken so far: once finished, what the output must begin with. */
  readonly bytes: Bytes;
  /**
   * Whether the header written holds that count: for a compressor told its
   * size, once every byte is taken; for an open-ended one, when headerCount
   * was the input's length.
   */
  readonly isFinal: boolean;
}

/** The largest input the 4-byte header can describe: 2^32 - 1 bytes. */
export const MAX_INPUT_SIZE: 4294967295;
/** The most bytes a damaged stream can expand to past its header's count. */
export const EXPAND_MARGIN: 59;
/** The count an open-ended stream's header holds until the real one is known. */
export const PLACEHOLDER_COUNT: 4294967295;
/** The most threads a condenser takes. */
export const MAX_THREADS: 64;
/** The names of the modes, in the order of their values in the C interface. */
export const MODES: readonly ["exact", "fast", "balanced", "best"];
/** The version of the library compiled into the module, such as "1.0.0", once it is loaded. */
export const version: string;

/** What init() loads the module from. */
export type ModuleSource =
  | string
  | URL
  | Response
  | PromiseLike<Response>
  | BufferSource
  | WebAssembly.Module;

/**
 * Loads the WebAssembly module, from a URL (in Node also a file path), a
 * Response, the .wasm file's bytes or a compiled module; without one, from
 * 'condense_core.wasm' beside the package's files. Every other call throws
 * until it has resolved, except where the entry loaded the module as it was
 * imported (Node, and the ./auto entry); a later call loads nothing.
 */
export function init(source?: ModuleSource): Promise<void>;

/**
 * Loads the module from its bytes or a compiled module at once, where the
 * engine compiles synchronously (Node; a browser's worker); false when it
 * was loaded already.
 */
export function initSync(source: BufferSource | WebAssembly.Module): boolean;

/** The library's status codes, the `code` of each error class. */
export const ErrorCode: Readonly<{
  TRUNCATED_INPUT: 1;
  OUTPUT_TOO_SMALL: 2;
  INPUT_TOO_LARGE: 3;
  OUTPUT_LIMIT_EXCEEDED: 4;
  IO_ERROR: 5;
  INVALID_ARGUMENT: 6;
  SIZE_MISMATCH: 7;
  OUT_OF_MEMORY: 8;
  DAMAGED_INPUT: 9;
}>;

/** The options an Error takes: what caused it. */
export interface CondenseErrorOptions {
  cause?: unknown;
}

/** What the package throws for a status of the library. */
export class CondenseError extends Error {
  /** An error for the status `code`; the message defaults to statusName(code). */
  constructor(code: number, message?: string, options?: CondenseErrorOptions);
  /** The library's status code. */
  readonly code: number;
  /** The bytes the call produced before it met the error, when it produced any. */
  output?: Bytes;
}
export class TruncatedError extends CondenseError {
  /** An error of this status, its code the class's; the message defaults to statusName(code). */
  constructor(message?: string, options?: CondenseErrorOptions);
  static readonly code: 1;
  readonly code: 1;
}
export class OutputTooSmallError extends CondenseError {
  /** An error of this status, its code the class's; the message defaults to statusName(code). */
  constructor(message?: string, options?: CondenseErrorOptions);
  static readonly code: 2;
  readonly code: 2;
}
export class InputTooLargeError extends CondenseError {
  /** An error of this status, its code the class's; the message defaults to statusName(code). */
  constructor(message?: string, options?: CondenseErrorOptions);
  static readonly code: 3;
  readonly code: 3;
}
export class OutputLimitError extends CondenseError {
  /** An error of this status, its code the class's; the message defaults to statusName(code). */
  constructor(message?: string, options?: CondenseErrorOptions);
  static readonly code: 4;
  readonly code: 4;
}
export class StreamIOError extends CondenseError {
  /** An error of this status, its code the class's; the message defaults to statusName(code). */
  constructor(message?: string, options?: CondenseErrorOptions);
  static readonly code: 5;
  readonly code: 5;
}
export class InvalidArgumentError extends CondenseError {
  /** An error of this status, its code the class's; the message defaults to statusName(code). */
  constructor(message?: string, options?: CondenseErrorOptions);
  static readonly code: 6;
  readonly code: 6;
}
export class SizeMismatchError extends CondenseError {
  /** An error of this status, its code the class's; the message defaults to statusName(code). */
  constructor(message?: string, options?: CondenseErrorOptions);
  static readonly code: 7;
  readonly code: 7;
}
export class OutOfMemoryError extends CondenseError {
  /** An error of this status, its code the class's; the message defaults to statusName(code). */
  constructor(message?: string, options?: CondenseErrorOptions);
  static readonly code: 8;
  readonly code: 8;
}
/** A stream that expands past its header's count: damaged; `output` holds its bytes. */
export class DamagedError extends CondenseError {
  /** An error of this status, its code the class's; the message defaults to statusName(code). */
  constructor(message?: string, options?: CondenseErrorOptions);
  static readonly code: 9;
  readonly code: 9;
}

/** The library's short description of a status code, such as "truncated input". */
export function statusName(code: 0 | (typeof ErrorCode)[keyof typeof ErrorCode]): string;
/** The library's short description of a status code; undefined for a value that is none. */
export function statusName(code: number): string | undefined;

/** The condensed form of `data`, header included. */
export function compress(data: BytesLike, options?: CompressOptions): Bytes;

/**
 * The bytes `data` expands to; bytes after its stream are ignored. Throws
 * TruncatedError (with the bytes before the cut in `output`) for a stream cut
 * short, DamagedError (with every byte in `output`) for one that expands past
 * its count, OutputLimitError past `maxLength`.
 */
export function expand(data: BytesLike, options?: ExpandOptions): Bytes;

/** The byte count the header of `data` announces; TruncatedError under 4 bytes. */
export function expandedSize(data: BytesLike): number;

/** The most bytes the condensed form of `size` input bytes can take; 0 past MAX_INPUT_SIZE. */
export function compressBound(size: number | bigint): number;

/** The name of a mode value of the C interface, or undefined. */
export function modeName(mode: number): Mode | undefined;

/** Condenses a stream in pieces; the bytes are those of compress() whatever the pieces. */
export class Compressor {
  /** For exactly `size` input bytes. */
  constructor(size: number | bigint, options?: CompressOptions);
  /** For an input of any length up to MAX_INPUT_SIZE; see finalHeader(). */
  static openEnded(options?: OpenEndedOptions): Compressor;
  /** Takes the next piece of input; returns the condensed bytes it gives. */
  update(data: BytesLike): Bytes;
  /** Ends the input; returns the rest of the condensed bytes. */
  finish(): Bytes;
  /** The header for the input taken so far; once finished, what the output must begin with. */
  finalHeader(): FinalHeader;
  /** The input bytes taken so far. */
  readonly bytesIn: number;
  /** The condensed bytes handed out so far, header included. */
  readonly bytesOut: number;
  /** Frees the compressor's memory now. */
  close(): void;
  /** close(), for `using`. */
  [Symbol.dispose](): void;
}

/** Expands a stream in pieces; once `done`, later bytes are ignored. */
export class Expander {
  constructor(options?: ExpandOptions);
  readonly done: boolean;
  /** The count the stream's header announces, once its 4 bytes are taken. */
  readonly expectedSize: number | undefined;
  /** The condensed bytes taken so far: never more than the stream's. */
  readonly bytesIn: number;
  /** The bytes handed out so far. */
  readonly bytesOut: number;
  /**
   * Takes the next piece of condensed input; returns the bytes it expands to.
   * DamagedError (with them in `output`) when they run past the count.
   */
  update(data: BytesLike): Bytes;
  /**
   * Ends the input; TruncatedError (with the rest in `output`) for a stream cut
   * short, DamagedError as update() throws it.
   */
  finish(): Bytes;
  /** Frees the expander's memory now. */
  close(): void;
  /** close(), for `using`. */
  [Symbol.dispose](): void;
}

/**
 * `readable.pipeThrough(new CompressorStream({ size }))`; without a size it
 * holds the condensed bytes (not the input) until the input ends.
 */
export class CompressorStream extends TransformStream<BytesLike, Bytes> {
  constructor(options?: CompressorStreamOptions);
}

/** `readable.pipeThrough(new ExpanderStream())`: pieces of at most 1 MiB. */
export class ExpanderStream extends TransformStream<BytesLike, Bytes> {
  constructor(options?: ExpandOptions);
}

// Symbol.dispose, for a library without it (before ES2025's disposable).
declare global {
  interface SymbolConstructor {
    readonly dispose: unique symbol;
  }
}
