// What a Compressor or an Expander holds in the module's heap, and when it
// gives it back: at once on close() or Symbol.dispose, and, for the ones
// never closed, soon after they are dropped, so that abandoned handles do
// not grow the heap by hundreds of MiB before a collection frees them.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { setImmediate as nextTurn } from 'node:timers/promises';
import { condense, heapSize, heapUsed } from './support.mjs';

const { Compressor, Expander, InvalidArgumentError, compress } = condense;
const MiB = 1 << 20;
const data = new Uint8Array(10_000).map((_, at) => (at * 7) % 251);

describe('handles', () => {
  test('Symbol.dispose closes a Compressor and an Expander', () => {
    assert.equal(typeof Symbol.dispose, 'symbol', 'this Node has Symbol.dispose');
    const objects = [
      ['Compressor', () => new Compressor(data.length, { mode: 'best' }), (object) => object.update(data)],
      ['Expander', () => new Expander(), (object) => object.update(compress(data).subarray(0, 100))],
    ];
    for (const [what, make, use] of objects) {
      const object = make();
      use(object);
      const mark = heapUsed();
      object[Symbol.dispose]();
      assert.throws(() => use(object), InvalidArgumentError, `${what} after dispose`);
      object[Symbol.dispose]();
      // Its memory is free: the next one of its kind takes the same place.
      const next = make();
      use(next);
      next.close();
      assert.equal(heapUsed(), mark, what);
    }
  });

  test('1000 handles dropped without close() leave the heap bounded', async (t) => {
    // Every mode and an expander, each given some data and dropped, with a
    // turn of the event loop between them as an application's requests
    // have. A best-mode compressor holds about 8 MiB: kept until the
    // collector happened to run, 1000 of them took the heap past 100 MiB.
    const before = heapSize();
    let highest = before;
    const modes = condense.MODES;
    const small = compress(data).subarray(0, 1000);
    for (let round = 0; round < 1000; round++) {
      if (round % (modes.length + 1) === modes.length) new Expander().update(small);
      else new Compressor(data.length, { mode: modes[round % (modes.length + 1)] }).update(data);
      await nextTurn();
      highest = Math.max(highest, heapSize());
    }
    t.diagnostic(`heap ${(before / MiB).toFixed(1)} MiB before, ${(highest / MiB).toFixed(1)} MiB at most`);
    assert.ok(highest <= 64 * MiB, `the heap grew to ${highest / MiB} MiB`);
  });

  test('many live handles each take their own state, reused once closed', () => {
    // 20 best-mode compressors live at once need 20 states, more than the
    // heap starts with; closed, their memory serves the next 20 without
    // growing the heap again.
    const open = () =>
      Array.from({ length: 20 }, () => {
        const compressor = new Compressor(data.length, { mode: 'best' });
        compressor.update(data);
        return compressor;
      });
    const before = heapSize();
    const first = open();
    const grown = heapSize();
    assert.ok(grown > before, `a heap of ${grown / MiB} MiB for 20 best-mode states`);
    for (const compressor of first) compressor.close();
    const second = open();
    for (const compressor of second) compressor.close();
    assert.equal(heapSize(), grown);
  });
});
