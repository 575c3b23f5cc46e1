// The page's benchmark, against the same work natively on one thread in the
// same run. In Chromium headless:
//   snap      1M x 1M generated in the page; the worker's own time of a
//             preview (the snap and the base index of every move), best of N,
//             each mode; natively the page's glue on one thread.
//   respond   100k x 100k: from typing a range to the count on the page
//             (the page's own clock), each mode.
//   document  the 78 MB document of the tool's benchmark opened and saved
//             in the page; natively morvane-snap on one thread (read, snap,
//             write the file) and the glue (open and save in memory).
//   longtasks tasks of the page's main thread over 50 ms meanwhile
//             (PerformanceObserver), the longest of them.
// Each phase's long tasks are counted apart. Prints a table and a JSON line. Usage: node web/bench/bench-web.mjs GLUE_BENCH MORVANE_SNAP [REPEATS]
import { spawnSync } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import { launchBrowser, openPage } from '../../tests/web/support.mjs';
import { benchDocument } from '../src/benchdoc.js';

const [glueBench, morvaneSnap, repeatsText] = process.argv.slice(2);
const repeats = Number(repeatsText || 5);
const folder = spawnSync('sh', ['-c', 'test -d /dev/shm && echo /dev/shm || echo /tmp']).stdout.toString().trim();
const oneThread = (command, args) => spawnSync('taskset', ['-c', '0', command, ...args], { encoding: 'utf8' });

function native(side) {
    const file = `${folder}/morvane-web-bench-${side}.mqo`;
    writeFileSync(file, benchDocument(side));
    const glue = JSON.parse(oneThread(glueBench, [file, '1', '0', '1', String(repeats)]).stdout);
    let tool = Infinity;
    for (let r = 0; r < repeats; r++) {
        const run = oneThread(morvaneSnap, ['--target', 'target', '--base', 'base', '--range', '1', file, '-o', `${file}.out.mqo`, '--report', 'json']);
        tool = Math.min(tool, JSON.parse(run.stdout).milliseconds);
    }
    rmSync(file, { force: true });
    rmSync(`${file}.out.mqo`, { force: true });
    return { glue, tool };
}

const browser = await launchBrowser();
const p = await openPage(browser, { languages: ['en-US'] });
const { page } = p;
await page.evaluate(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.longTasks.push(e.duration);
    }).observe({ type: 'longtask', buffered: true });
});
const request = (message, type) =>
    page.evaluate(
        async ({ message, type }) => {
            const start = performance.now();
            const reply = await window.morvaneBench.request(message, (d) => d.type === type || d.type === 'failed' || d.type === 'refused');
            const roundTrip = performance.now() - start;
            // Arrays as their lengths: handing a million numbers to the harness would be a long task of its own.
            const out = { roundTrip };
            for (const [key, value] of Object.entries(reply)) out[key] = ArrayBuffer.isView(value) ? value.length : value;
            return out;
        },
        { message, type },
    );

const longTasks = () => page.evaluate(() => window.longTasks.splice(0));
const phases = {}; // phase -> main thread tasks over 50 ms during it

async function pageSnap(side) {
    await longTasks();
    const generated = await request({ type: 'generate', side }, 'generated');
    await page.waitForFunction(() => document.getElementById('count').dataset.state === 'ready');
    await page.waitForTimeout(1000); // the view's first frames
    phases[`open ${side * side}`] = await longTasks();
    const best = {};
    for (const one2one of [false, true]) {
        let ms = Infinity;
        for (let r = 0; r < repeats; r++) {
            const reply = await request({ type: 'preview', seq: -1, target: 1, base: 0, range: 1, one2one }, 'preview');
            ms = Math.min(ms, reply.ms);
        }
        best[one2one ? 'one2one' : 'nearest'] = ms;
    }
    phases[`snap ${side * side}`] = await longTasks();
    return { generated, best };
}

// From a typed range to the count shown, on the page's clock.
async function respond(one2one) {
    await page.selectOption('#target', '1');
    await page.selectOption('#base', '0');
    await page.check(one2one ? '#mode-one2one' : '#mode-nearest');
    let worst = 0;
    let best = Infinity;
    for (const range of ['0.5', '0.7', '1', '0.3', '0.9']) {
        await page.waitForFunction(() => document.getElementById('count').dataset.state !== 'working');
        const ms = await page.evaluate(async (range) => {
            const count = document.getElementById('count');
            const input = document.getElementById('range');
            const start = performance.now();
            input.value = range;
            input.dispatchEvent(new Event('input'));
            await new Promise((resolve) => {
                const seen = new MutationObserver(() => {
                    if (count.dataset.state === 'ready') {
                        seen.disconnect();
                        resolve();
                    }
                });
                seen.observe(count, { attributes: true, childList: true, characterData: true, subtree: true });
            });
            return performance.now() - start;
        }, range);
        worst = Math.max(worst, ms);
        best = Math.min(best, ms);
    }
    return { best, worst };
}

const nativeBig = native(1000);
const big = await pageSnap(1000);
let save = { nearest: Infinity, one2one: Infinity };
for (const one2one of [false, true])
    for (let r = 0; r < repeats; r++) {
        const reply = await request({ type: 'save', target: 1, base: 0, range: 1, one2one }, 'saved');
        const mode = one2one ? 'one2one' : 'nearest';
        save[mode] = Math.min(save[mode], reply.roundTrip);
    }
phases['save 1000000'] = await longTasks();

const nativeSmall = native(316);
await pageSnap(316);
const small = { nearest: await respond(false), one2one: await respond(true) };
phases['typed ranges 99856'] = await longTasks();
await p.close();
await browser.close();

const f = (ms) => `${ms.toFixed(1)} ms`;
const x = (a, b) => `${(a / b).toFixed(2)} x`;
console.log(`snap, 1M x 1M generated in the page (best of ${repeats}); native: the page's glue on one thread`);
console.log('| mode | page (WebAssembly) | native, one thread | page / native |');
console.log('|---|---|---|---|');
for (const mode of ['nearest', 'one2one'])
    console.log(`| ${mode === 'one2one' ? 'one to one' : 'nearest'} | ${f(big.best[mode])} | ${f(nativeBig.glue[mode].preview_ms)} | ${x(big.best[mode], nativeBig.glue[mode].preview_ms)} |`);
console.log(`\ndocument of ${(big.generated.bytes / 1e6).toFixed(1)} MB: open in the page ${f(big.generated.openMs)} (native glue ${f(nativeBig.glue.open_ms)});`);
for (const mode of ['nearest', 'one2one'])
    console.log(`  save ${mode}: page ${f(save[mode])} (native glue ${f(nativeBig.glue[mode].save_ms)}); open + save ${f(big.generated.openMs + save[mode])} against morvane-snap on one thread ${f(nativeBig.tool)} (read, snap, write the file; nearest)`);
console.log(`\n100k x 100k, from a typed range to the count on the page: nearest ${f(small.nearest.best)} to ${f(small.nearest.worst)}, one to one ${f(small.one2one.best)} to ${f(small.one2one.worst)} (native preview ${f(nativeSmall.glue.nearest.preview_ms)} / ${f(nativeSmall.glue.one2one.preview_ms)})`);
const longest = (list) => (list.length ? Math.max(...list) : 0);
console.log('\nmain thread tasks over 50 ms (PerformanceObserver longtask):');
for (const [phase, list] of Object.entries(phases))
    console.log(`  ${phase}: ${list.length}${list.length ? `, longest ${f(longest(list))}` : ''}`);
console.log(JSON.stringify({ big, save, nativeBig, small, nativeSmall, phases }));
