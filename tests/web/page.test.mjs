// The page in a real browser, against the native morvane-snap on the same
// files: what it counts, what it saves, what it refuses, archives, keyboard
// use, the languages, no WebGL, and that nothing leaves the page.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { readdirSync, readFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import {
    applySettings,
    chooseObjects,
    fixtures,
    nativeCount,
    nativeOutput,
    nativeTool,
    openFile,
    openPage,
    opened,
    openThroughPicker,
    root,
    sample,
    save,
    setMode,
    sharedBrowser,
    settled,
    typeRange,
    withBrowserPage,
    writeBytes,
} from './support.mjs';

const require = createRequire(join(root, 'web/package.json'));
const { zipSync, unzipSync } = require('fflate');
const { benchDocument } = await import('../../web/src/benchdoc.js');

const namesDoc = join(fixtures, 'names-utf8.mqo');

const shared = sharedBrowser();
const files = shared.files;

// One page for the cases of a test; closed at its end.
const withPage = (options, body) => withBrowserPage(shared.browser, options, body);

describe('counts: the page shows what morvane-snap --dry-run counts', () => {
    const generated = () => writeBytes(files.path('surface.mqo'), benchDocument(60));
    const cases = [
        // file, target slot, base slot, ranges
        { file: () => sample, slots: [0, 1], names: ['対象', '基準'], ranges: ['1.000000', '0.2', '0.05', '3', '1e-3'] },
        { file: () => namesDoc, slots: [0, 1], names: ['本体', '継ぎ目'], ranges: ['0.5', '0.4', '0.1', '0.0999', '100'] },
        { file: () => namesDoc, slots: [2, 1], names: ['隠し', '継ぎ目'], ranges: ['0.5'] },
        { file: () => namesDoc, slots: [0, 3], names: ['本体', '固定'], ranges: ['0.5'] },
        { file: generated, slots: [1, 0], names: ['target', 'base'], ranges: ['0.3', '0.6', '1', '0.05'] },
    ];
    for (const c of cases)
        test(`${c.names.join(' onto ')}`, async () => {
            await withPage({}, async ({ page }) => {
                const file = c.file();
                await openFile(page, file);
                for (const one2one of [false, true])
                    for (const range of c.ranges) {
                        const shown = await applySettings(page, { targetSlot: c.slots[0], baseSlot: c.slots[1], one2one, range });
                        const expected = nativeCount(file, { target: c.names[0], base: c.names[1], range, one2one });
                        assert.equal(shown.state, 'ready', `range ${range}, one to one ${one2one}: ${JSON.stringify(shown)}`);
                        assert.equal(shown.moved, expected, `range ${range}, one to one ${one2one}`);
                        assert.match(shown.text, new RegExp(`^${expected} 個の頂点が移動します$`));
                    }
            });
        });

    test('of quick changes, the last one is shown', async () => {
        await withPage({}, async ({ page }) => {
            await openFile(page, writeBytes(files.path('quick.mqo'), benchDocument(200)));
            await chooseObjects(page, 1, 0);
            await settled(page);
            const ranges = ['0.9', '0.2', '0.6', '0.35', '0.8', '0.05', '0.45'];
            // All at once, as fast as the events come: older runs are overtaken.
            await page.evaluate((ranges) => {
                const input = document.getElementById('range');
                for (const r of ranges) {
                    input.value = r;
                    input.dispatchEvent(new Event('input'));
                }
            }, ranges);
            const shown = await settled(page);
            const last = ranges[ranges.length - 1];
            assert.equal(shown.moved, nativeCount(files.path('quick.mqo'), { target: 'target', base: 'base', range: last, one2one: true }));
            assert.equal(await page.inputValue('#range'), last);
        });
    });

    // The page sets a document's first range once the positions of its
    // objects come from the worker. Here they come while the user is in the
    // range field with its text selected, about to type over it (as a test's
    // fill does too): the objects are changed the moment the document is
    // open, so that their positions are asked for again and arrive only
    // after the field is focused.
    test('a range typed while the first range arrives is the range, as typed', async () => {
        await withPage({}, async ({ page }) => {
            const file = writeBytes(files.path('typed-early.mqo'), benchDocument(60));
            await page.evaluate(() => {
                window.fieldWhenOpen = new Promise((resolve) => {
                    new MutationObserver((_, observer) => {
                        if (document.body.dataset.phase !== 'open') return;
                        observer.disconnect();
                        for (const [id, slot] of [['target', '1'], ['base', '0']]) {
                            const list = document.getElementById(id);
                            list.value = slot;
                            list.dispatchEvent(new Event('change'));
                        }
                        const range = document.getElementById('range');
                        range.focus();
                        range.select();
                        resolve(range.value);
                    }).observe(document.body, { attributes: true });
                });
            });
            await openThroughPicker(page, file);
            const before = await page.evaluate(() => window.fieldWhenOpen);
            // The first preview, made once the positions have come.
            await page.waitForFunction(() => document.getElementById('count').dataset.state === 'ready');
            assert.equal(await page.inputValue('#range'), before, 'the field the user is in was changed under them');
            await page.keyboard.insertText('0.3');
            const shown = await settled(page);
            assert.equal(await page.inputValue('#range'), '0.3');
            assert.equal(shown.state, 'ready', JSON.stringify(shown));
            assert.equal(shown.moved, nativeCount(file, { target: 'target', base: 'base', range: '0.3', one2one: true }));
        });
    });

    test('the slider moves the range on a logarithmic scale and the count follows', async () => {
        await withPage({}, async ({ page }) => {
            await openFile(page, namesDoc);
            await setMode(page, false);
            const seen = [];
            await page.focus('#range-slider');
            for (const key of ['Home', 'PageUp', 'PageUp', 'PageUp', 'ArrowRight', 'End', 'PageDown']) {
                await page.keyboard.press(key);
                const shown = await settled(page);
                const range = await page.inputValue('#range');
                seen.push(Number(range));
                const expected = nativeCount(namesDoc, { target: '本体', base: '継ぎ目', range, one2one: false });
                assert.equal(shown.moved, expected, `after ${key}, range ${range}`);
            }
            // Home is the smallest range, End the largest; each PageUp multiplies it.
            assert.ok(seen[0] < seen[1] && seen[1] < seen[2] && seen[2] < seen[3] && seen[3] < seen[4] && seen[4] < seen[5], `ranges ${seen}`);
            const ratio1 = seen[2] / seen[1];
            const ratio2 = seen[3] / seen[2];
            assert.ok(Math.abs(ratio1 / ratio2 - 1) < 0.01, `PageUp multiplies by the same factor: ${ratio1} and ${ratio2}`);
            // Typing a range moves the slider to its place.
            await typeRange(page, String(seen[2]));
            await settled(page);
            const position = await page.inputValue('#range-slider');
            assert.equal(Number(position), 200, 'the slider after typing the range two PageUps gave');
        });
    });
});

describe('checks: the dialog\'s messages', () => {
    const cases = [
        { targetSlot: 3, baseSlot: 1, range: '0.5', ja: '固定 はロックされています!', en: 'the target object "固定" is locked' },
        { targetSlot: 0, baseSlot: 4, range: '0.5', ja: '同じオブジェクトです!', en: 'the target and the base are the same object' },
        { targetSlot: 0, baseSlot: 0, range: '0.5', ja: '同じオブジェクトです!', en: 'the target and the base are the same object' },
        { targetSlot: 0, baseSlot: 1, range: '0', ja: '処理範囲は正の値でなくてはなりません!', en: 'the range must be a positive number' },
        { targetSlot: 0, baseSlot: 1, range: '-1', ja: '処理範囲は正の値でなくてはなりません!', en: 'the range must be a positive number' },
        { targetSlot: 0, baseSlot: 1, range: 'abc', ja: '処理範囲は正の値でなくてはなりません!', en: 'the range must be a positive number' },
        { targetSlot: 0, baseSlot: 1, range: '', ja: '処理範囲は正の値でなくてはなりません!', en: 'the range must be a positive number' },
        { targetSlot: 0, baseSlot: 1, range: '1e-60', ja: '処理範囲は正の値でなくてはなりません!', en: 'the range must be a positive number' },
    ];
    for (const language of ['ja', 'en'])
        test(`in ${language === 'ja' ? 'Japanese' : 'English'}; nothing can be saved meanwhile`, async () => {
            await withPage({ languages: [language === 'ja' ? 'ja-JP' : 'en-US'] }, async ({ page }) => {
                await openFile(page, namesDoc);
                for (const c of cases) {
                    const shown = await applySettings(page, { ...c, one2one: true });
                    assert.equal(shown.state, 'refused', `${JSON.stringify(c)}`);
                    // A bad range is marked on its field, with the message beside it.
                    const badRange = c.en.startsWith('the range');
                    const where = { message: shown.message, rangeMessage: shown.rangeMessage, rangeInvalid: shown.rangeInvalid };
                    const expected = badRange
                        ? { message: '', rangeMessage: c[language], rangeInvalid: true }
                        : { message: c[language], rangeMessage: '', rangeInvalid: false };
                    assert.deepEqual(where, expected, `${JSON.stringify(c)}`);
                    assert.equal(await page.isDisabled('#save'), true, `Save with ${JSON.stringify(c)}`);
                }
                // A valid choice again clears the message and allows saving.
                const shown = await applySettings(page, { targetSlot: 0, baseSlot: 1, range: '0.5', one2one: true });
                assert.equal(shown.message, '');
                assert.equal(await page.isDisabled('#save'), false);
            });
        });

    test('a document with too few objects: the dialog\'s message for a name that finds nothing', async () => {
        await withPage({}, async ({ page }) => {
            for (const [name, expected] of [
                ['one-object.mqo', ' オブジェクトが見つかりません!'],
                ['no-objects.mqo', ' オブジェクトが見つかりません!'],
            ]) {
                await openFile(page, join(fixtures, name));
                const shown = await settled(page);
                assert.equal(shown.state, 'refused', name);
                assert.equal(shown.message, expected, name);
                assert.equal(await page.isDisabled('#save'), true, name);
            }
        });
    });

    test('the lists show every object with its vertices, hidden and locked', async () => {
        await withPage({}, async ({ page }) => {
            await openFile(page, namesDoc);
            const options = await page.$$eval('#target option', (os) => os.map((o) => o.textContent));
            assert.deepEqual(options, [
                '本体 (6 頂点, 面で使われるのは 5)',
                '継ぎ目 (4 頂点)',
                '隠し (2 頂点, 非表示)',
                '固定 (2 頂点, ロック)',
                '本体 (1 頂点, 同名の先のオブジェクトが使われます)',
            ]);
            assert.deepEqual(await page.$$eval('#base option', (os) => os.map((o) => o.textContent)), options);
        });
    });
});

describe('saving: the bytes morvane-snap writes', () => {
    const cases = [
        { file: () => sample, slots: [0, 1], names: ['対象', '基準'], range: '1.000000', saved: 'sample-snapped.mqo' },
        { file: () => namesDoc, slots: [0, 1], names: ['本体', '継ぎ目'], range: '0.5', saved: 'names-utf8-snapped.mqo' },
        { file: () => namesDoc, slots: [0, 1], names: ['本体', '継ぎ目'], range: '0.001', saved: 'names-utf8-snapped.mqo' },
        {
            file: () => writeBytes(files.path('wide.mqo'), benchDocument(120)),
            slots: [1, 0],
            names: ['target', 'base'],
            range: '0.4',
            saved: 'wide-snapped.mqo',
        },
    ];
    for (const c of cases)
        test(`${c.saved} at range ${c.range}`, async () => {
            await withPage({}, async ({ page }) => {
                const file = c.file();
                await openFile(page, file);
                for (const one2one of [false, true]) {
                    await applySettings(page, { targetSlot: c.slots[0], baseSlot: c.slots[1], one2one, range: c.range });
                    const got = await save(page);
                    const expected = nativeOutput(file, files.path(`native-${one2one}.mqo`), {
                        target: c.names[0],
                        base: c.names[1],
                        range: c.range,
                        one2one,
                    });
                    assert.equal(got.name, c.saved);
                    assert.ok(Buffer.compare(got.bytes, expected) === 0, `one to one ${one2one}: ${got.bytes.length} bytes saved, the tool wrote ${expected.length}, first difference at ${firstDifference(got.bytes, expected)}`);
                }
            });
        });
});

function firstDifference(a, b) {
    const n = Math.min(a.length, b.length);
    for (let i = 0; i < n; i++) if (a[i] !== b[i]) return i;
    return a.length === b.length ? -1 : n;
}

// The tool's error for a file, as { line, why } ("; nothing written" left out).
function nativeRefusal(file) {
    const r = spawnSync(nativeTool, ['--target', 'x', '--base', 'y', '--range', '1', file, '--dry-run', '--report', 'json', '--quiet'], { encoding: 'utf8' });
    const report = JSON.parse(r.stdout.trim().split('\n').pop());
    // A name not found is no refusal of the document.
    if (!report.error || report.error.startsWith('no object named')) return null;
    return { line: report.line || 0, why: report.error.replace(/; nothing written$/, '') };
}

describe('refused documents: the tool\'s message with its line', () => {
    const cases = ['bad-face.mqo', 'bad-number.mqo', 'binary.mqo'];
    for (const name of cases)
        test(name, async () => {
            await withPage({ languages: ['en-US'] }, async ({ page }) => {
                const file = join(fixtures, name);
                const expected = nativeRefusal(file);
                assert.ok(expected, `the tool refuses ${name}`);
                await openThroughPicker(page, file);
                const shown = await settled(page);
                assert.equal(shown.state, 'refused');
                assert.equal(shown.message, `${name}:${expected.line}: ${expected.why}`);
                assert.equal(await page.isDisabled('#save'), true);
                assert.equal(await page.isDisabled('#target'), true);
            });
        });

    test('the reader\'s kept fuzz inputs: refused where the tool refuses them, with the same line and reason', async () => {
        const corpus = join(root, 'fuzz/mqo-corpus');
        const inputs = readdirSync(corpus).sort();
        await withPage({}, async ({ page }) => {
            let refused = 0;
            for (const name of inputs) {
                const file = join(corpus, name);
                const expected = nativeRefusal(file);
                const reply = await page.evaluate(
                    async ({ name, bytes }) => {
                        const data = new Uint8Array(bytes).buffer;
                        return window.morvaneBench.request({ type: 'open', name, bytes: data }, (d) => d.type === 'opened' || d.type === 'refused' || d.type === 'failed');
                    },
                    { name, bytes: [...readFileSync(file)] },
                );
                if (expected) refused++;
                const got = reply.type === 'refused' ? { line: reply.line, why: reply.message } : reply.type === 'failed' ? { failed: reply.message } : null;
                assert.deepEqual(got, expected, `fuzz input ${name}`);
            }
            assert.ok(refused > 0 && refused < inputs.length, `the corpus holds both kinds (${refused} of ${inputs.length} refused)`);
        });
    });
});

describe('archives', () => {
    const texture = Uint8Array.from({ length: 3000 }, (_, i) => (i * 7919) % 251);
    function archive(entries) {
        return zipSync(Object.fromEntries(entries), { level: 6 });
    }
    // A one-entry archive whose headers say the entry inflates to `size` bytes
    // (stored, so that the zip reader's own ratio check does not come first).
    function claimingSize(zip, size) {
        const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
        view.setUint32(22, size, true); // the local header
        for (let at = 0; at + 4 <= zip.length; at++)
            if (view.getUint32(at, true) === 0x02014b50) view.setUint32(at + 24, size, true); // the central one
        return zip;
    }

    // Each entry's local bytes (header, name, data) by its name's bytes.
    function localEntries(zip) {
        const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
        const entries = new Map();
        for (let at = 0; at + 30 <= zip.length; ) {
            if (view.getUint32(at, true) !== 0x04034b50) break;
            const nameLength = view.getUint16(at + 26, true);
            const end = at + 30 + nameLength + view.getUint16(at + 28, true) + view.getUint32(at + 18, true);
            entries.set(Buffer.from(zip.subarray(at + 30, at + 30 + nameLength)).toString('hex'), Buffer.from(zip.subarray(at, end)));
            at = end;
        }
        return entries;
    }
    // The name bytes "AB" of an entry become 表 in CP932 (0x95 0x5C), in
    // both its headers, with no UTF-8 flag: as an archiver on Japanese
    // Windows writes names.
    function cp932Name(zip) {
        const name = Buffer.from('tex/AB.png');
        for (let at = Buffer.from(zip.buffer).indexOf(name); at >= 0; at = Buffer.from(zip.buffer).indexOf(name, at + 1)) {
            zip[at + 4] = 0x95;
            zip[at + 5] = 0x5c;
        }
        return zip;
    }

    test('a .mqoz dropped on the page: counted, saved as an archive with the other entries kept byte for byte', async () => {
        const doc = readFileSync(namesDoc);
        const original = cp932Name(
            archive([
                ['readme.txt', new TextEncoder().encode('textures beside the model\n')],
                ['model.mqo', doc],
                ['tex/AB.png', texture],
            ]),
        );
        const path = writeBytes(files.path('model.mqoz'), original);
        await withPage({}, async ({ page }) => {
            // Dropped as a user drops a file.
            const transfer = await page.evaluateHandle(({ bytes, name }) => {
                const t = new DataTransfer();
                t.items.add(new File([new Uint8Array(bytes)], name));
                return t;
            }, { bytes: [...readFileSync(path)], name: 'model.mqoz' });
            await page.dispatchEvent('body', 'drop', { dataTransfer: transfer });
            await opened(page, 'model.mqoz');
            const settings = { targetSlot: 0, baseSlot: 1, range: '0.5', one2one: true };
            const shown = await applySettings(page, settings);
            assert.equal(shown.moved, nativeCount(path, { target: '本体', base: '継ぎ目', range: '0.5', one2one: true }));
            const got = await save(page);
            assert.equal(got.name, 'model-snapped.mqoz');
            const expected = nativeOutput(path, files.path('native.mqoz'), { target: '本体', base: '継ぎ目', range: '0.5', one2one: true });
            const mine = unzipSync(new Uint8Array(got.bytes));
            const theirs = unzipSync(new Uint8Array(expected));
            assert.deepEqual(Object.keys(mine), Object.keys(theirs), 'the same entries in the same order');
            for (const name of Object.keys(theirs))
                assert.ok(Buffer.compare(Buffer.from(mine[name]), Buffer.from(theirs[name])) === 0, `entry ${name}`);
            assert.ok(Buffer.compare(Buffer.from(mine['model.mqo']), doc) !== 0, 'the document was snapped');
            // The other entries as they were, to the byte, the CP932 name too.
            const before = localEntries(original);
            const after = localEntries(new Uint8Array(got.bytes));
            const documentKey = Buffer.from('model.mqo').toString('hex');
            assert.deepEqual([...after.keys()], [...before.keys()]);
            assert.ok(after.has(Buffer.from([...Buffer.from('tex/'), 0x95, 0x5c, ...Buffer.from('.png')]).toString('hex')), 'the CP932 name');
            for (const [key, bytes] of before)
                if (key !== documentKey) assert.ok(Buffer.compare(after.get(key), bytes) === 0, `entry ${Buffer.from(key, 'hex')}`);
        });
    });

    // A copy of the archive with its headers changed: `local` and `central`
    // set the size the local and the central header give the first entry.
    function sizesSaying(zip, { local, central }) {
        const out = new Uint8Array(zip);
        const view = new DataView(out.buffer);
        if (local !== undefined) view.setUint32(22, local, true);
        for (let at = 0; central !== undefined && at + 4 <= out.length; at++)
            if (view.getUint32(at, true) === 0x02014b50) view.setUint32(at + 24, central, true);
        return out;
    }
    // A stored entry with one digit of its document changed, its CRC kept.
    function digitChanged(zip) {
        const out = new Uint8Array(zip);
        const at = Buffer.from(out.buffer).indexOf('0.0000');
        out[at] = '1'.charCodeAt(0);
        return out;
    }
    // The CRC in both headers changed, the data kept.
    function crcChanged(zip) {
        const out = new Uint8Array(zip);
        const view = new DataView(out.buffer);
        view.setUint32(14, view.getUint32(14, true) ^ 1, true);
        for (let at = 0; at + 4 <= out.length; at++)
            if (view.getUint32(at, true) === 0x02014b50) view.setUint32(at + 16, view.getUint32(at + 16, true) ^ 1, true);
        return out;
    }
    // Ten megabytes that deflate to a few kilobytes: the sample, then zeros.
    const padded = new Uint8Array(10_000_000);
    padded.set(readFileSync(sample));
    const bomb = zipSync({ 'bomb.mqo': padded }, { level: 9 });

    const refusals = [
        { name: 'empty.mqoz', entries: [['readme.txt', new Uint8Array([65])]] },
        { name: 'two.mqoz', entries: [['a.mqo', readFileSync(sample)], ['b.MQO', readFileSync(sample)]] },
        { name: 'junk.mqoz', bytes: new TextEncoder().encode('not a zip file at all') },
        { name: 'bomb.mqoz', bytes: claimingSize(zipSync({ 'bomb.mqo': readFileSync(sample) }, { level: 0 }), 0x50000000) },
        // Both headers lie: the data inflates past the size they give.
        { name: 'lying-size.mqoz', bytes: sizesSaying(bomb, { local: 1262, central: 1262 }) },
        { name: 'lying-central.mqoz', bytes: sizesSaying(bomb, { central: 1262 }) },
        { name: 'digit-changed.mqoz', bytes: digitChanged(zipSync({ 'm.mqo': readFileSync(sample) }, { level: 0 })) },
        { name: 'crc-changed.mqoz', bytes: crcChanged(zipSync({ 'm.mqo': readFileSync(sample) }, { level: 6 })) },
    ];
    for (const r of refusals)
        test(`refused like the tool: ${r.name}`, async () => {
            const path = writeBytes(files.path(r.name), r.bytes || archive(r.entries));
            const expected = spawnSync(nativeTool, ['--target', 'x', '--base', 'y', '--range', '1', path, '--dry-run', '--report', 'json', '--quiet'], { encoding: 'utf8' });
            const report = JSON.parse(expected.stdout.trim());
            assert.ok(report.error, `the tool refuses ${r.name}`);
            await withPage({ languages: ['en-US'] }, async ({ page }) => {
                await openThroughPicker(page, path);
                const shown = await settled(page);
                assert.equal(shown.state, 'refused');
                if (r.name === 'junk.mqoz') assert.match(shown.message, /^junk\.mqoz: not a readable zip archive: /);
                else assert.equal(shown.message, `${r.name}: ${report.error}`);
            });
        });

    test('an archive whose local header alone gives another size is read as the tool reads it', async () => {
        const path = writeBytes(files.path('lying-local.mqoz'), sizesSaying(bomb, { local: 1262 }));
        await withPage({}, async ({ page }) => {
            await openFile(page, path);
            const shown = await applySettings(page, { targetSlot: 0, baseSlot: 1, range: '1', one2one: false });
            assert.equal(shown.moved, nativeCount(path, { target: '対象', base: '基準', range: '1', one2one: false }));
        });
    });
});

describe('keyboard', () => {
    test('every control is reached with Tab and works from the keyboard', async () => {
        await withPage({}, async ({ page }) => {
            await openFile(page, namesDoc);
            await settled(page);
            const order = [];
            await page.focus('#open');
            for (let i = 0; i < 14; i++) {
                order.push(await page.evaluate(() => document.activeElement.id || document.activeElement.name || document.activeElement.tagName));
                await page.keyboard.press('Tab');
            }
            // The one document's tab comes between the page's buttons and its controls.
            const expectedOrder = ['open', 'sample', 'language', 'tab-1', 'target', 'base', 'range', 'range-slider', 'mode-one2one', 'save', 'view', 'after', 'fit'];
            assert.deepEqual(order.slice(0, expectedOrder.length), expectedOrder);

            // Lists: the arrow keys choose.
            await page.focus('#target');
            await page.keyboard.press('ArrowDown'); // 継ぎ目
            await page.focus('#base');
            await page.keyboard.press('ArrowUp'); // 本体
            let shown = await settled(page);
            assert.equal(await page.inputValue('#target'), '1');
            assert.equal(await page.inputValue('#base'), '0');
            const first = await page.inputValue('#range');
            assert.equal(shown.moved, nativeCount(namesDoc, { target: '継ぎ目', base: '本体', range: first, one2one: true }));
            // Range typed, then the mode changed with the arrow keys.
            await page.focus('#range');
            await page.keyboard.press('Control+A');
            await page.keyboard.type('0.15');
            shown = await settled(page);
            assert.equal(shown.moved, nativeCount(namesDoc, { target: '継ぎ目', base: '本体', range: '0.15', one2one: true }));
            await page.focus('#mode-one2one');
            await page.keyboard.press('ArrowLeft');
            assert.equal(await page.isChecked('#mode-nearest'), true);
            shown = await settled(page);
            assert.equal(shown.moved, nativeCount(namesDoc, { target: '継ぎ目', base: '本体', range: '0.15', one2one: false }));
            // Save with Enter.
            await page.focus('#save');
            const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
            assert.equal(download.suggestedFilename(), 'names-utf8-snapped.mqo');
            // The language button with Space, the sample button with Enter.
            await page.focus('#language');
            await page.keyboard.press('Space');
            assert.equal(await page.textContent('#save'), 'Save');
            await page.focus('#sample');
            await page.keyboard.press('Enter');
            await opened(page, 'sample.mqo');
            shown = await settled(page);
            const sampleRange = await page.inputValue('#range');
            assert.equal(shown.text, `${nativeCount(sample, { target: '対象', base: '基準', range: sampleRange, one2one: false })} vertices would move`);
            // The open button with Enter brings up the file picker.
            await page.focus('#open');
            const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.keyboard.press('Enter')]);
            assert.ok(chooser);
            // The view turns with the arrow keys and Fit answers Enter.
            await page.focus('#view');
            await page.keyboard.press('ArrowLeft');
            await page.focus('#fit');
            await page.keyboard.press('Enter');
        });
    });
});

describe('languages and fallbacks', () => {
    const cases = [
        { languages: ['ja-JP', 'en-US'], save: '保存', count: /^4 個の頂点が移動します$/ },
        { languages: ['en-US', 'ja'], save: 'Save', count: /^4 vertices would move$/ },
        { languages: ['fr-FR', 'ja-JP'], save: '保存', count: /^4 個の頂点が移動します$/ },
        { languages: ['de-DE'], save: 'Save', count: /^4 vertices would move$/ },
    ];
    for (const c of cases)
        test(`navigator.languages ${c.languages.join(', ')}`, async () => {
            await withPage({ languages: c.languages }, async ({ page }) => {
                await page.click('#sample');
                const shown = await settled(page);
                assert.equal(await page.textContent('#save'), c.save);
                assert.match(shown.text, c.count);
            });
        });

    test('without WebGL the page still lists, counts and saves', async () => {
        const p = await openPage(shared.browser, {});
        try {
            await p.page.close();
            const page = await p.page.context().newPage();
            await page.addInitScript(() => {
                const original = HTMLCanvasElement.prototype.getContext;
                HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
                    return /webgl/.test(kind) ? null : original.call(this, kind, ...rest);
                };
            });
            await page.goto(p.page.url());
            await page.waitForSelector('body.ready');
            assert.equal(await page.isVisible('#no-webgl'), true);
            await openFile(page, namesDoc);
            const shown = await applySettings(page, { targetSlot: 0, baseSlot: 1, range: '0.5', one2one: false });
            assert.equal(shown.moved, nativeCount(namesDoc, { target: '本体', base: '継ぎ目', range: '0.5', one2one: false }));
            const got = await save(page);
            const expected = nativeOutput(namesDoc, files.path('nowebgl.mqo'), { target: '本体', base: '継ぎ目', range: '0.5', one2one: false });
            assert.ok(Buffer.compare(got.bytes, expected) === 0);
        } finally {
            await p.close();
        }
    });
});

test('no request leaves the page while documents are opened, previewed and saved, one by one and all together', async () => {
    await withPage({}, async ({ page, requests }) => {
        const atLoad = requests.length;
        await page.click('#sample');
        await settled(page);
        await openFile(page, namesDoc);
        await applySettings(page, { targetSlot: 0, baseSlot: 1, range: '0.5', one2one: true });
        await page.focus('#range-slider');
        await page.keyboard.press('PageUp');
        await settled(page);
        await save(page);
        const archivePath = writeBytes(files.path('quiet.mqoz'), zipSync({ 'quiet.mqo': readFileSync(sample) }));
        await openFile(page, archivePath);
        await settled(page);
        await save(page);
        // Three documents open now: all applied and saved together.
        await page.click('#apply-all');
        await page.waitForFunction(() => [...document.querySelectorAll('.doc-tab')].every((t) => t.dataset.state === 'ready' || t.dataset.state === 'refused'));
        const downloads = [];
        page.on('download', (d) => downloads.push(d));
        await page.click('#save-all');
        await page.waitForFunction(() => document.getElementById('status').textContent.includes('3 個のファイル'));
        await Promise.all(downloads.map((d) => d.path()));
        const after = requests.slice(atLoad).filter((url) => !url.startsWith('blob:') && !url.startsWith('data:'));
        assert.deepEqual(after, []);
    });
});
