// The package's own copies of the library's facts, each held to the library:
// the error codes and classes, the modes and the constants against the C
// header and the module's names for them, and index.d.ts against what
// core.js, node.js and index.js export.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { condense, libraryHeader, packageDir } from './support.mjs';

const header = libraryHeader();
const { CondenseError, ErrorCode, MODES, modeName, statusName } = condense;
const errorClasses = Object.entries(condense).filter(([, value]) => typeof value === 'function' && value.prototype instanceof CondenseError);

describe('the lists follow the library', () => {
  test('ErrorCode is the header\'s statuses but OK, by name and value', () => {
    const statuses = header.statuses.filter(([name]) => name !== 'OK');
    assert.deepEqual(Object.entries(ErrorCode), statuses);
    assert.equal(statuses.length, header.defines.CONDENSE_STATUS_COUNT - 1);
  });

  test('every status has one error class, which carries its code', () => {
    const codes = errorClasses.map(([, ErrorClass]) => ErrorClass.code).sort((a, b) => a - b);
    assert.deepEqual(codes, Object.values(ErrorCode));
    for (const [name, ErrorClass] of errorClasses) {
      const error = new ErrorClass();
      assert.equal(error.code, ErrorClass.code, name);
      assert.equal(error.name, name);
      assert.equal(error.message, statusName(ErrorClass.code), name);
      assert.ok(error instanceof CondenseError && error instanceof Error, name);
      assert.equal(new ErrorClass('own words').message, 'own words');
    }
    assert.equal(statusName(header.defines.CONDENSE_STATUS_COUNT), undefined);
  });

  test('MODES is the library\'s modes by value, as the header lists them', () => {
    const count = header.defines.CONDENSE_MODE_COUNT;
    assert.deepEqual([...MODES], Array.from({ length: count }, (_, value) => modeName(value)));
    assert.equal(modeName(count), undefined);
    assert.deepEqual(header.modes, MODES.map((name, value) => [name.toUpperCase(), value]));
  });

  test('the constants are the header\'s', () => {
    const { defines } = header;
    assert.equal(condense.MAX_INPUT_SIZE, defines.CONDENSE_MAX_INPUT_SIZE);
    assert.equal(condense.EXPAND_MARGIN, defines.CONDENSE_EXPAND_MARGIN);
    assert.equal(condense.PLACEHOLDER_COUNT, defines.CONDENSE_PLACEHOLDER_COUNT);
    assert.equal(condense.MAX_THREADS, defines.CONDENSE_MAX_THREADS);
  });
});

describe('index.d.ts follows the package', () => {
  const types = readFileSync(path.join(packageDir, 'index.d.ts'), 'utf8');
  const declared = new Set([...types.matchAll(/^export (?:const|let|function|class) (\w+)/gm)].map(([, name]) => name));
  const literal = (name) => types.match(new RegExp(`^export const ${name}: ([^;]+);`, 'm'))?.[1];
  const strings = (text) => [...text.matchAll(/"(\w+)"/g)].map(([, word]) => word);

  test('it declares every value core.js and node.js export, and nothing else', async () => {
    const core = await import(pathToFileURL(path.join(packageDir, 'core.js')).href);
    assert.deepEqual([...declared].sort(), Object.keys(core).sort(), 'core.js');
    assert.deepEqual([...declared].sort(), Object.keys(condense).sort(), 'the Node entry');
  });

  test('index.js exports what core.js does, and only what it declares', () => {
    const source = readFileSync(path.join(packageDir, 'index.js'), 'utf8');
    assert.match(source, /^export \* from '\.\/core\.js';$/m);
    const own = [...source.matchAll(/^export (?:const|let|function|class|async function) (\w+)/gm)].map(([, name]) => name);
    assert.deepEqual(own.filter((name) => !declared.has(name)), []);
  });

  test('its constants, modes and codes are the package\'s values', () => {
    for (const name of ['MAX_INPUT_SIZE', 'EXPAND_MARGIN', 'PLACEHOLDER_COUNT', 'MAX_THREADS']) {
      assert.equal(Number(literal(name)), condense[name], name);
    }
    assert.deepEqual(strings(literal('MODES')), [...MODES]);
    assert.deepEqual(strings(types.match(/^export type Mode = ([^;]+);/m)[1]), [...MODES]);
    const codes = [...types.match(/^export const ErrorCode: Readonly<\{([^}]*)\}>;/m)[1].matchAll(/(\w+): (\d+);/g)].map(([, name, value]) => [name, Number(value)]);
    assert.deepEqual(codes, Object.entries(ErrorCode));
  });

  test('its error classes are the package\'s, each with its code', () => {
    const classes = [...types.matchAll(/^export class (\w+) extends CondenseError \{([^}]*)\}/gm)].map(([, name, body]) => [
      name,
      Number(body.match(/static readonly code: (\d+);/)?.[1]),
    ]);
    assert.deepEqual(
      classes.sort(),
      errorClasses.map(([name, ErrorClass]) => [name, ErrorClass.code]).sort(),
    );
  });
});
