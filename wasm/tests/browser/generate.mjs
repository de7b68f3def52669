// A large test input, the same bytes on every run: stretches of text-like
// data (words drawn with a skewed frequency, so matches come at every
// distance), of binary records (small integers, repeated fields), of bytes
// with no pattern at all, and copies of earlier stretches from well beyond
// the 4 KiB window, mixed so that the condenser meets literals, short and
// long copies and the window's edge in the same file.
import { open } from 'node:fs/promises';

const WORDS = (
  'the of and to in a is that for it as was with be by on not he this are or his from at which but ' +
  'have an they you were her all she there would their we him been has when who will more no if out ' +
  'so said what up its about into than them can only other new some could time these two may then do ' +
  'first any my now such like our over man me even most made after also did many before must through ' +
  'window stream header count symbol literal copy position adaptive code weight rebuild bytes'
).split(' ');

// xorshift32: small, fast and the same everywhere.
function random(seed) {
  let state = seed >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state;
  };
}

// Fills `chunk` (a Buffer) from `next` and the history of earlier chunks.
function fill(chunk, next, history) {
  let at = 0;
  const put = (byte) => {
    if (at < chunk.length) chunk[at++] = byte;
  };
  while (at < chunk.length) {
    const kind = next() % 16;
    if (kind < 9) {
      // Text: a few hundred words, the early ones of the list far more often.
      const words = 50 + (next() % 400);
      for (let w = 0; w < words && at < chunk.length; w++) {
        const r = next();
        // Three times in four, a word from the first quarter of the list.
        const range = (r >>> 16) % 4 === 0 ? WORDS.length : WORDS.length >>> 2;
        const word = WORDS[r % range];
        for (let i = 0; i < word.length; i++) put(word.charCodeAt(i));
        put(r % 13 === 0 ? 0x0a : r % 7 === 0 ? 0x2c : 0x20);
      }
    } else if (kind < 12) {
      // Binary records: a counter, a small value, a constant tag and padding.
      const records = 20 + (next() % 200);
      let counter = next() & 0xffff;
      for (let r = 0; r < records && at < chunk.length; r++) {
        counter = (counter + 1 + (next() % 3)) & 0xffff;
        put(counter & 0xff);
        put(counter >>> 8);
        put(next() % 8);
        put(0xca);
        put(0xfe);
        for (let p = 0; p < 3; p++) put(0);
      }
    } else if (kind < 14) {
      // Noise: bytes with no pattern.
      const length = 64 + (next() % 2048);
      for (let i = 0; i < length; i++) put(next() & 0xff);
    } else if (history.length > 0) {
      // A copy of a stretch of an earlier chunk: long repeats beyond the window.
      const source = history[next() % history.length];
      const start = next() % (source.length - 8192);
      const length = 256 + (next() % 7936);
      for (let i = 0; i < length; i++) put(source[start + i]);
    }
  }
}

/** `size` bytes (a multiple of 4) with no pattern, the same for every run of `seed`. */
export function randomBytes(size, seed) {
  const next = random(seed);
  const bytes = Buffer.alloc(size);
  const words = new Uint32Array(bytes.buffer, bytes.byteOffset, size >>> 2);
  for (let i = 0; i < words.length; i++) words[i] = next();
  return bytes;
}

/** Writes `size` bytes (a multiple of 1 MiB) of the test input to `path`. */
export async function generate(path, size, seed = 0x5eed) {
  const CHUNK = 1 << 20;
  const next = random(seed);
  const history = [];
  const file = await open(path, 'w');
  try {
    for (let written = 0; written < size; written += CHUNK) {
      const chunk = Buffer.alloc(Math.min(CHUNK, size - written));
      fill(chunk, next, history);
      await file.write(chunk);
      history.push(chunk);
      if (history.length > 4) history.shift();
    }
  } finally {
    await file.close();
  }
}
