// Compressor and Expander as objects: the open-ended compressor and its
// final header, and what each allows once finished or closed.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { inspect } from 'node:util';
import { concat, condense, corpusFile, goldenFile, piecesOf, sameBytes } from './support.mjs';

const { Compressor, Expander, InvalidArgumentError, PLACEHOLDER_COUNT } = condense;

const data = corpusFile('canterbury/fields.c');
const golden = goldenFile('canterbury/fields.c.cnd');
const littleEndian = (count) => new Uint8Array(new Uint32Array([count]).buffer);

function run(compressor, input) {
  const out = [...piecesOf(input, 1000)].map((piece) => compressor.update(piece));
  out.push(compressor.finish());
  return concat(out);
}

describe('open-ended compressor', () => {
  // headerCount, then whether the header written is the final one.
  const cases = [
    [undefined, false],
    [PLACEHOLDER_COUNT, false],
    [0, false],
    [data.length - 1, false],
    [data.length, true],
  ];
  for (const [headerCount, isFinal] of cases) {
    test(`headerCount ${headerCount ?? 'absent'}`, () => {
      const compressor = Compressor.openEnded(headerCount === undefined ? {} : { headerCount });
      const before = compressor.finalHeader();
      sameBytes(before.bytes, littleEndian(0), 'header before input');
      const output = run(compressor, data);
      sameBytes(output.subarray(0, 4), littleEndian(headerCount ?? PLACEHOLDER_COUNT), 'header written');
      const header = compressor.finalHeader();
      assert.equal(header.isFinal, isFinal);
      sameBytes(header.bytes, littleEndian(data.length), 'final header');
      output.set(header.bytes, 0);
      sameBytes(output, golden, 'patched output');
    });
  }

  test('in another mode, the bytes of that mode once patched', () => {
    const compressor = Compressor.openEnded({ mode: 'best' });
    const output = run(compressor, data);
    output.set(compressor.finalHeader().bytes, 0);
    sameBytes(output, condense.compress(data, { mode: 'best' }), 'patched output');
  });

  // A value out of range is refused as the library refuses it; one of
  // another type, as JavaScript does, like every other count.
  const refused = [
    [-1, InvalidArgumentError],
    [2 ** 32, InvalidArgumentError],
    [1.5, InvalidArgumentError],
    [Number.NaN, InvalidArgumentError],
    ['3', TypeError],
    [3n, TypeError],
  ];
  for (const [headerCount, ErrorClass] of refused) {
    test(`headerCount ${inspect(headerCount)} refused with ${ErrorClass.name}`, () => {
      assert.throws(() => Compressor.openEnded({ headerCount }), ErrorClass);
    });
  }
});

describe('sized compressor', () => {
  test('its header is final once every byte is taken', () => {
    const compressor = new Compressor(data.length);
    const [head, rest] = [data.subarray(0, 100), data.subarray(100)];
    const headers = [compressor.finalHeader()];
    compressor.update(head);
    headers.push(compressor.finalHeader());
    compressor.update(rest);
    headers.push(compressor.finalHeader());
    compressor.finish();
    headers.push(compressor.finalHeader());
    assert.deepEqual(headers.map((header) => header.isFinal), [false, false, true, true]);
    assert.deepEqual(headers.map((header) => [...header.bytes]), [0, 100, data.length, data.length].map((count) => [...littleEndian(count)]));
  });
});

describe('after finish or close', () => {
  const finished = () => {
    const compressor = new Compressor(1);
    compressor.update(new Uint8Array(1));
    compressor.finish();
    return compressor;
  };
  const closed = () => {
    const compressor = new Compressor(1);
    compressor.close();
    compressor.close(); // a second close does nothing
    return compressor;
  };
  const refusals = [
    ['update after finish', () => finished().update(new Uint8Array(1))],
    ['finish after finish', () => finished().finish()],
    ['update after close', () => closed().update(new Uint8Array(1))],
    ['finish after close', () => closed().finish()],
    ['finalHeader after close', () => closed().finalHeader()],
    ['Expander update after close', () => { const e = new Expander(); e.close(); e.update(golden); }],
  ];
  for (const [name, call] of refusals) {
    test(`${name} refused`, () => {
      assert.throws(call, (error) => error instanceof InvalidArgumentError && error.code === 6);
    });
  }

  test('a finished compressor still tells its header', () => {
    sameBytes(finished().finalHeader().bytes, littleEndian(1), 'header');
  });

  test('a done expander ignores later input and finish', () => {
    const expander = new Expander();
    sameBytes(expander.update(golden), data, 'expanded');
    assert.equal(expander.done, true);
    assert.equal(expander.update(golden).length, 0);
    assert.equal(expander.finish().length, 0);
  });
});
