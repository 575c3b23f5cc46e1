// The page's picture for the README: a generated wavy surface as the base,
// the same surface shifted and jittered as the target, with the vertices a
// range of 0.3 would move. Usage: node web/shot/shot.mjs OUT.png
import { launchBrowser, openPage, opened, openThroughPicker, settled, scratch, writeBytes } from '../../tests/web/support.mjs';
import { benchDocument } from '../src/benchdoc.js';

const out = process.argv[2];
const files = scratch();
const browser = await launchBrowser();
const p = await openPage(browser, { languages: ['ja-JP'] });
try {
    const { page } = p;
    const file = writeBytes(files.path('surface.mqo'), benchDocument(16));
    await openThroughPicker(page, file);
    await opened(page, 'surface.mqo');
    await page.selectOption('#target', '1');
    await page.selectOption('#base', '0');
    await page.fill('#range', '0.3');
    await settled(page);
    // Closer in, and turned a little; the view draws in its own worker:
    // wait until its frames have caught up.
    await settled(page);
    const frame = Number(await page.getAttribute('#view', 'data-frame'));
    const box = await page.locator('#view').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, -500);
    await page.focus('#view');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.evaluate(() => document.activeElement.blur());
    await page.waitForFunction((f) => Number(document.getElementById('view').dataset.frame) > f, frame);
    await page.waitForTimeout(500);
    await page.screenshot({ path: out, clip: { x: 0, y: 0, width: 1200, height: 624 } });
    console.log(`wrote ${out}`);
} finally {
    await p.close();
    await browser.close();
    files.remove();
}
