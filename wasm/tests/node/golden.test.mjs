// Whole buffers against the golden files: compress gives their very bytes,
// expand gives back the corpus file.
import { describe, test } from 'node:test';
import { condense, goldenCases, sameBytes } from './support.mjs';

describe('golden files', () => {
  for (const { name, golden, data } of goldenCases()) {
    test(name, () => {
      const original = data();
      const condensed = golden();
      sameBytes(condense.compress(original), condensed, 'compress');
      sameBytes(condense.expand(condensed), original, 'expand');
    });
  }
});
