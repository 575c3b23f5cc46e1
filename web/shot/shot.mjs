// The page's pictures for the README: a model as people snap them, a body
// (a sphere of quads) and a cap modelled apart from it whose vertices lie a
// little off the body's, with the vertices a range of 0.06 would move, two
// other versions of it open beside it; on a desktop and on a phone upright
// (390 x 844).
// Usage: node web/shot/shot.mjs DESKTOP.png PHONE.png
import { launchBrowser, mqoDocument, openPage, openThroughPicker, opened, settled, scratch, writeBytes } from '../../tests/web/support.mjs';

// Rings of a sphere of radius `r` from polar angle 0 to `last` (of `rings`
// steps over the whole sphere), `segments` around; quads between rings,
// triangles at the pole. `wobble(i)` moves vertex i off the sphere.
function sphere(name, r, rings, segments, lastRing, wobble) {
    const positions = [[0, r, 0]];
    for (let i = 1; i <= lastRing; i++)
        for (let j = 0; j < segments; j++) {
            const theta = (Math.PI * i) / rings;
            const phi = (2 * Math.PI * j) / segments;
            const w = wobble(positions.length);
            positions.push([(r + w) * Math.sin(theta) * Math.cos(phi), (r + w) * Math.cos(theta), (r + w) * Math.sin(theta) * Math.sin(phi)]);
        }
    const faces = [];
    const at = (i, j) => 1 + (i - 1) * segments + (j % segments);
    for (let j = 0; j < segments; j++) faces.push([0, at(1, j + 1), at(1, j)]);
    for (let i = 1; i < lastRing; i++) for (let j = 0; j < segments; j++) faces.push([at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)]);
    return { name, positions, faces };
}

// `rings` of the cap, each vertex off by up to `off` + 0.012 one way or the other.
const model = (rings = 6, off = 0.04) =>
    mqoDocument([
        sphere('body', 1, 16, 24, 15, () => 0),
        // The cap: its seam ring and a few rings above it near the body.
        sphere('cap', 1, 16, 24, rings, (i) => off * Math.sin(i * 12.9898) + 0.012),
    ]);

const [desktopOut, phoneOut] = process.argv.slice(2);
const files = scratch();
const browser = await launchBrowser();

async function picture(out, viewport, clip) {
    const p = await openPage(browser, { languages: ['ja-JP'], viewport });
    try {
        const { page } = p;
        // Three versions of the model open at once, the settings given to all.
        const file = writeBytes(files.path('model.mqo'), model());
        const others = [writeBytes(files.path('model-v2.mqo'), model(5, 0.03)), writeBytes(files.path('model-v3.mqo'), model(7, 0.06))];
        await openThroughPicker(page, [file, ...others]);
        await opened(page, 'model.mqo');
        await page.selectOption('#target', '1');
        await page.selectOption('#base', '0');
        await page.check('#mode-nearest');
        await page.fill('#range', '0.06');
        await settled(page);
        await page.click('#apply-all');
        await page.waitForFunction(() => [...document.querySelectorAll('.doc-tab')].every((t) => t.dataset.state === 'ready'));
        // Closer in, and turned to look at the cap from above; the view
        // draws in its own worker: wait until it has drawn every change.
        const box = await page.locator('#view').boundingBox();
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        await page.focus('#view');
        for (const key of ['+', '+', 'ArrowUp', 'ArrowUp']) await page.keyboard.press(key);
        await page.evaluate(() => document.activeElement.blur());
        await page.mouse.move(box.x + 2, box.y + 2);
        await page.evaluate(() => window.morvaneBench.viewDrawn());
        await page.screenshot({ path: out, clip, fullPage: !clip });
        console.log(`wrote ${out}`);
    } finally {
        await p.close();
    }
}

try {
    await picture(desktopOut, { width: 1200, height: 760 }, { x: 0, y: 0, width: 1200, height: 740 });
    if (phoneOut) await picture(phoneOut, { width: 390, height: 844 });
} finally {
    await browser.close();
    files.remove();
}
