// The page with real models: the module's memory past 2 GiB and running
// out, a fresh worker per document, opening shown at once and stopped, a
// long preview shown and stopped, the first range from the objects'
// spacing, objects that no face uses, the texts in the chosen language, and
// the Japanese font.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import {
    applySettings,
    chooseObjects,
    fixtures,
    gridDocument,
    mqoDocument,
    nativeCount,
    nativeOutput,
    nativeTool,
    openFile,
    openPage,
    openThroughPicker,
    opened,
    root,
    sample,
    save,
    setMode,
    sharedBrowser,
    settled,
    sphereDocument,
    stripFaces,
    typeRange,
    withBrowserPage,
    writeBytes,
} from './support.mjs';

const require = createRequire(join(root, 'web/package.json'));
const { zipSync, unzipSync } = require('fflate');
const { benchDocument } = await import('../../web/src/benchdoc.js');
const { japaneseReason } = await import('../../web/src/i18n.js');

const shared = sharedBrowser();
const files = shared.files;

// One page for the cases of a test; closed at its end.
const withPage = (options, body) => withBrowserPage(shared.browser, options, body);

// The tool's JSON report of reading a file.
function listed(file) {
    const r = spawnSync(nativeTool, ['--list', file, '--report', 'json'], { encoding: 'utf8' });
    return JSON.parse(r.stdout.trim().split('\n').pop());
}

const text = (page, id) => page.evaluate((id) => document.getElementById(id).textContent, id);

describe('the module\'s memory', () => {
    // With 2.1 GiB of the module's memory taken first, every pointer into the
    // document lies past 2 GiB, where the module hands it out as a negative
    // number.
    test('past 2 GiB: the same counts and the same saved bytes as morvane-snap', async () => {
        const archivePath = writeBytes(files.path('high.mqoz'), zipSync({ 'high.mqo': readFileSync(sample), 'note.txt': new Uint8Array([1, 2]) }));
        const cases = [
            { file: sample, names: ['対象', '基準'], range: '0.2', one2one: false },
            { file: join(fixtures, 'names-utf8.mqo'), names: ['本体', '継ぎ目'], range: '0.5', one2one: true },
            { file: archivePath, names: ['対象', '基準'], range: '1', one2one: true },
        ];
        await withPage({ query: '?heap-floor=2150' }, async ({ page }) => {
            for (const c of cases) {
                const settings = { target: c.names[0], base: c.names[1], range: c.range, one2one: c.one2one };
                await openFile(page, c.file);
                const shown = await applySettings(page, { targetSlot: 0, baseSlot: 1, range: c.range, one2one: c.one2one });
                assert.equal(shown.moved, nativeCount(c.file, settings), `${c.file}: the count`);
                const got = await save(page);
                const expected = nativeOutput(c.file, files.path(`native-${got.name}`), settings);
                if (c.file.endsWith('.mqoz'))
                    assert.deepEqual(unzipSync(new Uint8Array(got.bytes)), unzipSync(new Uint8Array(expected)), `${c.file}: the saved archive`);
                else assert.ok(Buffer.compare(got.bytes, expected) === 0, `${c.file}: the saved bytes differ from the tool's`);
            }
        });
    });

    test('a document too large for the memory left: refused with a clear message, the page usable at once', async () => {
        const big = writeBytes(files.path('big.mqo'), benchDocument(800));
        // The module starts with 64 MiB: here it may not grow at all.
        await withPage({ languages: ['en-US'], query: '?heap-cap=64' }, async ({ page }) => {
            await openThroughPicker(page, big);
            const shown = await settled(page);
            assert.equal(shown.state, 'refused');
            assert.equal(shown.message, 'big.mqo: not enough memory for this document');
            await page.click('#sample');
            await opened(page, 'sample.mqo');
            const range = await page.inputValue('#range');
            const after = await settled(page);
            assert.equal(after.moved, nativeCount(sample, { target: '対象', base: '基準', range, one2one: true }));
            assert.equal(after.message, '');
        });
    });

    test('a snap that runs short of memory moves nothing, says so, and the page goes on', async () => {
        const big = writeBytes(files.path('tight.mqo'), benchDocument(600));
        await withPage({ languages: ['en-US'], query: '?heap-cap=80' }, async ({ page }) => {
            await openFile(page, big);
            const shown = await applySettings(page, { targetSlot: 1, baseSlot: 0, range: '1', one2one: true });
            assert.deepEqual([shown.state, shown.message], ['refused', 'not enough memory for the snap; nothing moved']);
            assert.equal(await page.isDisabled('#save'), true);
            await page.click('#sample');
            await opened(page, 'sample.mqo');
            const range = await page.inputValue('#range');
            assert.equal((await settled(page)).moved, nativeCount(sample, { target: '対象', base: '基準', range, one2one: true }));
        });
    });

    // One document fits in the memory the cap leaves, two do not: a
    // document opened again must not be read into the memory that the one
    // before still holds.
    test('a document opened again gives back the memory of the one before', async () => {
        const doc = writeBytes(files.path('again.mqo'), benchDocument(700));
        await withPage({ languages: ['en-US'], query: '?heap-cap=128' }, async ({ page }) => {
            for (let round = 1; round <= 3; round++) {
                await openThroughPicker(page, doc);
                await page.waitForFunction(() => document.body.dataset.phase !== 'opening');
                assert.equal(await text(page, 'message'), '', `open ${round}`);
                await opened(page, 'again.mqo');
                const shown = await applySettings(page, { targetSlot: 1, baseSlot: 0, range: '0.5', one2one: round % 2 === 0 });
                assert.equal(shown.moved, nativeCount(doc, { target: 'target', base: 'base', range: '0.5', one2one: round % 2 === 0 }), `open ${round}`);
            }
        });
    });
});

describe('work that takes long', () => {
    test('opening says so at once, shows its progress, and can be stopped', async () => {
        const big = writeBytes(files.path('large.mqo'), benchDocument(700));
        await withPage({ languages: ['en-US'] }, async ({ page }) => {
            await page.click('#sample');
            await opened(page, 'sample.mqo');
            await settled(page);
            // Every value the progress bar shows while the large one opens.
            await page.evaluate(() => {
                window.shares = [];
                const bar = document.getElementById('busy-progress');
                new MutationObserver(() => bar.hasAttribute('value') && window.shares.push(bar.value)).observe(bar, { attributes: true });
            });
            await openThroughPicker(page, big);
            // At once: the document before is gone, its count too.
            assert.equal(await text(page, 'busy-text'), 'Opening large.mqo…');
            assert.equal(await page.isVisible('#busy'), true);
            assert.equal(await text(page, 'count'), '');
            assert.equal(await page.isDisabled('#save'), true);
            await opened(page, 'large.mqo');
            const shares = await page.evaluate(() => window.shares);
            assert.ok(shares.some((s) => s > 0 && s < 1), `progress shown while opening: ${shares}`);
            assert.equal(await page.isVisible('#busy'), false);

            // Stopped: the document being opened is gone, the one open before
            // is shown again, and the next document opens as usual.
            await page.click('.doc-tab:has-text("large.mqo") .doc-close');
            await openThroughPicker(page, big);
            await page.click('#stop');
            await page.waitForFunction(() => document.body.dataset.phase === 'open');
            assert.equal(await text(page, 'status'), 'Stopped opening large.mqo');
            assert.equal(await text(page, 'document-name'), 'sample.mqo');
            assert.deepEqual(await page.$$eval('.doc-name', (names) => names.map((n) => n.textContent)), ['sample.mqo']);
            assert.equal((await settled(page)).state, 'ready');
            await page.click('#sample');
            await opened(page, 'sample.mqo');
            const shown = await settled(page);
            assert.equal(shown.state, 'ready');
        });
    });

    // 200,000 target vertices each measured against 200,000 base vertices:
    // minutes of work, which a new range must not wait for. Served with and
    // without cross-origin isolation (a shared stop flag, or a fresh worker).
    const sphere = () => writeBytes(files.path('sphere.mqo'), sphereDocument(200_000));
    for (const isolated of [true, false])
        test(`a long preview shows that it works; a new range or mode stops it, another document is counted meanwhile (${isolated ? 'isolated' : 'not isolated'})`, async () => {
            const file = sphere();
            const settings = { target: 'target', base: 'base', one2one: false };
            await withPage({ languages: ['en-US'], isolated }, async ({ page }) => {
                await openFile(page, file);
                await settled(page);
                await chooseObjects(page, 1, 0);
                await setMode(page, false);
                await settled(page);
                const long = async () => {
                    await typeRange(page, '2');
                    await page.waitForFunction(() => document.getElementById('busy-text').textContent.startsWith('Working…'));
                    assert.equal(await page.isVisible('#stop'), true);
                    assert.equal(await text(page, 'count'), 'Working…');
                };
                // A new range.
                await long();
                await typeRange(page, '0.5');
                let shown = await settled(page);
                assert.equal(shown.moved, nativeCount(file, { ...settings, range: '0.5' }), 'the count after a new range');
                assert.equal(await page.isVisible('#busy'), false);
                // A new mode.
                await long();
                await setMode(page, true);
                await typeRange(page, '0.25');
                shown = await settled(page);
                assert.equal(shown.moved, nativeCount(file, { ...settings, range: '0.25', one2one: true }), 'the count after a new mode');
                // Stop.
                await setMode(page, false);
                await long();
                await page.click('#stop');
                await page.waitForFunction(() => document.getElementById('count').dataset.state === 'stopped');
                assert.equal(await text(page, 'message'), 'Preview stopped. Change the range or the mode to work it out again.');
                await typeRange(page, '0.5');
                shown = await settled(page);
                assert.equal(shown.moved, nativeCount(file, { ...settings, range: '0.5' }), 'the count after a stop');
                // Another document is counted at once, the long one working on
                // in its tab until it is closed.
                await long();
                await page.click('#sample');
                await opened(page, 'sample.mqo');
                shown = await settled(page);
                assert.equal(shown.state, 'ready');
                const sphereTab = page.locator('.doc-tab', { hasText: 'sphere.mqo' });
                assert.equal(await sphereTab.getAttribute('data-state'), 'working');
                await sphereTab.locator('.doc-close').click();
                assert.deepEqual(await page.$$eval('.doc-name', (names) => names.map((n) => n.textContent)), ['sample.mqo']);
            });
        });
});

describe('the first range comes from the objects\' spacing', () => {
    const cases = [
        { name: 'fine.mqo', side: 30, step: 0.01, offset: 0.002, range: '0.005' },
        { name: 'coarse.mqo', side: 20, step: 100, offset: 30, range: '50' },
    ];
    for (const c of cases)
        test(c.name, async () => {
            const file = writeBytes(files.path(c.name), gridDocument(c.side, c.step, c.offset));
            await withPage({}, async ({ page }) => {
                await openFile(page, file);
                const shown = await settled(page);
                assert.equal(await page.inputValue('#range'), c.range);
                assert.equal(shown.moved, nativeCount(file, { target: 'base', base: 'target', range: c.range, one2one: true }));
            });
        });
});

test('objects that no face uses: the lists and the count say why nothing moves', async () => {
    const positions = Array.from({ length: 600 }, (_, i) => [i % 30, Math.floor(i / 30), 0]);
    const file = writeBytes(
        files.path('no-faces.mqo'),
        mqoDocument([
            { name: 'points', positions, faces: [] },
            { name: 'mesh', positions, faces: stripFaces(600) },
        ]),
    );
    const cases = [
        { language: 'ja-JP', label: 'points (600 頂点, 面なし)', note: 'points には面で使われる頂点がありません。面で使われる頂点だけが移動し、移動先になります。' },
        { language: 'en-US', label: 'points (600 vertices, no faces)', note: 'points has no vertex that a face uses. Only vertices used by faces move or are moved onto.' },
    ];
    for (const c of cases)
        await withPage({ languages: [c.language] }, async ({ page }) => {
            await openFile(page, file);
            const labels = await page.$$eval('#target option', (os) => os.map((o) => o.textContent));
            assert.equal(labels[0], c.label, c.language);
            for (const slots of [[0, 1], [1, 0]]) {
                const shown = await applySettings(page, { targetSlot: slots[0], baseSlot: slots[1], range: '0.5', one2one: false });
                assert.equal(shown.moved, 0);
                assert.equal(shown.moved, nativeCount(file, { target: ['points', 'mesh'][slots[0]], base: ['points', 'mesh'][slots[1]], range: '0.5', one2one: false }));
                assert.equal(await text(page, 'count-note'), c.note, `${c.language}, slots ${slots}`);
            }
        });
});

describe('the chosen language reaches every text', () => {
    test('the status, the refusals with the reader\'s reasons, the range\'s message, the slider and the view', async () => {
        await withPage({ languages: ['ja-JP'] }, async ({ page }) => {
            const language = () => page.click('#language');
            // The status line.
            await page.click('#sample');
            await opened(page, 'sample.mqo');
            await settled(page);
            assert.equal(await text(page, 'status'), 'sample.mqo を開きました');
            await language();
            assert.equal(await text(page, 'status'), 'Opened sample.mqo');
            // The range's message, and the slider's value as the range it stands for.
            await typeRange(page, '-1');
            assert.equal((await settled(page)).rangeMessage, 'the range must be a positive number');
            await language();
            assert.equal((await settled(page)).rangeMessage, '処理範囲は正の値でなくてはなりません!');
            await typeRange(page, '0.25');
            await settled(page);
            assert.equal(await page.getAttribute('#range-slider', 'aria-valuetext'), '処理範囲 0.25');
            await language();
            assert.equal(await page.getAttribute('#range-slider', 'aria-valuetext'), 'range 0.25');
            // The view's name and its keys.
            assert.match(await page.getAttribute('#view', 'aria-label'), /^3D view/);
            assert.equal(await text(page, await page.getAttribute('#view', 'aria-describedby')), '3D view: drag or the arrow keys turn it, the wheel or the + and − keys zoom');
            await language();
            assert.match(await page.getAttribute('#view', 'aria-label'), /^3D 表示/);
            assert.match(await text(page, 'view-keys'), /矢印キー/);
            // A refusal, the reader's reason in Japanese, then in English as the tool gives it.
            await openThroughPicker(page, join(fixtures, 'bad-number.mqo'));
            const refused = await settled(page);
            const english = listed(join(fixtures, 'bad-number.mqo'));
            const why = english.error.replace(/; nothing written$/, '');
            assert.equal(refused.message, `bad-number.mqo の ${english.line} 行目: ${japaneseReason(why)}`);
            await language();
            assert.equal(await text(page, 'message'), `bad-number.mqo:${english.line}: ${why}`);
        });
    });

    test('every reason the tool gives for the reader\'s kept fuzz inputs has its Japanese text', () => {
        const corpus = join(root, 'fuzz/mqo-corpus');
        const untranslated = new Set();
        for (const name of readdirSync(corpus)) {
            const report = listed(join(corpus, name));
            if (!report.error) continue;
            const why = report.error.replace(/; nothing written$/, '');
            if (japaneseReason(why) === null) untranslated.add(why);
        }
        assert.deepEqual([...untranslated], []);
    });
});

test('the Japanese texts are drawn with a Japanese font, not as empty boxes', async () => {
    const installed = execFileSync('fc-list', [':lang=ja', 'family'], { encoding: 'utf8' });
    await withPage({ languages: ['ja-JP'] }, async ({ page }) => {
        const stack = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
        const families = stack.split(',').map((f) => f.trim().replace(/^['"]|['"]$/g, ''));
        assert.ok(families.some((f) => installed.includes(f)), `a family of the page's stack (${stack}) is installed with Japanese glyphs:\n${installed}`);
        // Drawn in the page's font, a Japanese word differs from a character no font has.
        const [word, missing] = await page.evaluate(() => {
            const font = `32px ${getComputedStyle(document.body).fontFamily}`;
            return ['処理範囲', '\u{10FFFD}\u{10FFFD}\u{10FFFD}\u{10FFFD}'].map((s) => {
                const c = document.createElement('canvas');
                c.width = 160;
                c.height = 40;
                const g = c.getContext('2d');
                g.font = font;
                g.fillText(s, 0, 32);
                return c.toDataURL();
            });
        });
        assert.notEqual(word, missing, 'the Japanese word is drawn as the boxes of a missing glyph');
    });
});

describe('what people expect of such a page', () => {
    test('a click on the histogram sets the range at the distance under it', async () => {
        const file = join(fixtures, 'names-utf8.mqo');
        await withPage({}, async ({ page }) => {
            await openFile(page, file);
            await applySettings(page, { targetSlot: 0, baseSlot: 1, range: '1', one2one: false });
            const box = await page.locator('#histogram').boundingBox();
            // A quarter of the way along the bars: a quarter of the range.
            await page.mouse.click(box.x + 4 + (box.width - 8) * 0.25, box.y + box.height / 2);
            const shown = await settled(page);
            const range = await page.inputValue('#range');
            assert.ok(Math.abs(Number(range) - 0.25) < 0.01, `the range after the click: ${range}`);
            assert.equal(shown.moved, nativeCount(file, { target: '本体', base: '継ぎ目', range, one2one: false }));
        });
    });

    test('the settings come back on the next visit for a document with the same names; Ctrl+S saves', async () => {
        const file = join(fixtures, 'names-utf8.mqo');
        const p = await openPage(shared.browser, {});
        try {
            const { page } = p;
            await openFile(page, file);
            await applySettings(page, { targetSlot: 1, baseSlot: 0, range: '0.15', one2one: false });
            await page.reload();
            await page.waitForSelector('body.ready');
            await openFile(page, file);
            const shown = await settled(page);
            const kept = { target: await page.inputValue('#target'), base: await page.inputValue('#base'), range: await page.inputValue('#range'), nearest: await page.isChecked('#mode-nearest') };
            assert.deepEqual(kept, { target: '1', base: '0', range: '0.15', nearest: true });
            assert.equal(shown.moved, nativeCount(file, { target: '継ぎ目', base: '本体', range: '0.15', one2one: false }));
            // A document without those names gets its own first choice.
            await page.click('#sample');
            await opened(page, 'sample.mqo');
            await settled(page);
            assert.deepEqual([await page.inputValue('#target'), await page.inputValue('#base')], ['0', '1']);
            // Ctrl+S anywhere on the page saves what Save saves.
            await page.focus('#range');
            const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Control+s')]);
            assert.equal(download.suggestedFilename(), 'sample-snapped.mqo');
            const range = await page.inputValue('#range');
            const expected = nativeOutput(sample, files.path('ctrl-s.mqo'), { target: '対象', base: '基準', range, one2one: false });
            assert.ok(Buffer.compare(readFileSync(await download.path()), expected) === 0, 'the bytes Ctrl+S saved');
        } finally {
            await p.close();
        }
    });

    test('a vertex under the pointer tells its object, index, where it moves and how far', async () => {
        // One target vertex, in the middle of the view, 0.1 from its base vertex.
        const file = writeBytes(
            files.path('one-vertex.mqo'),
            mqoDocument([
                { name: 'base', positions: [[0.1, 0, 0], [5, 5, 5], [-5, -5, -5]], faces: [[0, 1, 2]] },
                { name: 'target', positions: [[0, 0, 0], [5.5, 5, 5], [-5.5, -5, -5]], faces: [[0, 1, 2]] },
            ]),
        );
        await withPage({ languages: ['en-US'] }, async ({ page }) => {
            await openFile(page, file);
            await applySettings(page, { targetSlot: 1, baseSlot: 0, range: '0.2', one2one: false });
            const box = await page.locator('#view').boundingBox();
            await page.evaluate(() => window.morvaneBench.viewDrawn());
            // The view looks at the middle of the objects, where the target's vertex 0 lies.
            for (let attempt = 0; attempt < 20 && !(await text(page, 'pick-info')); attempt++) {
                await page.mouse.move(box.x + box.width / 2 + (attempt % 2), box.y + box.height / 2);
                await page.waitForTimeout(100);
            }
            assert.match(await text(page, 'pick-info'), /^(Target object target, vertex 0 \(0, 0, 0\) → moves onto base vertex 0 \(0\.1, 0, 0\) \(distance 0\.1\)|Base object base, vertex 0 \(0\.1, 0, 0\))$/);
        });
    });
});

test('the view shows the model before the snap and after it', async () => {
    await withPage({}, async ({ page }) => {
        await page.click('#sample');
        await opened(page, 'sample.mqo');
        await applySettings(page, { targetSlot: 0, baseSlot: 1, range: '1', one2one: false });
        // A picture of the view once its worker has drawn every change so far.
        const picture = async () => {
            await page.evaluate(() => window.morvaneBench.viewDrawn());
            return page.locator('#view').screenshot();
        };
        const before = await picture();
        await page.check('#after');
        const afterSnap = await picture();
        await page.uncheck('#after');
        const again = await picture();
        assert.ok(Buffer.compare(before, afterSnap) !== 0, 'the view after the snap looks as before it');
        assert.ok(Buffer.compare(before, again) === 0, 'back to before, the view is not as it was');
    });
});

test('once opened, the page opens again with no server and no network', async () => {
    await withPage({}, async ({ page, stopServer }) => {
        await page.evaluate(async () => {
            await navigator.serviceWorker.ready;
            if (!navigator.serviceWorker.controller) await new Promise((resolve) => navigator.serviceWorker.addEventListener('controllerchange', resolve));
        });
        await stopServer();
        await page.context().setOffline(true);
        await page.reload();
        await page.waitForSelector('body.ready');
        await page.click('#sample');
        await opened(page, 'sample.mqo');
        const shown = await settled(page);
        const range = await page.inputValue('#range');
        assert.equal(shown.moved, nativeCount(sample, { target: '対象', base: '基準', range, one2one: true }));
        assert.equal(await page.evaluate(() => crossOriginIsolated), true, 'isolated from the cache too');
    });
});

test('opened as a file, with no server, the page reads, counts and saves', async () => {
    const { siteFolder } = await import('../../web/serve.mjs');
    const context = await shared.browser.newContext({ locale: 'ja-JP', acceptDownloads: true, viewport: { width: 1200, height: 760 } });
    try {
        const page = await context.newPage();
        const errors = [];
        page.on('pageerror', (e) => errors.push(String(e)));
        await page.goto(`file://${join(siteFolder, 'index.html')}`);
        await page.waitForSelector('body.ready');
        const file = join(fixtures, 'names-utf8.mqo');
        await openFile(page, file);
        const shown = await applySettings(page, { targetSlot: 0, baseSlot: 1, range: '0.5', one2one: true });
        const settings = { target: '本体', base: '継ぎ目', range: '0.5', one2one: true };
        assert.equal(shown.moved, nativeCount(file, settings));
        const got = await save(page);
        assert.ok(Buffer.compare(got.bytes, nativeOutput(file, files.path('from-file.mqo'), settings)) === 0, 'the saved bytes');
        assert.deepEqual(errors, []);
    } finally {
        await context.close();
    }
});
