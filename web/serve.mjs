// A small static server for the built page, bound to 127.0.0.1 only. It
// serves the page cross-origin isolated, so that the page can share a cell
// of memory with its worker (how a stale preview is told to stop);
// `isolated: false` serves it without, as a plain static server would.
// `node web/serve.mjs [port]` serves build/web/site and prints its address;
// the tests import serve() and use a free port.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const types = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.map': 'application/json',
    '.svg': 'image/svg+xml',
    '.webmanifest': 'application/manifest+json',
};

export const siteFolder = fileURLToPath(new URL('../build/web/site/', import.meta.url));

export function serve(port = 0, { folder = siteFolder, isolated = true } = {}) {
    const isolation = isolated ? { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' } : {};
    const server = createServer(async (request, response) => {
        const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
        const file = normalize(join(folder, path.endsWith('/') ? `${path}index.html` : path));
        if (!file.startsWith(folder.endsWith(sep) ? folder : folder + sep)) {
            response.writeHead(403).end();
            return;
        }
        try {
            const body = await readFile(file);
            response.writeHead(200, {
                'Content-Type': types[extname(file)] || 'application/octet-stream',
                'Cache-Control': 'no-store',
                ...isolation,
            });
            response.end(body);
        } catch {
            response.writeHead(404).end();
        }
    });
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, '127.0.0.1', () => resolve(server));
    });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
    const server = await serve(Number(process.argv[2] || 8022));
    console.log(`The page is at http://127.0.0.1:${server.address().port}/ (Ctrl+C stops it)`);
}
