// A small static server for the page under test: the files of one folder
// under a sub-path of 127.0.0.1 on a free port, every request recorded.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
  '.md': 'text/markdown; charset=utf-8',
};

/**
 * Serves `root` at http://127.0.0.1:PORT`prefix` (prefix like "/a/b/"),
 * with `headers` added to every file. Returns { origin, url, requests,
 * close }: `requests` lists every request as { method, path, status };
 * close() stops the server.
 */
export async function serve(root, prefix, headers = {}) {
  const requests = [];
  const server = createServer(async (request, response) => {
    const entry = { method: request.method, path: request.url, status: 0 };
    requests.push(entry);
    const reply = (status, headers = {}, body = '') => {
      entry.status = status;
      response.writeHead(status, { 'Cache-Control': 'no-store', ...headers });
      response.end(request.method === 'HEAD' ? undefined : body);
    };
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    if (request.method !== 'GET' && request.method !== 'HEAD') return reply(405);
    if (path === prefix.slice(0, -1)) return reply(301, { Location: prefix });
    if (!path.startsWith(prefix)) return reply(404);
    let file = normalize(join(root, path.slice(prefix.length)));
    if (file !== normalize(root) && !file.startsWith(normalize(root) + sep)) return reply(404);
    try {
      if ((await stat(file)).isDirectory()) file = join(file, 'index.html');
      const body = await readFile(file);
      reply(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', ...headers }, body);
    } catch {
      reply(404);
    }
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    url: origin + prefix,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
