// @ts-check
// .mqoz archives with morvane-snap's rules: exactly one .mqo document in the
// archive (its name's bytes ending in .mqo, ASCII case ignored), inflating
// to at most 1 GiB, to exactly the size its central directory entry gives
// and to the CRC it gives. On saving, that entry is replaced and every other
// entry is copied as its bytes stand (headers, name bytes in whatever code
// page, compressed data), as the tool's zip library does; only the archive's
// directory is written anew.
import { Inflate, deflateSync } from 'fflate';

export const documentLimit = 2 ** 30;
// Deflate inflates at most 1032 bytes out of one: room for more is never
// taken before the data shows it is needed.
const deflateMostRatio = 1032;

export function isArchiveName(name) {
    return name.toLowerCase().endsWith('.mqoz');
}

export class ArchiveError extends Error {}

const unreadable = (why) => new ArchiveError(`not a readable zip archive: ${why}`);
const sizeLies = () => new ArchiveError("the archive's document does not have the size its entry gives");

function isDocumentName(raw) {
    const n = raw.length;
    if (n < 4 || raw[n - 1] === 0x2f) return false;
    return raw[n - 4] === 0x2e && (raw[n - 3] | 0x20) === 0x6d && (raw[n - 2] | 0x20) === 0x71 && (raw[n - 1] | 0x20) === 0x6f;
}

// The central directory's entries: { name (raw bytes), flags, method, crc,
// compressed, size, local }, zip64 sizes and offsets included.
function centralDirectory(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let end = bytes.length - 22;
    const lowest = Math.max(0, end - 65535);
    while (end >= lowest && view.getUint32(end, true) !== 0x06054b50) end--;
    if (end < lowest) throw unreadable('no end of central directory');
    let count = view.getUint16(end + 10, true);
    let at = view.getUint32(end + 16, true);
    if ((count === 0xffff || at === 0xffffffff) && end >= 20 && view.getUint32(end - 20, true) === 0x07064b50) {
        const z = Number(view.getBigUint64(end - 12, true));
        if (z + 56 > bytes.length || view.getUint32(z, true) !== 0x06064b50) throw unreadable('a broken zip64 directory');
        count = Number(view.getBigUint64(z + 32, true));
        at = Number(view.getBigUint64(z + 48, true));
    }
    const entries = [];
    for (let i = 0; i < count; i++) {
        if (at + 46 > bytes.length || view.getUint32(at, true) !== 0x02014b50) throw unreadable('a broken central directory');
        const nameLength = view.getUint16(at + 28, true);
        const extraLength = view.getUint16(at + 30, true);
        const size = 46 + nameLength + extraLength + view.getUint16(at + 32, true);
        if (at + size > bytes.length) throw unreadable('a broken central directory');
        const e = {
            name: bytes.subarray(at + 46, at + 46 + nameLength),
            flags: view.getUint16(at + 8, true),
            method: view.getUint16(at + 10, true),
            crc: view.getUint32(at + 16, true),
            compressed: view.getUint32(at + 20, true),
            size: view.getUint32(at + 24, true),
            local: view.getUint32(at + 42, true),
        };
        // A zip64 extra field holds, in this order, each of these that is 0xffffffff above.
        for (let x = at + 46 + nameLength; x + 4 <= at + 46 + nameLength + extraLength; ) {
            const id = view.getUint16(x, true);
            const length = view.getUint16(x + 2, true);
            if (id === 1) {
                let y = x + 4;
                for (const key of ['size', 'compressed', 'local'])
                    if (e[key] === 0xffffffff && y + 8 <= x + 4 + length) {
                        e[key] = Number(view.getBigUint64(y, true));
                        y += 8;
                    }
            }
            x += 4 + length;
        }
        entries.push(e);
        at += size;
    }
    return { view, entries };
}

const crcError = () => new ArchiveError("cannot inflate the archive's document: CRC error");

// The entry's data inflated, never past `size` + 1 bytes; `progress(done)` now and then.
function inflateEntry(bytes, view, e, progress) {
    if (e.local + 30 > bytes.length || view.getUint32(e.local, true) !== 0x04034b50)
        throw new ArchiveError("cannot open the archive's document: a broken local header");
    if (e.flags & 1) throw new ArchiveError("cannot open the archive's document: it is encrypted");
    const start = e.local + 30 + view.getUint16(e.local + 26, true) + view.getUint16(e.local + 28, true);
    if (start + e.compressed > bytes.length) throw new ArchiveError("cannot inflate the archive's document: the data ends early");
    const data = bytes.subarray(start, start + e.compressed);
    if (e.method === 0) {
        if (data.length !== e.size) throw sizeLies();
        return data.slice();
    }
    if (e.method !== 8) throw new ArchiveError("cannot open the archive's document: compression method not supported");
    let out = new Uint8Array(Math.min(e.size + 1, data.length * deflateMostRatio + 1024));
    let got = 0;
    const inflate = new Inflate((chunk) => {
        if (got + chunk.length > e.size) throw sizeLies();
        if (got + chunk.length > out.length) {
            const grown = new Uint8Array(Math.min(e.size + 1, Math.max(2 * out.length, got + chunk.length)));
            grown.set(out.subarray(0, got));
            out = grown;
        }
        out.set(chunk, got);
        got += chunk.length;
    });
    const step = 4 << 20;
    for (let at = 0; at < data.length || at === 0; at += step) {
        try {
            inflate.push(data.subarray(at, at + step), at + step >= data.length);
        } catch (failure) {
            if (failure instanceof ArchiveError) throw failure;
            throw new ArchiveError(`cannot inflate the archive's document: ${failure.message}`);
        }
        if (progress) progress(Math.min(1, (at + step) / data.length));
    }
    if (got !== e.size) throw sizeLies();
    return out.length === got ? out : out.subarray(0, got);
}

// { bytes, documentIndex, document }: the archive and its one document,
// inflated and checked as morvane-snap checks it.
/**
 * @param {Uint8Array} bytes
 * @param {{ limit?: number, progress?: (done: number) => void }} [options]
 */
export function readArchive(bytes, { limit = documentLimit, progress = undefined } = {}) {
    const { view, entries } = centralDirectory(bytes);
    const found = entries.flatMap((e, index) => (isDocumentName(e.name) ? [index] : []));
    if (found.length === 0) throw new ArchiveError('the archive holds no .mqo document');
    if (found.length > 1) throw new ArchiveError('the archive holds more than one .mqo document');
    const e = entries[found[0]];
    if (e.size > limit) throw new ArchiveError(`the document would inflate to ${e.size} bytes, more than the limit of ${limit}`);
    const document = inflateEntry(bytes, view, e, progress);
    if (crc32(document) !== e.crc) throw crcError();
    return { bytes, documentIndex: found[0], document };
}

const crcTable = (() => {
    const table = new Int32Array(256);
    for (let n = 0; n < 256; n++) {
        let c = n;
        for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        table[n] = c;
    }
    return table;
})();

function crc32(data) {
    let c = -1;
    for (let i = 0; i < data.length; i++) c = crcTable[(c ^ data[i]) & 0xff] ^ (c >>> 8);
    return (c ^ -1) >>> 0;
}

// The entries of the central directory, each with where its header and its
// local entry (header, data, descriptor) lie. Null for what this writer
// does not rewrite (zip64, archives over several disks).
function directory(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let end = bytes.length - 22;
    while (end >= 0 && view.getUint32(end, true) !== 0x06054b50) end--;
    if (end < 0 || (end >= 20 && view.getUint32(end - 20, true) === 0x07064b50)) return null;
    const count = view.getUint16(end + 10, true);
    const start = view.getUint32(end + 16, true);
    if (view.getUint16(end + 4, true) !== 0 || view.getUint16(end + 8, true) !== count) return null;
    const entries = [];
    let at = start;
    for (let i = 0; i < count; i++) {
        if (at + 46 > end || view.getUint32(at, true) !== 0x02014b50) return null;
        const nameLength = view.getUint16(at + 28, true);
        const size = 46 + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
        entries.push({ index: i, header: at, headerSize: size, local: view.getUint32(at + 42, true), localEnd: 0, nameLength });
        at += size;
    }
    // Each local entry runs to the next one, the last to the directory.
    const byOffset = [...entries].sort((a, b) => a.local - b.local);
    byOffset.forEach((e, k) => (e.localEnd = k + 1 < byOffset.length ? byOffset[k + 1].local : start));
    return { view, entries, end, start };
}

// The archive again, with the document's contents replaced (deflated).
export function replaceDocument(archive, document) {
    const { bytes, documentIndex } = archive;
    const dir = directory(bytes);
    if (!dir) throw new ArchiveError('the archive cannot be rewritten (zip64 or several disks)');
    const isDocument = (e) => e.index === documentIndex;
    const packed = deflateSync(document, { level: 6 });
    const crc = crc32(document);
    const pieces = [];
    const headers = [];
    let offset = 0;
    for (const e of dir.entries) {
        const central = bytes.slice(e.header, e.header + e.headerSize);
        const c = new DataView(central.buffer);
        if (isDocument(e)) {
            // Its own local header: the original's, with the new sizes and no extra field or descriptor.
            const old = bytes.subarray(e.local, e.local + 30);
            const local = new Uint8Array(30 + e.nameLength);
            local.set(old);
            local.set(bytes.subarray(e.header + 46, e.header + 46 + e.nameLength), 30);
            const l = new DataView(local.buffer);
            const flags = l.getUint16(6, true) & ~0x8;
            l.setUint16(4, 20, true);
            l.setUint16(6, flags, true);
            l.setUint16(8, 8, true);
            l.setUint32(14, crc, true);
            l.setUint32(18, packed.length, true);
            l.setUint32(22, document.length, true);
            l.setUint16(28, 0, true);
            const withoutExtra = new Uint8Array(46 + e.nameLength + c.getUint16(32, true));
            withoutExtra.set(central.subarray(0, 46 + e.nameLength));
            withoutExtra.set(central.subarray(46 + e.nameLength + c.getUint16(30, true)), 46 + e.nameLength);
            const w = new DataView(withoutExtra.buffer);
            w.setUint16(6, 20, true);
            w.setUint16(8, flags, true);
            w.setUint16(10, 8, true);
            w.setUint32(16, crc, true);
            w.setUint32(20, packed.length, true);
            w.setUint32(24, document.length, true);
            w.setUint16(30, 0, true);
            w.setUint32(42, offset, true);
            headers.push(withoutExtra);
            pieces.push(local, packed);
            offset += local.length + packed.length;
        } else {
            c.setUint32(42, offset, true);
            headers.push(central);
            pieces.push(bytes.subarray(e.local, e.localEnd));
            offset += e.localEnd - e.local;
        }
    }
    const directoryStart = offset;
    const directorySize = headers.reduce((n, h) => n + h.length, 0);
    const tail = bytes.slice(dir.end);
    const t = new DataView(tail.buffer);
    t.setUint32(12, directorySize, true);
    t.setUint32(16, directoryStart, true);
    const out = new Uint8Array(directoryStart + directorySize + tail.length);
    let at = 0;
    for (const piece of [...pieces, ...headers, tail]) {
        out.set(piece, at);
        at += piece.length;
    }
    if (out.length > 0xffffffff) throw new ArchiveError('the rewritten archive would need zip64');
    return out;
}
