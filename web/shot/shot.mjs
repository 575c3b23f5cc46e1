// The page's pictures for the README: a generated wavy surface as the base,
// the same surface shifted and jittered as the target, with the vertices a
// range of 0.3 would move; on a desktop and on a phone upright (390 x 844).
// Usage: node web/shot/shot.mjs DESKTOP.png PHONE.png
import { launchBrowser, openPage, openThroughPicker, opened, settled, scratch, writeBytes } from '../../tests/web/support.mjs';
import { benchDocument } from '../src/benchdoc.js';

const [desktopOut, phoneOut] = process.argv.slice(2);
const files = scratch();
const browser = await launchBrowser();

async function picture(out, viewport, clip) {
    const p = await openPage(browser, { languages: ['ja-JP'], viewport });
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
        await page.screenshot({ path: out, clip, fullPage: !clip });
        console.log(`wrote ${out}`);
    } finally {
        await p.close();
    }
}

try {
    await picture(desktopOut, { width: 1200, height: 760 }, { x: 0, y: 0, width: 1200, height: 660 });
    if (phoneOut) await picture(phoneOut, { width: 390, height: 844 });
} finally {
    await browser.close();
    files.remove();
}
