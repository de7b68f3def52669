// A small application as a user writes it, bundled by each bundler of the
// web stage: it loads the module (from the source its entry gives init()),
// condenses and expands a text whole and as a stream of unknown length, and
// answers what it saw; bundlers.mjs checks the answer.
import { CompressorStream, ExpanderStream, compress, expand, init, version } from 'condense-wasm';

export async function main(source) {
  await init(source);
  const text = new TextEncoder().encode('a bundled application condenses this line\n'.repeat(500));
  const condensed = compress(text);
  const back = expand(condensed);
  const streamed = await new Response(
    new Blob([text]).stream().pipeThrough(new CompressorStream()).pipeThrough(new ExpanderStream()),
  ).arrayBuffer();
  const same = (a, b) => a.length === b.length && a.every((byte, at) => byte === b[at]);
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', condensed));
  return {
    version,
    input: text.length,
    condensed: condensed.length,
    roundTrip: same(back, text),
    streamed: same(new Uint8Array(streamed), text),
    digest: digest.length,
  };
}

// Each entry (entry-*.mjs) calls main(); the answer goes to the console in
// Node and to the page's title in a browser.
export function report(answer) {
  answer.then(
    (result) => publish(`condense app: ${JSON.stringify(result)}`),
    (error) => publish(`condense app failed: ${error?.stack ?? error}`),
  );
}
function publish(line) {
  if (typeof document === 'object') document.title = line;
  else console.log(line);
}
