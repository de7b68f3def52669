// With Vite the .wasm is imported as a URL (?url), and the file is carried
// into the build's assets.
import wasm from 'condense-wasm/condense.wasm?url';
import { main, report } from './app.mjs';

report(main(wasm));
