// What the calls refuse, and what they give back when the data is damaged:
// each error class with its code, truncated streams with the correct
// prefix, streams that run past their count with all their bytes, limits,
// counts that do not match, wrong types, trailing bytes.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { inspect } from 'node:util';
import { concat, condense, corpusFile, drain, goldenFile, piecesOf, sameBytes, streamOf } from './support.mjs';

const {
  compress, expand, expandedSize, compressBound, Compressor, Expander, CompressorStream, ExpanderStream,
  CondenseError, TruncatedError, OutputLimitError, InvalidArgumentError, SizeMismatchError, InputTooLargeError,
  DamagedError, ErrorCode, MAX_INPUT_SIZE, EXPAND_MARGIN, statusName,
} = condense;

const data = corpusFile('canterbury/alice29.txt');
const golden = goldenFile('canterbury/alice29.txt.cnd');

// Asserts that `error` is an ErrorClass with the given code.
const isError = (ErrorClass, code) => (error) => {
  assert.ok(error instanceof ErrorClass, `${error}`);
  assert.ok(error instanceof CondenseError);
  assert.equal(error.code, code);
  assert.equal(error.name, ErrorClass.name);
  assert.equal(error.message.length > 0, true);
  return true;
};

describe('error classes', () => {
  test('every code has a name of its own; a thrown error\'s message is that name', () => {
    const names = Object.values(ErrorCode).map(statusName);
    assert.equal(new Set(names).size, Object.keys(ErrorCode).length);
    assert.equal(ErrorCode.DAMAGED_INPUT, 9);
    assert.equal(statusName(ErrorCode.DAMAGED_INPUT), 'damaged input');
    assert.ok(!names.includes(undefined) && !names.includes('unknown error'));
    assert.equal(statusName(0), 'ok');
    assert.throws(() => expand(new Uint8Array(3)), { message: statusName(ErrorCode.TRUNCATED_INPUT) });
  });

  // Only a status code has a name; modeName likewise answers only for a
  // mode's value, not for what indexing an array would give.
  const notCodes = [99, -1, 1.5, 'x', '1', 'length', null, undefined, Number.NaN];
  for (const value of notCodes) {
    test(`statusName(${inspect(value)}) and modeName(${inspect(value)}) are undefined`, () => {
      assert.equal(statusName(value), undefined);
      assert.equal(condense.modeName(value), undefined);
    });
  }
});

describe('truncated streams', () => {
  // Where the stream is cut, from inside the header to one byte short.
  const cuts = [4, 5, 64, 4096, golden.length >> 1, golden.length - 1];
  let previous = -1;
  for (const cut of cuts) {
    test(`cut at ${cut} of ${golden.length} bytes`, async () => {
      const part = golden.subarray(0, cut);
      const checkPrefix = (output, what) => {
        sameBytes(output, data.subarray(0, output.length), what);
        assert.ok(output.length < data.length, `${what}: all of the data`);
      };
      let whole;
      assert.throws(() => expand(part), (error) => {
        isError(TruncatedError, 1)(error);
        whole = error.output;
        return true;
      });
      checkPrefix(whole, 'expand');
      // A longer part never decodes less.
      assert.ok(whole.length >= previous, `${whole.length} bytes after ${previous}`);
      previous = whole.length;
      if (cut > 64) assert.ok(whole.length > 0, 'nothing decoded');

      const expander = new Expander();
      const pieces = [...piecesOf(part, 1000)].map((piece) => expander.update(piece));
      assert.throws(() => expander.finish(), (error) => {
        isError(TruncatedError, 1)(error);
        pieces.push(error.output);
        return true;
      });
      sameBytes(concat(pieces), whole, 'Expander');

      const chunks = [];
      const stream = streamOf(part, 777).pipeThrough(new ExpanderStream());
      await assert.rejects(async () => {
        for await (const chunk of stream) chunks.push(chunk);
      }, isError(TruncatedError, 1));
      checkPrefix(concat(chunks), 'ExpanderStream');
    });
  }

  for (const length of [0, 1, 2, 3]) {
    test(`${length} bytes: no header`, () => {
      const part = golden.subarray(0, length);
      assert.throws(() => expand(part), isError(TruncatedError, 1));
      assert.throws(() => expandedSize(part), isError(TruncatedError, 1));
      const expander = new Expander();
      assert.equal(expander.update(part).length, 0);
      assert.throws(() => expander.finish(), isError(TruncatedError, 1));
    });
  }
});

describe('streams that run past their count', () => {
  // `packed` with its header's count replaced by `count`.
  const lowered = (packed, count) => {
    const copy = packed.slice();
    new DataView(copy.buffer).setUint32(0, count, true);
    return copy;
  };
  const runOf = (byte, length) => new Uint8Array(length).fill(byte);
  // 100 bytes "a" end with a copy that, under a count of 99, runs 1 byte
  // past it; 61 bytes "z" are a literal and a copy of 60, which under a
  // count of 2 runs the whole margin past it. One bit of the condensed
  // alice29.txt flipped (byte 5000 ^= 0x10) ends 2 bytes past its count.
  const flipped = golden.slice();
  flipped[5000] ^= 0x10;
  const cases = [
    ['1 byte past', lowered(compress(runOf(0x61, 100)), 99), runOf(0x61, 100)],
    ['59 bytes past', lowered(compress(runOf(0x7a, 61)), 2), runOf(0x7a, 61)],
    ['alice29 with a bit flipped', flipped, undefined],
    ['alice29 as condensed: no damage', golden, data],
  ];
  for (const [name, packed, expected] of cases) {
    test(name, async () => {
      const count = expandedSize(packed);
      // What each way of expanding hands out: the bytes returned, and those
      // of the DamagedError it throws, if any.
      const outcome = (call) => {
        const pieces = [];
        let error;
        try {
          call(pieces);
        } catch (thrown) {
          if (!(thrown instanceof DamagedError)) throw thrown;
          error = thrown;
          pieces.push(thrown.output);
        }
        return { bytes: concat(pieces), error };
      };
      const ways = {
        expand: (pieces) => pieces.push(expand(packed)),
        'expand with a limit of all its bytes': (pieces) =>
          pieces.push(expand(packed, { maxLength: count + EXPAND_MARGIN })),
        'Expander at once': (pieces) => {
          const expander = new Expander();
          pieces.push(expander.update(packed), expander.finish());
        },
        'Expander in pieces of 7': (pieces) => {
          const expander = new Expander();
          for (const piece of piecesOf(packed, 7)) pieces.push(expander.update(piece));
          pieces.push(expander.finish());
        },
      };
      const results = Object.entries(ways).map(([way, call]) => [way, outcome(call)]);
      const chunks = [];
      let streamError;
      try {
        for await (const chunk of streamOf(packed, 777).pipeThrough(new ExpanderStream())) chunks.push(chunk);
      } catch (thrown) {
        streamError = thrown;
        chunks.push(thrown.output ?? new Uint8Array(0));
      }
      results.push(['ExpanderStream', { bytes: concat(chunks), error: streamError }]);
      const [, first] = results[0];
      if (expected !== undefined) {
        sameBytes(first.bytes, expected, 'expand');
      } else {
        assert.equal(first.bytes.length, count + 2);
        assert.equal(count, 152089);
        sameBytes(first.bytes.subarray(0, 10000), data.subarray(0, 10000), 'before the damage');
      }
      const damaged = first.bytes.length > count;
      for (const [way, { bytes, error }] of results) {
        sameBytes(bytes, first.bytes, way);
        if (damaged) {
          isError(DamagedError, 9)(error);
          assert.equal(error.message, 'damaged input');
        } else {
          assert.equal(error, undefined, way);
        }
      }
    });
  }

  test('a damaged Expander stays failed, and counts every byte it handed out', () => {
    const packed = lowered(compress(runOf(0x7a, 61)), 2);
    const expander = new Expander();
    assert.throws(() => expander.update(packed), (error) => {
      isError(DamagedError, 9)(error);
      sameBytes(error.output, runOf(0x7a, 61), 'output');
      return true;
    });
    assert.equal(expander.bytesOut, 61);
    assert.equal(expander.done, false);
    assert.throws(() => expander.finish(), isError(DamagedError, 9));
  });
});

describe('maxLength', () => {
  const limits = [
    [data.length, true],
    [BigInt(data.length), true],
    [Number.MAX_SAFE_INTEGER, true],
    [2n ** 70n, true],
    [null, true],
    [Infinity, true],
    [data.length - 1, false],
    [0, false],
    [0n, false],
  ];
  for (const [maxLength, fits] of limits) {
    test(`${inspect(maxLength)}: ${fits ? 'expands' : 'OutputLimitError'}`, async () => {
      const options = { maxLength };
      const expander = new Expander(options);
      const stream = () => drain(streamOf(golden, 5000).pipeThrough(new ExpanderStream(options)));
      if (fits) {
        sameBytes(expand(golden, options), data, 'expand');
        sameBytes(concat([expander.update(golden), expander.finish()]), data, 'Expander');
        sameBytes(await stream(), data, 'ExpanderStream');
      } else {
        assert.throws(() => expand(golden, options), isError(OutputLimitError, 4));
        assert.throws(() => expander.update(golden), isError(OutputLimitError, 4));
        await assert.rejects(stream, isError(OutputLimitError, 4));
      }
    });
  }

  for (const maxLength of [-1, -1n, 1.5, Number.NaN, -Infinity]) {
    test(`${inspect(maxLength)} refused`, () => {
      assert.throws(() => expand(golden, { maxLength }), isError(InvalidArgumentError, 6));
      assert.throws(() => new Expander({ maxLength }), isError(InvalidArgumentError, 6));
      assert.throws(() => new ExpanderStream({ maxLength }), isError(InvalidArgumentError, 6));
    });
  }
});

describe('size mismatch', () => {
  // The size told, the pieces given.
  const cases = [
    ['one byte too many in one piece', 10, [11]],
    ['one byte too many across pieces', 10, [6, 5]],
    ['one byte too few', 10, [9]],
    ['nothing for a size of one', 1, []],
    ['a byte for a size of zero', 0, [1]],
  ];
  for (const [name, size, lengths] of cases) {
    test(name, async () => {
      const input = corpusFile('canterbury/grammar.lsp');
      const pieces = [];
      lengths.reduce((at, length) => (pieces.push(input.subarray(at, at + length)), at + length), 0);
      const compressor = new Compressor(size);
      assert.throws(() => {
        for (const piece of pieces) compressor.update(piece);
        compressor.finish();
      }, isError(SizeMismatchError, 7));
      const readable = new ReadableStream({
        start(controller) {
          for (const piece of pieces) controller.enqueue(piece);
          controller.close();
        },
      });
      await assert.rejects(drain(readable.pipeThrough(new CompressorStream({ size }))), isError(SizeMismatchError, 7));
    });
  }
});

describe('arguments refused', () => {
  const bytes = new Uint8Array(8);
  const calls = [
    ['compress a string', () => compress('abc'), TypeError],
    ['compress null', () => compress(null), TypeError],
    ['compress an Array', () => compress([1, 2, 3]), TypeError],
    ['expand an object', () => expand({ length: 4 }), TypeError],
    ['expandedSize of nothing', () => expandedSize(), TypeError],
    ['Compressor update with a string', () => new Compressor(3).update('abc'), TypeError],
    ['Expander update with a number', () => new Expander().update(4), TypeError],
    ['Compressor of a string size', () => new Compressor('10'), TypeError],
    ['Compressor of no size', () => new Compressor(), TypeError],
    ['compressBound of a string', () => compressBound('1'), TypeError],
    ['CompressorStream with options null', () => new CompressorStream(null), TypeError],
    ['CompressorStream of a string size', () => new CompressorStream({ size: '3' }), TypeError],
    ['expand with options null', () => expand(bytes, null), TypeError],
    ['Compressor of size -1', () => new Compressor(-1), InvalidArgumentError],
    ['Compressor of size -1n', () => new Compressor(-1n), InvalidArgumentError],
    ['Compressor of size 1.5', () => new Compressor(1.5), InvalidArgumentError],
    ['Compressor of size NaN', () => new Compressor(Number.NaN), InvalidArgumentError],
    ['CompressorStream of size -1', () => new CompressorStream({ size: -1 }), InvalidArgumentError],
    ['compressBound of -1', () => compressBound(-1), InvalidArgumentError],
    ['compressBound of -1n', () => compressBound(-1n), InvalidArgumentError],
    ['Compressor past MAX_INPUT_SIZE', () => new Compressor(MAX_INPUT_SIZE + 1), InputTooLargeError],
    ['Compressor of 2^64 bytes', () => new Compressor(2n ** 64n), InputTooLargeError],
  ];
  for (const [name, call, ErrorClass] of calls) {
    test(name, () => {
      assert.throws(call, (error) => {
        assert.ok(error instanceof ErrorClass, `${error}`);
        if (ErrorClass === TypeError) assert.ok(!(error instanceof CondenseError));
        else assert.equal(error.code, { InvalidArgumentError: 6, InputTooLargeError: 3 }[ErrorClass.name]);
        return true;
      });
    });
  }

  test('a Compressor of MAX_INPUT_SIZE bytes is accepted', () => {
    new Compressor(MAX_INPUT_SIZE).close();
    new Compressor(BigInt(MAX_INPUT_SIZE)).close();
  });
});

describe('compressBound', () => {
  test('0 and 1 byte: the header, and the header and two bytes', () => {
    assert.equal(compressBound(0), 4);
    assert.equal(compressBound(1), 6);
    assert.equal(compressBound(1n), 6);
  });

  test('holds for random bytes, the worst real input', () => {
    let state = 1;
    for (const size of [1, 2, 3, 100, 4096, 46054, 65537]) {
      const input = new Uint8Array(size).map(() => (state = (state * 1103515245 + 12345) >>> 0) >>> 24);
      const length = compress(input).length;
      assert.ok(length <= compressBound(size), `${size}: ${length} > ${compressBound(size)}`);
      assert.ok(compressBound(size) <= 4 + Math.ceil(size * 2.75), `${size}: ${compressBound(size)}`);
    }
  });

  test('0 past MAX_INPUT_SIZE and past what 32 bits count; never wraps below', () => {
    assert.equal(compressBound(MAX_INPUT_SIZE + 1), 0);
    assert.equal(compressBound(2n ** 64n), 0);
    // The largest size whose bound fits: its bound is under 2^32, the next one 0.
    let [low, high] = [1, MAX_INPUT_SIZE];
    while (low < high) {
      const middle = Math.ceil((low + high) / 2);
      if (compressBound(middle) > 0) low = middle;
      else high = middle - 1;
    }
    assert.ok(low > 1_000_000_000 && low < MAX_INPUT_SIZE, `largest: ${low}`);
    assert.ok(compressBound(low) >= 2.7 * low && compressBound(low) <= 2 ** 32 - 1, `bound ${compressBound(low)}`);
    assert.equal(compressBound(low + 1), 0);
    assert.equal(compressBound(MAX_INPUT_SIZE), 0);
  });
});

describe('trailing bytes and the header', () => {
  const trailing = concat([golden, new Uint8Array([1, 2, 3, 4, 5]), golden]);
  test('bytes after the stream are ignored', async () => {
    sameBytes(expand(trailing), data, 'expand');
    const expander = new Expander();
    sameBytes(concat([...piecesOf(trailing, 4093)].map((piece) => expander.update(piece))), data, 'Expander');
    assert.equal(expander.done, true);
    assert.equal(expander.bytesIn, golden.length, 'bytes counted past the stream');
    sameBytes(await drain(streamOf(trailing, 4093).pipeThrough(new ExpanderStream())), data, 'ExpanderStream');
  });

  const headers = [
    ['a golden file', golden, data.length],
    ['the placeholder', new Uint8Array([0xff, 0xff, 0xff, 0xff]), 0xffffffff],
    ['an empty stream', compress(new Uint8Array(0)), 0],
    ['little-endian order', new Uint8Array([1, 2, 3, 4, 99]), 0x04030201],
    ['an ArrayBuffer', golden.slice().buffer, data.length],
  ];
  for (const [name, input, count] of headers) {
    test(`expandedSize of ${name}`, () => assert.equal(expandedSize(input), count));
  }
});

describe('a header that claims more than the data holds', () => {
  // The largest array expand() asks for while it runs, seen through the
  // global constructor it calls.
  const largestArrayDuring = (work) => {
    const Plain = globalThis.Uint8Array;
    let largest = 0;
    globalThis.Uint8Array = class extends Plain {
      constructor(...args) {
        super(...args);
        largest = Math.max(largest, this.length);
      }
    };
    try {
      work();
    } finally {
      globalThis.Uint8Array = Plain;
    }
    return largest;
  };

  test('4 GiB announced over 8 bytes: truncated, and no array of the announced size', () => {
    const damaged = Uint8Array.of(0xff, 0xff, 0xff, 0xff, 0x12, 0x34, 0x56, 0x78);
    let error;
    const largest = largestArrayDuring(() => {
      try {
        expand(damaged);
      } catch (thrown) {
        error = thrown;
      }
    });
    assert.ok(error instanceof TruncatedError, `${error}`);
    assert.ok(largest < 1 << 20, `an array of ${largest} bytes`);
  });

  test('a stream that expands past 8 times its size still comes out whole', () => {
    const zeros = new Uint8Array(3 << 20);
    const condensed = compress(zeros);
    assert.ok(condensed.length * 8 < zeros.length, `${condensed.length} bytes`);
    sameBytes(expand(condensed), zeros, 'expand');
  });
});
