// The modes: each round-trips, in whole buffers and in pieces alike; best
// is never larger than exact; every accepted thread count gives the same
// bytes; values outside the options are refused by every constructor.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { inspect } from 'node:util';
import { CHUNK_SIZE, canterburyCat, concat, condense, corpusFile, drain, piecesOf, sameBytes, streamOf } from './support.mjs';

const { compress, expand, Compressor, CompressorStream, InvalidArgumentError, MODES, MAX_THREADS } = condense;

const inputs = [
  ['empty', () => new Uint8Array(0)],
  ['aaa.txt', () => corpusFile('artificial/aaa.txt')],
  ['random.txt', () => corpusFile('artificial/random.txt')],
  ['canterbury.cat', canterburyCat],
];

describe('modes', () => {
  for (const mode of ['fast', 'balanced', 'best']) {
    for (const [name, data] of inputs) {
      test(`${mode} on ${name}`, async () => {
        const original = data();
        const condensed = compress(original, { mode });
        sameBytes(expand(condensed), original, 'expand');
        const compressor = new Compressor(original.length, { mode });
        const pieces = [...piecesOf(original, 65537)].map((piece) => compressor.update(piece));
        sameBytes(concat([...pieces, compressor.finish()]), condensed, 'Compressor');
        const streamed = await drain(streamOf(original, 100003).pipeThrough(new CompressorStream({ size: original.length, mode })));
        sameBytes(streamed, condensed, 'CompressorStream');
        if (mode === 'best') assert.ok(condensed.length <= compress(original).length, `best: ${condensed.length} bytes`);
      });
    }
  }

  test('MODES and modeName follow the values of the C interface', () => {
    assert.deepEqual([...MODES.keys(), MODES.length, -1].map(condense.modeName), [...MODES, undefined, undefined]);
  });
});

describe('threads', () => {
  // Two and a half chunks of the parallel search, so that more threads
  // would have work to split.
  const data = canterburyCat().subarray(0, (5 * CHUNK_SIZE) / 2);
  test('the data spans chunks', () => assert.equal(data.length, (5 * CHUNK_SIZE) / 2));
  for (const mode of MODES) {
    test(`${mode}: every accepted count gives the bytes of one thread`, () => {
      const one = compress(data, { mode });
      for (const threads of [0, 2, 3, MAX_THREADS]) sameBytes(compress(data, { mode, threads }), one, `threads ${threads}`);
    });
  }
});

describe('options refused', () => {
  const refused = [
    [{ threads: MAX_THREADS + 1 }, InvalidArgumentError],
    [{ threads: -1 }, InvalidArgumentError],
    [{ threads: 1.5 }, InvalidArgumentError],
    [{ threads: Number.NaN }, InvalidArgumentError],
    [{ threads: '2' }, TypeError],
    [{ mode: 'fastest' }, InvalidArgumentError],
    [{ mode: 'Exact' }, InvalidArgumentError],
    [{ mode: 1 }, InvalidArgumentError],
    [{ mode: 'best', threads: 65 }, InvalidArgumentError],
    [null, TypeError],
    [5, TypeError],
  ];
  const makers = [
    ['compress', (options) => compress(new Uint8Array(10), options)],
    ['new Compressor', (options) => new Compressor(10, options)],
    ['Compressor.openEnded', (options) => Compressor.openEnded(options)],
    ['new CompressorStream', (options) => new CompressorStream({ size: 10, ...options })],
  ];
  for (const [options, ErrorClass] of refused) {
    test(inspect(options), () => {
      for (const [name, make] of makers) {
        // Spreading null or 5 into the stream's options gives valid ones.
        if (name === 'new CompressorStream' && (options === null || typeof options !== 'object')) continue;
        assert.throws(() => make(options), (error) => {
          assert.ok(error instanceof ErrorClass, `${name}: ${error}`);
          if (ErrorClass === InvalidArgumentError) assert.equal(error.code, 6);
          return true;
        });
      }
    });
  }
});
