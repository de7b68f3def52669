// With webpack nothing more: it carries the .wasm along by itself, from the
// package's new URL('./condense_core.wasm', import.meta.url).
import { main, report } from './app.mjs';

report(main());
