// Several documents open on the page at once, against the native
// morvane-snap on the same files: each with its own count in its tab,
// switching between them, settings for one or given to all, saving one or
// all (one download each, the tool's bytes), closing one (its worker ended),
// a bad one among good ones, and opening by picking several, dropping
// several, one after another, and the same file again.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import {
    fixtures,
    gridDocument,
    nativeCount,
    nativeOutput,
    nativeTool,
    objectNames,
    opened,
    root,
    sample,
    setMode,
    sharedBrowser,
    settled,
    sphereDocument,
    typeRange,
    withBrowserPage,
    writeBytes,
} from './support.mjs';

const require = createRequire(join(root, 'web/package.json'));
const { zipSync, unzipSync } = require('fflate');

const shared = sharedBrowser();
const files = shared.files;
const withPage = (options, body) => withBrowserPage(shared.browser, options, body);

const namesDoc = join(fixtures, 'names-utf8.mqo');
const badDoc = join(fixtures, 'bad-number.mqo');
const base = (path) => path.split('/').pop();

// Four good documents of different kinds (the sample in CP932, names in
// UTF-8, a fine grid whose first range comes from its spacing, an archive
// with another entry beside its document) and one the reader refuses.
function documents() {
    const grid = writeBytes(files.path('fine.mqo'), gridDocument(12, 0.01, 0.002));
    const archive = writeBytes(files.path('model.mqoz'), zipSync({ 'model.mqo': readFileSync(namesDoc), 'readme.txt': new TextEncoder().encode('beside the model\n') }));
    return { good: [sample, namesDoc, grid, archive], bad: badDoc };
}

// The tabs as the page shows them.
function tabs(page) {
    return page.$$eval('.doc-tab', (items) =>
        items.map((i) => ({
            name: i.querySelector('.doc-name').textContent,
            phase: i.dataset.phase,
            state: i.dataset.state,
            moved: i.dataset.moved === '' ? null : Number(i.dataset.moved),
            note: i.querySelector('.doc-note').textContent,
            selected: i.querySelector('[role=tab]').getAttribute('aria-selected') === 'true',
        })),
    );
}

// Until every document is open or refused and none is working.
async function allSettled(page, count) {
    await page.waitForFunction((n) => {
        const items = [...document.querySelectorAll('.doc-tab')];
        return items.length === n && items.every((i) => i.dataset.state === 'ready' || i.dataset.state === 'refused');
    }, count);
}

async function pick(page, paths) {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#open')]);
    await chooser.setFiles(paths);
}

async function chooseTab(page, name) {
    const names = (await tabs(page)).map((tab) => tab.name);
    assert.ok(names.includes(name), `no tab ${name} among ${names}`);
    await page.locator('.doc-tab [role=tab]').nth(names.indexOf(name)).click();
    await page.waitForFunction((n) => document.getElementById('document-name').textContent === n, name);
}

// The chosen document's settings, its objects named as the tool reads them.
async function chosenSettings(page, path) {
    const names = objectNames(path);
    const s = await page.evaluate(() => ({
        target: Number(document.getElementById('target').value),
        base: Number(document.getElementById('base').value),
        range: document.getElementById('range').value,
        one2one: document.getElementById('mode-one2one').checked,
    }));
    return { target: names[s.target], base: names[s.base], range: s.range, one2one: s.one2one };
}

// Every worker the page starts, and which of them have ended.
function watchWorkers(page) {
    const workers = { alive: new Set(), ended: 0 };
    page.on('worker', (w) => {
        workers.alive.add(w);
        w.on('close', () => {
            workers.alive.delete(w);
            workers.ended++;
        });
    });
    return workers;
}

async function until(what, check) {
    for (let i = 0; i < 200 && !check(); i++) await new Promise((resolve) => setTimeout(resolve, 50));
    assert.ok(check(), what);
}

// The tool's reason for refusing a file, as the page gives it in English.
function refusal(file) {
    const r = spawnSync(nativeTool, ['--list', file, '--report', 'json'], { encoding: 'utf8' });
    const report = JSON.parse(r.stdout.trim().split('\n').pop());
    return `${base(file)}:${report.line}: ${report.error.replace(/; nothing written$/, '')}`;
}

// An archive's entries, to compare with the tool's (whose deflate may differ).
const entries = (bytes) => Object.fromEntries(Object.entries(unzipSync(new Uint8Array(bytes))).map(([k, v]) => [k, Buffer.from(v).toString('hex')]));

function sameBytes(file, got, expected) {
    if (file.endsWith('.mqoz')) assert.deepEqual(entries(got), entries(expected), `${base(file)}: the saved archive`);
    else assert.ok(Buffer.compare(got, expected) === 0, `${base(file)}: ${got.length} bytes saved, the tool wrote ${expected.length}`);
}

describe('several documents', () => {
    test('picked together: each its own count in its tab, as morvane-snap counts it; a bad one says why, the others are fine', async () => {
        const { good, bad } = documents();
        const all = [good[0], good[1], bad, good[2], good[3]];
        await withPage({ languages: ['en-US'] }, async ({ page }) => {
            await pick(page, all);
            await allSettled(page, all.length);
            const shown = await tabs(page);
            assert.deepEqual(shown.map((tab) => tab.name), all.map(base), 'the tabs, in the order picked');
            assert.deepEqual(shown.map((tab) => tab.selected), [true, false, false, false, false], 'the first picked is chosen');
            for (const file of good) {
                await chooseTab(page, base(file));
                const settings = await chosenSettings(page, file);
                const expected = nativeCount(file, settings);
                const count = await settled(page);
                const tab = (await tabs(page)).find((t) => t.name === base(file));
                assert.deepEqual([count.state, count.moved, tab.moved, tab.note], ['ready', expected, expected, `${expected} to move`], `${base(file)} with ${JSON.stringify(settings)}`);
            }
            await chooseTab(page, base(bad));
            const refused = await settled(page);
            assert.deepEqual([refused.state, refused.message], ['refused', refusal(bad)]);
            assert.equal(await page.isDisabled('#save'), true);
            assert.equal(await page.isDisabled('#target'), true);
            const badTab = (await tabs(page)).find((t) => t.name === base(bad));
            assert.deepEqual([badTab.phase, badTab.note], ['refused', 'cannot be opened']);
            // The others are as they were.
            assert.deepEqual((await tabs(page)).filter((t) => t.name !== base(bad)).map((t) => t.state), ['ready', 'ready', 'ready', 'ready']);
        });
    });

    test('each document keeps its own settings; Apply to all gives them to the others, the objects by their names', async () => {
        const { good } = documents();
        const [sampleFile, names, , archive] = good;
        await withPage({ languages: ['en-US'] }, async ({ page }) => {
            await pick(page, [names, archive, sampleFile]);
            await allSettled(page, 3);
            // One document's settings changed...
            await page.selectOption('#target', '0');
            await page.selectOption('#base', '1');
            await setMode(page, false);
            await typeRange(page, '0.15');
            const namesCount = (await settled(page)).moved;
            assert.equal(namesCount, nativeCount(names, { target: '本体', base: '継ぎ目', range: '0.15', one2one: false }));
            // ...and another's, to others.
            await chooseTab(page, base(archive));
            await setMode(page, true);
            await typeRange(page, '0.4');
            assert.equal((await settled(page)).moved, nativeCount(archive, await chosenSettings(page, archive)));
            // Back: the first as it was left.
            await chooseTab(page, base(names));
            assert.deepEqual(await chosenSettings(page, names), { target: '本体', base: '継ぎ目', range: '0.15', one2one: false });
            assert.equal((await settled(page)).moved, namesCount);

            await page.click('#apply-all');
            await allSettled(page, 3);
            assert.equal(
                await page.textContent('#status'),
                'Applied the settings to 2 other documents; sample.mqo has no objects of those names, so only the range and the mode were applied there',
            );
            const expected = [
                { file: archive, settings: { target: '本体', base: '継ぎ目', range: '0.15', one2one: false } },
                { file: sampleFile, settings: { target: '対象', base: '基準', range: '0.15', one2one: false } },
            ];
            for (const e of expected) {
                const tab = (await tabs(page)).find((t) => t.name === base(e.file));
                assert.equal(tab.moved, nativeCount(e.file, e.settings), `${base(e.file)}'s tab after Apply to all`);
                await chooseTab(page, base(e.file));
                assert.deepEqual(await chosenSettings(page, e.file), e.settings, `${base(e.file)}'s settings after Apply to all`);
                assert.equal((await settled(page)).moved, tab.moved, `${base(e.file)}'s count`);
            }
        });
    });

    test('Save all: one download each, the bytes morvane-snap writes; one that cannot be saved is named', async () => {
        const { good, bad } = documents();
        const all = [...good, bad];
        await withPage({ languages: ['en-US'] }, async ({ page }) => {
            await pick(page, all);
            await allSettled(page, all.length);
            // Each document's settings of its own, each of them moving a
            // different number of vertices than another's would.
            for (const [file, range, one2one] of [
                [good[0], '0.2', false],
                [good[1], '0.5', true],
                [good[3], '0.05', false],
            ]) {
                await chooseTab(page, base(file));
                await setMode(page, one2one);
                await typeRange(page, range);
                await settled(page);
            }
            const settings = new Map();
            for (const file of good) {
                await chooseTab(page, base(file));
                settings.set(`${base(file).replace(/\.(mqoz?)$/, '-snapped.$1')}`, { file, settings: await chosenSettings(page, file) });
            }
            const downloads = [];
            page.on('download', (d) => downloads.push(d));
            await page.click('#save-all');
            await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Handed'));
            assert.equal(await page.textContent('#status'), 'Handed 4 files to the browser as downloads; not saved: bad-number.mqo (cannot be opened)');
            await until('four downloads', () => downloads.length === 4);
            assert.deepEqual(downloads.map((d) => d.suggestedFilename()).sort(), [...settings.keys()].sort());
            for (const d of downloads) {
                const { file, settings: s } = settings.get(d.suggestedFilename());
                const got = readFileSync(await d.path());
                sameBytes(file, got, nativeOutput(file, files.path(`native-${d.suggestedFilename()}`), s));
            }
            // Save saves the chosen one alone.
            await chooseTab(page, base(good[0]));
            const [one] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
            assert.equal(one.suggestedFilename(), 'sample-snapped.mqo');
            sameBytes(good[0], readFileSync(await one.path()), nativeOutput(good[0], files.path('native-one.mqo'), settings.get('sample-snapped.mqo').settings));
        });
    });

    // Each choice of a tab asks its worker for the objects' positions for
    // the view anew; chosen back and forth faster than they come, the
    // answers to older asks must not be handed to the view again.
    test('tabs chosen back and forth faster than their workers answer: the last one shown, no error', async () => {
        const { good } = documents();
        const [sampleFile, names] = good;
        await withPage({ languages: ['en-US'] }, async ({ page, errors }) => {
            await pick(page, [sampleFile, names]);
            await allSettled(page, 2);
            await page.evaluate(() => {
                const tabs = [...document.querySelectorAll('.doc-tab [role=tab]')];
                for (const i of [1, 0, 1, 0, 1]) tabs[i].click();
            });
            const frame = Number(await page.getAttribute('#view', 'data-frame'));
            await page.waitForFunction((f) => Number(document.getElementById('view').dataset.frame) > f, frame);
            assert.equal(await page.textContent('#document-name'), 'names-utf8.mqo');
            assert.equal((await settled(page)).moved, nativeCount(names, await chosenSettings(page, names)));
            await new Promise((resolve) => setTimeout(resolve, 500));
            assert.deepEqual(errors, []);
        });
    });

    // Served without cross-origin isolation, a stale preview is stopped by
    // ending its worker and opening the document again in a new one. Chosen
    // away and back while that happens, the document's objects must still
    // come back to the view once it is open.
    test('a document opened again after a stale preview, chosen away and back meanwhile, is shown again', async () => {
        const sphere = writeBytes(files.path('sphere-200k.mqo'), sphereDocument(200_000));
        await withPage({ languages: ['en-US'], isolated: false }, async ({ page }) => {
            await pick(page, [sphere, sample]);
            await allSettled(page, 2);
            await page.selectOption('#target', '1');
            await page.selectOption('#base', '0');
            await setMode(page, false);
            await settled(page);
            // The moment it is being opened again, another tab is chosen and then its own.
            await page.evaluate(() => {
                window.choseAway = new Promise((resolve) => {
                    new MutationObserver((_, observer) => {
                        if (document.body.dataset.phase !== 'reopening') return;
                        observer.disconnect();
                        const tabs = [...document.querySelectorAll('.doc-tab [role=tab]')];
                        tabs[1].click();
                        tabs[0].click();
                        resolve(document.body.dataset.phase);
                    }).observe(document.body, { attributes: true });
                });
            });
            await typeRange(page, '2'); // every pair measured: minutes of work
            await typeRange(page, '0.5'); // the run above is stale now
            assert.equal(await page.evaluate(() => window.choseAway), 'reopening');
            await opened(page, 'sphere-200k.mqo');
            assert.equal((await settled(page)).moved, nativeCount(sphere, { target: 'target', base: 'base', range: '0.5', one2one: false }));
            const shown = await page.evaluate(() => Promise.race([window.morvaneBench.viewDrawn().then(() => 'shown'), new Promise((resolve) => setTimeout(() => resolve('no objects in the view'), 20000))]));
            assert.equal(shown, 'shown');
        });
    });

    test('closing a document ends its worker and leaves the others as they were; the tabs work from the keyboard', async () => {
        const { good } = documents();
        const [sampleFile, names, grid] = good;
        await withPage({ languages: ['en-US'] }, async ({ page }) => {
            const workers = watchWorkers(page);
            await pick(page, [sampleFile, names, grid]);
            await allSettled(page, 3);
            const counts = Object.fromEntries((await tabs(page)).map((t) => [t.name, t.moved]));
            const alive = workers.alive.size;

            // Its close box.
            await page.locator('.doc-tab .doc-close').nth(1).click();
            await until(`one worker ended (${workers.ended})`, () => workers.ended === 1 && workers.alive.size === alive - 1);
            assert.deepEqual(
                (await tabs(page)).map((t) => [t.name, t.moved, t.selected]),
                [
                    ['sample.mqo', counts['sample.mqo'], true],
                    ['fine.mqo', counts['fine.mqo'], false],
                ],
            );
            assert.equal(await page.textContent('#status'), 'Closed names-utf8.mqo');

            // The arrow keys choose, Delete closes the chosen one and chooses the one beside it.
            await page.focus('#tab-1');
            await page.keyboard.press('ArrowRight');
            await page.waitForFunction(() => document.getElementById('document-name').textContent === 'fine.mqo');
            // As assistive technology finds them: the tabs by their names and counts, the panel by the chosen one.
            assert.equal(await page.getByRole('tab', { selected: true }).textContent(), `fine.mqo${counts['fine.mqo']} to move`);
            assert.equal(await page.getByRole('tab', { selected: false }).textContent(), `sample.mqo${counts['sample.mqo']} to move`);
            assert.equal(await page.getByRole('tabpanel', { name: /^fine\.mqo/ }).count(), 1);
            assert.equal(await page.getByRole('button', { name: 'Close sample.mqo' }).count(), 1);
            assert.equal((await settled(page)).moved, nativeCount(grid, await chosenSettings(page, grid)));
            await page.keyboard.press('ArrowRight');
            await page.waitForFunction(() => document.getElementById('document-name').textContent === 'sample.mqo');
            await page.keyboard.press('Delete');
            await until('two workers ended', () => workers.ended === 2);
            assert.deepEqual((await tabs(page)).map((t) => [t.name, t.selected]), [['fine.mqo', true]]);
            assert.equal(await page.evaluate(() => document.activeElement.getAttribute('role')), 'tab', 'the focus stays on the tabs');
            await page.keyboard.press('Delete');
            await until('three workers ended', () => workers.ended === 3);
            assert.deepEqual(await tabs(page), []);
            assert.equal(await page.textContent('#document-name'), 'No document open');
            assert.equal(await page.isVisible('#documents-bar'), false);
            assert.deepEqual([await page.isDisabled('#target'), await page.isDisabled('#save')], [true, true]);
        });
    });

    test('opened more: dropped together, one after another, and the same file again in its place', async () => {
        const { good } = documents();
        const [, names, grid, archive] = good;
        await withPage({ languages: ['en-US'] }, async ({ page }) => {
            const workers = watchWorkers(page);
            const transfer = await page.evaluateHandle((dropped) => {
                const t = new DataTransfer();
                for (const { name, bytes } of dropped) t.items.add(new File([new Uint8Array(bytes)], name));
                return t;
            }, [names, archive].map((file) => ({ name: base(file), bytes: [...readFileSync(file)] })));
            await page.dispatchEvent('body', 'drop', { dataTransfer: transfer });
            await allSettled(page, 2);
            await pick(page, [grid]);
            await allSettled(page, 3);
            await page.click('#sample');
            await allSettled(page, 4);
            assert.deepEqual((await tabs(page)).map((t) => [t.name, t.selected]), [
                ['names-utf8.mqo', false],
                ['model.mqoz', false],
                ['fine.mqo', false],
                ['sample.mqo', true],
            ]);
            // The same name again: the document is read anew in its own tab, the worker before ended.
            const ended = workers.ended;
            const changed = writeBytes(files.path('names-utf8.mqo'), gridDocument(5, 1, 0.2));
            await pick(page, [changed]);
            await allSettled(page, 4);
            await until('the worker of the document before ended', () => workers.ended === ended + 1);
            assert.deepEqual((await tabs(page)).map((t) => [t.name, t.selected]), [
                ['names-utf8.mqo', true],
                ['model.mqoz', false],
                ['fine.mqo', false],
                ['sample.mqo', false],
            ]);
            assert.deepEqual(objectNames(changed), ['base', 'target']);
            assert.equal((await settled(page)).moved, nativeCount(changed, await chosenSettings(page, changed)));

            // Two of one name dropped together (from two folders): the later one, in one tab.
            const twice = [gridDocument(4, 1, 0.1), gridDocument(6, 1, 0.3)].map((bytes, i) => writeBytes(files.path(`twice-${i}.mqo`), bytes));
            const both = await page.evaluateHandle((dropped) => {
                const t = new DataTransfer();
                for (const bytes of dropped) t.items.add(new File([new Uint8Array(bytes)], 'twice.mqo'));
                return t;
            }, twice.map((file) => [...readFileSync(file)]));
            await page.dispatchEvent('body', 'drop', { dataTransfer: both });
            await allSettled(page, 5);
            assert.deepEqual((await tabs(page)).filter((t) => t.selected).map((t) => t.name), ['twice.mqo']);
            assert.equal((await settled(page)).moved, nativeCount(twice[1], await chosenSettings(page, twice[1])));
        });
    });
});
