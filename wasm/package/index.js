// condense for an ES module beside its files: in a page or a worker that
// imports './condense/index.js', or in Deno. It loads 'condense_core.wasm'
// from beside itself as it is imported (a top-level await), so every call
// is ready once the import resolves. Bundlers take core.js instead, through
// the package's export conditions, and Node takes node.js.
import { init } from './core.js';

export * from './core.js';

await init();
