// @ts-check
// The benchmark's document, made the way the tool's benchmark makes its own:
// a wavy surface sampled on a grid of step 1 as the base, the same surface
// offset by a quarter step and jittered as the target (so most of it lies
// within range 1), quads over 2 x 2 blocks naming every vertex once. At
// side 1000 that is 1M x 1M vertices, about 78 MB of text. The same bytes
// come out in the page and under Node, for the native run beside it.

// A small seeded generator (mulberry32): the same sequence everywhere.
function random(seed) {
    let a = seed >>> 0;
    return () => {
        a = (a + 0x6d2b79f5) >>> 0;
        let t = a;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
}

function object(parts, name, side, offset, next) {
    parts.push(`Object "${name}" {\r\n\tdepth 0\r\n\tvisible 15\r\n\tlocking 0\r\n\tvertex ${side * side} {\r\n`);
    const lines = [];
    for (let row = 0; row < side; row++) {
        for (let col = 0; col < side; col++) {
            const x = col + offset + (offset ? next() * 0.5 - 0.25 : 0);
            const y = row + offset + (offset ? next() * 0.5 - 0.25 : 0);
            const z = 3 * Math.sin(x * 0.05) * Math.cos(y * 0.05);
            lines.push(`\t\t${(x - side / 2).toFixed(4)} ${z.toFixed(4)} ${(y - side / 2).toFixed(4)}\r\n`);
        }
        if (lines.length >= 65536) parts.push(lines.splice(0).join(''));
    }
    parts.push(lines.splice(0).join(''));
    parts.push(`\t}\r\n\tface ${(side * side) / 4} {\r\n`);
    for (let row = 0; row < side; row += 2) {
        for (let col = 0; col < side; col += 2) {
            const a = row * side + col;
            lines.push(`\t\t4 V(${a} ${a + side} ${a + side + 1} ${a + 1}) M(0)\r\n`);
        }
        if (lines.length >= 65536) parts.push(lines.splice(0).join(''));
    }
    parts.push(lines.join(''));
    parts.push('\t}\r\n}\r\n');
}

// The document's bytes; `side` even.
export function benchDocument(side) {
    const next = random(7);
    const parts = ['Metasequoia Document\r\nFormat Text Ver 1.0\r\n\r\nScene {\r\n\tortho 0\r\n}\r\n'];
    object(parts, 'base', side, 0, next);
    object(parts, 'target', side, 0.25, next);
    parts.push('Eof\r\n');
    const encoder = new TextEncoder();
    const chunks = parts.map((p) => encoder.encode(p));
    const bytes = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
    let at = 0;
    for (const c of chunks) {
        bytes.set(c, at);
        at += c.length;
    }
    return bytes;
}
