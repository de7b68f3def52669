// A CommonJS program using the package without a bundler: require() where
// Node takes ES modules without top-level await (20.19, 22.12 and later),
// and import() everywhere.
const assert = require('node:assert/strict');

const required = require('condense-wasm');
const text = Buffer.from('a CommonJS program condenses this\n'.repeat(300));
assert.deepEqual(Buffer.from(required.expand(required.compress(text))), text);

import('condense-wasm').then(async (imported) => {
  await imported.init();
  assert.equal(imported.compress, required.compress);
  assert.equal(imported.compress(text).length, required.compress(text).length);
  console.log(`condense app: CommonJS, require() and import() of ${required.version}`);
});
