// With esbuild the .wasm is imported: as a URL (--loader:.wasm=file) for a
// page, as bytes (--loader:.wasm=binary) for Node.
import wasm from 'condense-wasm/condense.wasm';
import { main, report } from './app.mjs';

report(main(wasm));
