// The incremental forms give the bytes of the whole-buffer calls whatever
// the pieces: Compressor and Expander fed by hand, and the TransformStreams
// fed by a ReadableStream.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  CHUNK_SIZE, canterburyCat, concat, condense, corpusFile, drain, goldenFile, heapUsed, piecesOf, sameBytes, streamOf,
} from './support.mjs';

const MiB = 1 << 20;
// Pieces of one and three bytes on a small file (a call per byte is slow),
// the others on the 2.7 MB concatenation, which crosses the 1 MiB pieces
// the package moves through the module's heap.
const inputs = [
  { name: 'alice29.txt', data: () => corpusFile('canterbury/alice29.txt'), golden: () => goldenFile('canterbury/alice29.txt.cnd'), sizes: [1, 3, 4093] },
  { name: 'canterbury.cat', data: canterburyCat, golden: () => goldenFile('canterbury.cat.cnd'), sizes: [4093, 65537, MiB + 1] },
];

// The forms a chunk may take: each gives the same bytes.
const chunkForms = [
  ['Uint8Array', (chunk) => chunk.slice()],
  ['ArrayBuffer', (chunk) => chunk.slice().buffer],
  ['DataView', (chunk) => new DataView(chunk.slice().buffer)],
  ['Buffer', (chunk) => Buffer.from(chunk)],
];

// Each also checks the object's counts as it goes: the bytes taken and
// handed out, and the header's count once its 4 bytes are taken (pieces of
// 1 and 3 bytes split the header).
function compressInPieces(data, size) {
  const compressor = new condense.Compressor(data.length);
  const out = [];
  let taken = 0;
  for (const piece of piecesOf(data, size)) {
    out.push(compressor.update(piece));
    taken += piece.length;
    assert.equal(compressor.bytesIn, taken);
  }
  out.push(compressor.finish());
  const condensed = concat(out);
  assert.equal(compressor.bytesOut, condensed.length);
  return condensed;
}

function expandInPieces(condensed, size) {
  const expander = new condense.Expander();
  const out = [];
  let offered = 0;
  for (const piece of piecesOf(condensed, size)) {
    out.push(expander.update(piece));
    offered += piece.length;
    assert.equal(expander.bytesIn, offered);
    assert.equal(expander.expectedSize, offered < 4 ? undefined : condense.expandedSize(condensed));
  }
  out.push(expander.finish());
  assert.equal(expander.done, true);
  const data = concat(out);
  assert.equal(expander.bytesOut, data.length);
  return data;
}

describe('Compressor and Expander in pieces', () => {
  for (const { name, data, golden, sizes } of inputs) {
    for (const size of sizes) {
      test(`${name} in pieces of ${size}`, () => {
        sameBytes(compressInPieces(data(), size), golden(), 'Compressor');
        sameBytes(expandInPieces(golden(), size), data(), 'Expander');
      });
    }
  }

  test('empty updates between pieces change nothing', () => {
    const data = corpusFile('canterbury/xargs.1');
    const compressor = new condense.Compressor(data.length);
    const out = [compressor.update(new Uint8Array(0))];
    for (const piece of piecesOf(data, 1000)) out.push(compressor.update(piece), compressor.update(new Uint8Array(0)));
    out.push(compressor.finish());
    sameBytes(concat(out), goldenFile('canterbury/xargs.1.cnd'), 'Compressor');
  });
});

describe('CompressorStream and ExpanderStream', () => {
  // Seven-byte chunks on the small file: the stream machinery per chunk costs
  // more than the work.
  const cases = [
    [inputs[0], 7],
    [inputs[1], 4093],
    [inputs[1], 65537],
    [inputs[1], MiB + 1],
  ];
  cases.forEach(([{ name, data, golden }, size], index) => {
    const [form, wrap] = chunkForms[index];
    test(`${name} in chunks of ${size} bytes as ${form}`, async () => {
      const original = data();
      const condensed = await drain(streamOf(original, size, wrap).pipeThrough(new condense.CompressorStream({ size: original.length })));
      sameBytes(condensed, golden(), 'CompressorStream');
      const expanded = await drain(streamOf(golden(), size, wrap).pipeThrough(new condense.ExpanderStream()));
      sameBytes(expanded, original, 'ExpanderStream');
    });
  });

  test('a stream cancelled frees its compressor at once', async () => {
    // A best-mode compressor holds megabytes of the heap. Cancelled midway,
    // its memory is free for the next one: both reach the same mark,
    // rather than one above the other until a collection frees the first.
    // Two and a half chunks, so that chunks of the best mode are in flight.
    const data = canterburyCat().subarray(0, (5 * CHUNK_SIZE) / 2);
    assert.equal(data.length, (5 * CHUNK_SIZE) / 2);
    const stream = new condense.CompressorStream({ size: data.length, mode: 'best' });
    const writer = stream.writable.getWriter();
    const reader = stream.readable.getReader();
    writer.write(data).catch(() => {});
    assert.ok((await reader.read()).value.length > 0);
    const markOfTheFirst = heapUsed();
    await reader.cancel();
    const second = new condense.Compressor(data.length, { mode: 'best' });
    second.update(data);
    second.close();
    assert.equal(heapUsed(), markOfTheFirst);
  });

  test('size given as a BigInt', async () => {
    const small = corpusFile('canterbury/grammar.lsp');
    const condensed = await drain(streamOf(small, 100).pipeThrough(new condense.CompressorStream({ size: BigInt(small.length) })));
    sameBytes(condensed, goldenFile('canterbury/grammar.lsp.cnd'), 'CompressorStream');
  });

  test('an empty input', async () => {
    const condensed = await drain(streamOf(new Uint8Array(0), 1).pipeThrough(new condense.CompressorStream({ size: 0 })));
    sameBytes(condensed, condense.compress(new Uint8Array(0)), 'CompressorStream');
    sameBytes(await drain(streamOf(condensed, 1).pipeThrough(new condense.ExpanderStream())), new Uint8Array(0), 'ExpanderStream');
  });
});

describe('a CompressorStream of unknown length', () => {
  // Without a size it gives the bytes of compress() (the header's count
  // written once the input has ended), in every mode.
  const cases = [
    ['an empty input', () => new Uint8Array(0), 1, 'exact'],
    ['alice29.txt in chunks of 3 bytes, with the header split', () => corpusFile('canterbury/alice29.txt'), 3, 'exact'],
    ['canterbury.cat in chunks of 65537 bytes', canterburyCat, 65537, 'exact'],
    ['alice29.txt, fast', () => corpusFile('canterbury/alice29.txt'), 4093, 'fast'],
    ['alice29.txt, best', () => corpusFile('canterbury/alice29.txt'), 4093, 'best'],
  ];
  for (const [name, data, size, mode] of cases) {
    test(name, async () => {
      const original = data();
      const condensed = await drain(streamOf(original, size).pipeThrough(new condense.CompressorStream({ mode })));
      sameBytes(condensed, condense.compress(original, { mode }), 'CompressorStream');
    });
  }

  test('nothing comes out before the input ends', async () => {
    const original = canterburyCat();
    const stream = new condense.CompressorStream();
    const writer = stream.writable.getWriter();
    const reader = stream.readable.getReader();
    let ended = false;
    const first = reader.read().then((result) => (assert.ok(ended, 'a chunk before the end'), result));
    for (const piece of piecesOf(original, MiB)) await writer.write(piece);
    await new Promise(setImmediate);
    ended = true;
    await writer.close();
    const chunks = [(await first).value];
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      chunks.push(value);
    }
    sameBytes(concat(chunks), goldenFile('canterbury.cat.cnd'), 'CompressorStream');
  });
});

describe('an ExpanderStream passes on pieces of at most 1 MiB', () => {
  // One small chunk of condensed zeros expands to many MiB: it comes out in
  // pieces, not as one array of the whole.
  test('8 MiB of zeros from one chunk', async () => {
    const zeros = new Uint8Array(8 * MiB);
    const condensed = condense.compress(zeros);
    assert.ok(condensed.length < MiB / 4, `${condensed.length} condensed bytes`);
    const chunks = [];
    const readable = new ReadableStream({
      start(controller) {
        controller.enqueue(condensed);
        controller.close();
      },
    });
    for await (const chunk of readable.pipeThrough(new condense.ExpanderStream())) chunks.push(chunk);
    assert.ok(chunks.length >= 8, `${chunks.length} chunks`);
    for (const chunk of chunks) assert.ok(chunk.length <= MiB, `a chunk of ${chunk.length} bytes`);
    sameBytes(concat(chunks), zeros, 'ExpanderStream');
  });
});
