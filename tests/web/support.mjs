// What the page's tests share: the built page served on a free local port,
// Debian's Chromium driven headless by playwright-core, every request the
// page makes recorded, and the native morvane-snap run on the same files.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';

const require = createRequire(new URL('../../web/package.json', import.meta.url));
const { chromium } = require('playwright-core');
const { serve } = await import('../../web/serve.mjs');

export const root = fileURLToPath(new URL('../../', import.meta.url));
export const fixtures = join(root, 'tests/web/fixtures');
export const sample = join(root, 'host/samples/sample.mqo');
export const nativeTool = process.env.MORVANE_SNAP || join(root, 'build/native/morvane-snap/morvane-snap');

export function chromiumPath() {
    for (const dir of (process.env.PATH || '').split(delimiter)) {
        const candidate = join(dir, 'chromium');
        if (dir && existsSync(candidate)) return candidate;
    }
    return '/usr/bin/chromium';
}

export function launchBrowser() {
    const args = [
        '--headless',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
    ];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    return chromium.launch({ executablePath: chromiumPath(), args, headless: true });
}

// The page served and opened; `requests` lists every URL the page asked for.
// `query` is given to the page's address (the worker's test hooks), and
// `isolated: false` serves it as a plain static server would, without
// cross-origin isolation.
export async function openPage(browser, { locale = 'ja-JP', languages, query = '', isolated = true, viewport } = {}) {
    const server = await serve(0, { isolated });
    const context = await browser.newContext({ locale, acceptDownloads: true, viewport: viewport || { width: 1200, height: 760 } });
    if (languages)
        await context.addInitScript((list) => {
            Object.defineProperty(navigator, 'languages', { get: () => list });
        }, languages);
    const page = await context.newPage();
    // File choosers are caught from the start: caught only once a test
    // waits for one, a chooser opened at once can slip through uncaught.
    page.on('filechooser', () => {});
    const requests = [];
    page.on('request', (r) => requests.push(r.url()));
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('console', (m) => {
        if (m.type() === 'error') errors.push(m.text());
    });
    await page.goto(`http://127.0.0.1:${server.address().port}/${query}`);
    await page.waitForSelector('body.ready');
    let serving = true;
    const stopServer = async () => {
        if (!serving) return;
        serving = false;
        server.closeAllConnections();
        await new Promise((resolve) => server.close(resolve));
    };
    return {
        page,
        requests,
        errors,
        stopServer,
        async close() {
            await context.close();
            await stopServer();
        },
    };
}

// Waits until the page holds the document `name`, open.
export async function opened(page, name) {
    await page.waitForFunction(
        (n) => document.body.dataset.phase === 'open' && document.getElementById('document-name').textContent === n,
        name,
    );
}

// Opens a file through the page's file picker.
export async function openThroughPicker(page, path) {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#open')]);
    await chooser.setFiles(path);
}

// The count once the page shows the result of its controls' settings:
// { state: 'ready' | 'refused', moved, message }.
export async function settled(page) {
    await page.waitForFunction(() => {
        const c = document.getElementById('count');
        return c.dataset.state === 'ready' || c.dataset.state === 'refused';
    });
    return page.evaluate(() => {
        const c = document.getElementById('count');
        return {
            state: c.dataset.state,
            moved: c.dataset.state === 'ready' ? Number(c.dataset.moved) : null,
            text: c.textContent,
            message: document.getElementById('message').textContent,
            rangeMessage: document.getElementById('range-message').textContent,
            rangeInvalid: document.getElementById('range').getAttribute('aria-invalid') === 'true',
        };
    });
}

// Sets the range field as typing does.
export async function typeRange(page, text) {
    await page.fill('#range', text);
}

export async function chooseObjects(page, targetSlot, baseSlot) {
    await page.selectOption('#target', String(targetSlot));
    await page.selectOption('#base', String(baseSlot));
}

export async function setMode(page, one2one) {
    await page.check(one2one ? '#mode-one2one' : '#mode-nearest');
}

// Clicks Save and returns { name, bytes } of the download.
export async function save(page) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
    const path = await download.path();
    return { name: download.suggestedFilename(), bytes: readFileSync(path) };
}

export function scratch() {
    const folder = mkdtempSync(join(tmpdir(), 'morvane-web-'));
    return { folder, path: (name) => join(folder, name), remove: () => rmSync(folder, { recursive: true, force: true }) };
}

// The native tool's dry-run count, or its error text.
export function nativeCount(file, { target, base, range, one2one }) {
    const args = ['--target', target, '--base', base, '--range', range, file, '--dry-run', '--report', 'json'];
    if (one2one) args.push('--one-to-one');
    const r = spawnSync(nativeTool, args, { encoding: 'utf8' });
    const line = r.stdout.trim().split('\n').pop();
    const report = JSON.parse(line);
    if (report.error) throw new Error(`morvane-snap refused ${file}: ${report.error}`);
    return report.moved;
}

// The native tool's output bytes for the same settings.
export function nativeOutput(file, out, { target, base, range, one2one }) {
    const args = ['--target', target, '--base', base, '--range', range, file, '-o', out, '--quiet'];
    if (one2one) args.push('--one-to-one');
    execFileSync(nativeTool, args);
    return readFileSync(out);
}

export function writeBytes(path, bytes) {
    writeFileSync(path, bytes);
    return path;
}

// A text document of the given objects: { name, positions: [[x, y, z]...],
// faces: [[a, b, c]...] } each, UTF-8.
export function mqoDocument(objects) {
    const lines = ['Metasequoia Document', 'Format Text Ver 1.1', 'CodePage utf8', ''];
    for (const o of objects) {
        lines.push(`Object "${o.name}" {`, '\tvisible 15', '\tlocking 0', `\tvertex ${o.positions.length} {`);
        for (const p of o.positions) lines.push(`\t\t${p.map((c) => c.toPrecision(9)).join(' ')}`);
        lines.push('\t}');
        if (o.faces.length) {
            lines.push(`\tface ${o.faces.length} {`);
            for (const f of o.faces) lines.push(`\t\t${f.length} V(${f.join(' ')})`);
            lines.push('\t}');
        }
        lines.push('}');
    }
    lines.push('Eof', '');
    return Buffer.from(lines.join('\n'));
}

// Triangles over consecutive vertices, every vertex in one.
export function stripFaces(count) {
    const faces = [];
    for (let i = 0; i + 2 < count; i += 3) faces.push([i, i + 1, i + 2]);
    if (count % 3) faces.push([count - 3, count - 2, count - 1].map((v) => Math.max(0, v)));
    return faces;
}

// A grid of side x side vertices `step` apart as the base, the same grid
// moved by `offset` as the target.
export function gridDocument(side, step, offset) {
    const grid = (d) => {
        const positions = [];
        for (let i = 0; i < side; i++) for (let j = 0; j < side; j++) positions.push([i * step + d, j * step + d, 0]);
        return positions;
    };
    return mqoDocument([
        { name: 'base', positions: grid(0), faces: stripFaces(side * side) },
        { name: 'target', positions: grid(offset), faces: stripFaces(side * side) },
    ]);
}

// A snap that no index can shorten: base vertices spread over a sphere of
// radius 1, target vertices all within 1e-7 of its centre, so that with a
// range above 1, in nearest mode, every target vertex must be measured
// against every base vertex (all lie at distances that round alike).
export function sphereDocument(count) {
    const base = [];
    const target = [];
    const golden = Math.PI * (3 - Math.sqrt(5));
    for (let i = 0; i < count; i++) {
        const y = 1 - (2 * (i + 0.5)) / count;
        const r = Math.sqrt(1 - y * y);
        base.push([Math.cos(golden * i) * r, y, Math.sin(golden * i) * r]);
        // Each target vertex at a position of its own: no two queries alike.
        target.push([(((i * 7919) % 1000) - 500) * 1e-10, (((i * 104729) % 997) - 498) * 1e-10, (i / count - 0.5) * 1e-7]);
    }
    return mqoDocument([
        { name: 'base', positions: base, faces: stripFaces(count) },
        { name: 'target', positions: target, faces: stripFaces(count) },
    ]);
}

// One page of `browser` for the cases of a test, closed at its end; the page
// must have reported no error.
export async function withBrowserPage(browser, options, body) {
    const p = await openPage(browser, options);
    try {
        await body(p);
        assert.deepEqual(p.errors, [], 'the page reported errors');
    } finally {
        await p.close();
    }
}

export async function openFile(page, path) {
    await openThroughPicker(page, path);
    await opened(page, path.split('/').pop());
}

export async function applySettings(page, s) {
    await chooseObjects(page, s.targetSlot, s.baseSlot);
    await setMode(page, s.one2one);
    await typeRange(page, s.range);
    return settled(page);
}

// The browser and the scratch folder the tests of one file share: launched
// before them, closed and removed after them.
export function sharedBrowser() {
    const shared = { browser: null, files: scratch() };
    before(async () => {
        shared.browser = await launchBrowser();
    });
    after(async () => {
        if (shared.browser) await shared.browser.close();
        shared.files.remove();
    });
    return shared;
}

// The names of a document's objects, by slot, as the native tool reads them.
export function objectNames(file) {
    const r = spawnSync(nativeTool, ['--list', file, '--report', 'json'], { encoding: 'utf8' });
    return JSON.parse(r.stdout.trim().split('\n').pop()).objects.map((o) => o.name);
}
