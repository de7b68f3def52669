// condense in Node: the calls of core.js, with the module loaded from
// 'condense_core.wasm' beside this file as it is imported, synchronously,
// so that there is no top-level await and require() takes it too. In a
// bundle where the file is not beside it (or import.meta.url is empty, as
// in a CommonJS bundle), nothing is loaded until init() is given the file's
// path, URL or bytes.
import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { init as initFrom, initSync } from './core.js';

export * from './core.js';

const isPath = (source) => source instanceof URL || typeof source === 'string';
const local = (source) => source instanceof URL ? source.protocol === 'file:' : !/^[a-z][a-z0-9+.-]+:/i.test(source) || source.startsWith('file:');
const pathOf = (source) => (source instanceof URL || source.startsWith('file:') ? new URL(source) : source);

/**
 * As core.js's init(), where a URL or a string may also name a file: a
 * file: URL or a path (Node's fetch reads no files).
 */
export function init(source = new URL('./condense_core.wasm', import.meta.url)) {
  if (isPath(source) && local(source)) return initFrom(readFile(pathOf(source)));
  return initFrom(source);
}

try {
  initSync(readFileSync(new URL('./condense_core.wasm', import.meta.url)));
} catch {
  // Not beside this file: every call says to await init() first.
}
