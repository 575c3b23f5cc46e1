// The page on a narrow screen (a phone upright, 390 x 844): one column, the
// controls and below them the view, each the full width, nothing wider
// than the screen, the tabs of several documents included.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { fixtures, launchBrowser, openPage, opened, settled } from './support.mjs';

let browser;
before(async () => {
    browser = await launchBrowser();
});
after(async () => {
    if (browser) await browser.close();
});

const screens = [
    { width: 390, height: 844 },
    { width: 360, height: 740 },
    { width: 1200, height: 760, wide: true },
];

for (const screen of screens)
    test(`${screen.width} x ${screen.height}`, async () => {
        const p = await openPage(browser, { languages: ['ja-JP'], viewport: { width: screen.width, height: screen.height } });
        try {
            const { page } = p;
            // Three documents, so that their tabs are more than a narrow screen holds.
            const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#open')]);
            await chooser.setFiles([join(fixtures, 'names-utf8.mqo'), join(fixtures, 'one-object.mqo')]);
            await page.click('#sample');
            await opened(page, 'sample.mqo');
            await settled(page);
            const box = (selector) => page.locator(selector).boundingBox();
            const [controls, view, legend, canvas] = await Promise.all(['.controls', '.view', '.legend', '#view'].map(box));
            const scrollWidth = await page.evaluate(() => document.scrollingElement.scrollWidth);
            assert.ok(scrollWidth <= screen.width, `the page is ${scrollWidth} px wide on a screen of ${screen.width}`);
            const legendLine = await page.evaluate(() => parseFloat(getComputedStyle(document.querySelector('.legend')).fontSize) * 1.5);
            if (screen.wide) {
                assert.ok(view.x > controls.x + controls.width, 'on a wide screen the view is beside the controls');
            } else {
                const margin = screen.width - 2 * 12;
                assert.ok(controls.width >= margin - 2, `the controls are ${controls.width} px wide, expected the full ${margin}`);
                assert.ok(view.width >= margin - 2, `the view is ${view.width} px wide, expected the full ${margin}`);
                assert.ok(view.y >= controls.y + controls.height, 'the view is below the controls');
                assert.ok(canvas.height >= 0.8 * canvas.width, `the 3D view is ${canvas.width} x ${canvas.height}`);
                assert.ok(legend.height <= 3 * legendLine + 16, `the legend is ${legend.height} px high: its words are not one a line`);
            }
        } finally {
            await p.close();
        }
    });
