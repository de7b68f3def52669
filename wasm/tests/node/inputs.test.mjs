// The bytes every call takes, wherever they come from: a view over a buffer
// transferred away is refused as the platform refuses it, not read as an
// empty input; ArrayBuffers and views made in another realm (an iframe, a
// vm context) are taken as any other.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import vm from 'node:vm';
import { condense, corpusFile, drain, goldenFile, sameBytes, streamOf } from './support.mjs';

const { compress, expand, expandedSize, Compressor, Expander, CompressorStream, CondenseError } = condense;

const data = corpusFile('canterbury/grammar.lsp');
const golden = goldenFile('canterbury/grammar.lsp.cnd');

// Every call that takes bytes, with the bytes it is given.
const takers = [
  ['compress', (bytes) => compress(bytes)],
  ['expand', (bytes) => expand(bytes)],
  ['expandedSize', (bytes) => expandedSize(bytes)],
  ['Compressor.update', (bytes) => new Compressor(0).update(bytes)],
  ['Expander.update', (bytes) => new Expander().update(bytes)],
];

// Forms of bytes whose buffer has been transferred away.
const detachedForms = [
  ['a Uint8Array', () => new Uint8Array(8)],
  ['a Uint8Array at an offset', () => new Uint8Array(new ArrayBuffer(8), 2, 4)],
  ['a DataView', () => new DataView(new ArrayBuffer(8))],
  ['a Float64Array', () => new Float64Array(2)],
  ['the ArrayBuffer itself', () => new ArrayBuffer(8)],
];
const detach = (bytes) => {
  const buffer = bytes instanceof ArrayBuffer ? bytes : bytes.buffer;
  structuredClone(buffer, { transfer: [buffer] });
  assert.equal(buffer.byteLength, 0);
  return bytes;
};

describe('a detached buffer is a TypeError', () => {
  for (const [form, make] of detachedForms) {
    for (const [call, take] of takers) {
      test(`${call} of ${form}`, () => {
        const bytes = detach(make());
        assert.throws(() => take(bytes), (error) => {
          assert.ok(error instanceof TypeError && !(error instanceof CondenseError), `${error}`);
          assert.match(error.message, /detached/);
          return true;
        });
      });
    }
  }

  test('a CompressorStream given a detached chunk errors with the TypeError', async () => {
    const chunk = detach(new Uint8Array(8));
    const readable = new ReadableStream({
      start(controller) {
        controller.enqueue(chunk);
        controller.close();
      },
    });
    await assert.rejects(drain(readable.pipeThrough(new CompressorStream({ size: 8 }))), TypeError);
  });

  test('an empty view over a live buffer is still an empty input', () => {
    const empty = new Uint8Array(new ArrayBuffer(0));
    sameBytes(expand(compress(empty)), empty, 'round trip');
    sameBytes(compress(new Uint8Array(new ArrayBuffer(8), 8)), compress(new Uint8Array(0)), 'a view at the end');
  });
});

describe('bytes from another realm', () => {
  const realm = vm.createContext({});
  const foreign = (bytes, make) => vm.runInContext(make, realm)(Array.from(bytes));
  const forms = [
    ['ArrayBuffer', '(bytes) => new Uint8Array(bytes).buffer'],
    ['Uint8Array', '(bytes) => new Uint8Array(bytes)'],
    ['DataView', '(bytes) => new DataView(new Uint8Array(bytes).buffer)'],
    ['Uint8Array at an offset', '(bytes) => new Uint8Array([9, 9, 9, ...bytes]).subarray(3)'],
  ];
  for (const [form, make] of forms) {
    test(`a foreign ${form}`, async () => {
      const input = foreign(data, make);
      assert.ok(!(input instanceof ArrayBuffer) && !(input instanceof Uint8Array), 'the value is of this realm');
      sameBytes(compress(input), golden, 'compress');
      const condensed = foreign(golden, make);
      sameBytes(expand(condensed), data, 'expand');
      assert.equal(expandedSize(condensed), data.length);
      sameBytes(await drain(streamOf(data, 1000, (chunk) => foreign(chunk, make)).pipeThrough(new CompressorStream({ size: data.length }))), golden, 'CompressorStream');
    });
  }
});
