// The module's heap does not grow with the data: the package moves it
// through the heap in pieces, so 64 MiB condense and expand in the same few
// megabytes as a small file, in every mode.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { canterburyCat, condense, heapSize, heapUsed, sameBytes } from './support.mjs';

const MiB = 1 << 20;
// Corpus text repeated to 64 MiB: condensing it is real work.
function sixtyFourMiB() {
  const piece = canterburyCat();
  const data = new Uint8Array(64 * MiB);
  for (let at = 0; at < data.length; at += piece.length) data.set(piece.subarray(0, data.length - at), at);
  return data;
}

describe('heap', () => {
  const initial = [heapSize(), heapUsed()];
  const sizes = [];

  test('a small file first', () => {
    const small = canterburyCat().subarray(0, 100_000);
    sameBytes(condense.expand(condense.compress(small)), small, 'round trip');
    sizes.push(['small file, exact', heapSize(), heapUsed()]);
  });

  test('64 MiB whole, compressed and expanded', () => {
    const data = sixtyFourMiB();
    const condensed = condense.compress(data);
    sizes.push(['64 MiB compress', heapSize(), heapUsed()]);
    sameBytes(condense.expand(condensed), data, 'round trip');
    sizes.push(['64 MiB expand', heapSize(), heapUsed()]);
  });

  test('the other modes on 8 MiB', () => {
    const data = sixtyFourMiB().subarray(0, 8 * MiB);
    for (const mode of ['fast', 'balanced', 'best']) {
      sameBytes(condense.expand(condense.compress(data, { mode, threads: 0 })), data, mode);
      sizes.push([`8 MiB ${mode}`, heapSize(), heapUsed()]);
    }
  });

  test('stays a few MiB', () => {
    const mib = (bytes) => `${(bytes / MiB).toFixed(2)} MiB`;
    for (const [what, size, used] of [['loading', ...initial], ...sizes]) {
      process.stdout.write(`# heap after ${what}: ${mib(size)}, used ${mib(used)}\n`);
    }
    assert.equal(sizes.length, 6);
    // The module starts with a heap that holds every mode's state: none grows it.
    for (const [what, size] of sizes) assert.equal(size, initial[0], `${what}: a heap of ${size} bytes`);
    assert.ok(initial[0] <= 16 * MiB, `a heap of ${initial[0]} bytes`);
    // The 64 MiB calls need no more heap than the small file in the same mode.
    assert.equal(sizes[1][2], sizes[0][2]);
    assert.equal(sizes[2][2], sizes[0][2]);
  });
});
