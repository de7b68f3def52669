// A program that uses the whole public API of the package under strict
// typing, handing its results to the platform's Blob, Response and
// crypto.subtle; tsc must accept it, and reject each line marked with an
// expected error.
import {
  compress, expand, expandedSize, compressBound, modeName, statusName, version,
  Compressor, Expander, CompressorStream, ExpanderStream,
  CondenseError, TruncatedError, OutputTooSmallError, InputTooLargeError, OutputLimitError,
  StreamIOError, InvalidArgumentError, SizeMismatchError, OutOfMemoryError, DamagedError,
  ErrorCode, MODES, MAX_INPUT_SIZE, MAX_THREADS, PLACEHOLDER_COUNT, EXPAND_MARGIN,
  init, initSync,
} from 'condense-wasm';
import type {
  Bytes, BytesLike, Mode, CompressOptions, OpenEndedOptions, ExpandOptions, FinalHeader, ModuleSource,
} from 'condense-wasm';

const data: Uint8Array = new TextEncoder().encode('typed '.repeat(100));
const asBuffer: ArrayBuffer = data.slice().buffer;
const inputs: [BytesLike, BytesLike, BytesLike] = [data, asBuffer, new DataView(asBuffer)];

const mode: Mode = MODES[2];
const options: CompressOptions = { mode, threads: MAX_THREADS };
const condensed: Uint8Array = compress(inputs[0], options);
const limit: ExpandOptions = { maxLength: 10n ** 6n };
const expanded: Uint8Array = expand(condensed, limit);
const count: number = expandedSize(condensed) + compressBound(1n) + compressBound(MAX_INPUT_SIZE);
const name: Mode | undefined = modeName(0);
const described: string = statusName(ErrorCode.SIZE_MISMATCH) + version;

const compressor = new Compressor(data.length, { mode: 'best' });
const parts: Uint8Array[] = [compressor.update(data), compressor.finish()];
const header: FinalHeader = compressor.finalHeader();
const isFinal: boolean = header.isFinal;

const open: OpenEndedOptions = { headerCount: PLACEHOLDER_COUNT, mode: 'fast', threads: 0 };
const openEnded = Compressor.openEnded(open);
openEnded.update(inputs[2]);
const rest = openEnded.finish();
rest.set(openEnded.finalHeader().bytes, 0);
openEnded.close();

const expander = new Expander({ maxLength: data.length + EXPAND_MARGIN });
const done: boolean = expander.update(condensed).length > 0 && expander.done;
const counts: [number | undefined, number, number, number] = [
  expander.expectedSize,
  expander.bytesIn,
  expander.bytesOut,
  openEnded.bytesIn + openEnded.bytesOut,
];
expander.close();

// The codes as literal types: each class's code is its own value.
const truncatedCode: 1 = ErrorCode.TRUNCATED_INPUT;
function describe(error: unknown): string {
  if (error instanceof TruncatedError) {
    const code: 1 = error.code;
    const prefix: Uint8Array | undefined = error.output;
    return `truncated (${code}) after ${prefix?.length ?? 0} bytes`;
  }
  if (error instanceof DamagedError) {
    const damagedCode: 9 = ErrorCode.DAMAGED_INPUT;
    return `damaged (${error.code satisfies typeof damagedCode}): ${error.output?.length ?? 0} bytes`;
  }
  if (error instanceof OutputLimitError) return `limit ${error.code satisfies 4}`;
  if (error instanceof SizeMismatchError) return `size ${error.code satisfies 7}`;
  if (error instanceof InvalidArgumentError) return `argument ${error.code satisfies 6}`;
  if (
    error instanceof OutputTooSmallError || error instanceof InputTooLargeError ||
    error instanceof StreamIOError || error instanceof OutOfMemoryError
  ) {
    const code: 2 | 3 | 5 | 8 = error.code;
    return statusName(code);
  }
  if (error instanceof CondenseError) {
    const code: number = error.code;
    return code === ErrorCode.OUT_OF_MEMORY ? 'memory' : error.message;
  }
  return String(error);
}
const base: CondenseError = new TruncatedError('cut');
const carried: 1 = new TruncatedError().code;
const classCode: 9 = DamagedError.code;
// @ts-expect-error: a status's class takes no code, it carries its own
new TruncatedError(ErrorCode.TRUNCATED_INPUT, 'cut');

async function streams(readable: ReadableStream<Uint8Array>, size: number): Promise<Uint8Array[]> {
  const chunks: Uint8Array[] = [];
  const through = readable
    .pipeThrough(new CompressorStream({ size, mode: 'exact' }))
    .pipeThrough(new ExpanderStream({ maxLength: size }));
  for (const reader = through.getReader(); ; ) {
    const { value, done } = await reader.read();
    if (done) return chunks;
    chunks.push(value);
  }
}

// Results are over plain ArrayBuffers, so the platform's own calls take
// them as they are.
async function platform(file: Blob): Promise<[Blob, Response, ArrayBuffer, ArrayBuffer]> {
  const whole: Bytes = compress(data);
  const blob = new Blob([whole, expand(whole), header.bytes], { type: 'application/octet-stream' });
  const response = new Response(expand(whole));
  const digest = await crypto.subtle.digest('SHA-256', compress(data, { mode: 'best' }));
  const parts: BlobPart[] = [compressor.update(data), new Expander().finish()];
  const fromStream = await new Response(file.stream().pipeThrough(new CompressorStream())).arrayBuffer();
  const buffer: ArrayBuffer = whole.buffer;
  await crypto.subtle.digest('SHA-256', new Blob(parts).size > 0 ? buffer : fromStream);
  return [blob, response, digest, fromStream];
}

// Loading the module, from each kind of source.
async function load(wasm: ArrayBuffer, module: WebAssembly.Module): Promise<boolean> {
  const sources: ModuleSource[] = [
    'condense_core.wasm', new URL('https://example.org/condense.wasm'), fetch('condense.wasm'),
    new Response(wasm), wasm, new Uint8Array(wasm), module,
  ];
  for (const source of sources) await init(source);
  await init();
  return initSync(new Uint8Array(wasm)) || initSync(module);
}

// A handle closes at the end of a `using` block, or by hand.
function disposed(): void {
  const object = new Expander();
  object[Symbol.dispose]();
}

// Strictness: each of these must fail to type.
// @ts-expect-error an unknown mode
compress(data, { mode: 'fastest' });
// @ts-expect-error a CompressorStream's size is a count
new CompressorStream({ size: '10' });
// @ts-expect-error a result is over an ArrayBuffer, not any buffer
const shared: Uint8Array<SharedArrayBuffer> = compress(data);
// @ts-expect-error bytes, not a string
expand('condensed');
// @ts-expect-error a subclass's code is its own
const wrongCode: 2 = new TruncatedError(1).code;
// @ts-expect-error the codes are read-only
ErrorCode.TRUNCATED_INPUT = 2;

export {
  count, counts, described, describe, disposed, done, expanded, base, carried, classCode, isFinal, load, name, parts, platform, shared, streams,
  truncatedCode, wrongCode,
};
