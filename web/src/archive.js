// .mqoz archives with morvane-snap's rules: exactly one .mqo document in the
// archive, inflating to at most 1 GiB. On saving, that entry is replaced and
// every other entry is copied as its bytes stand (headers, name bytes in
// whatever code page, compressed data), as the tool's zip library does; only
// the archive's directory is written anew.
import { deflateSync, unzipSync } from 'fflate';

export const documentLimit = 2 ** 30;

export function isArchiveName(name) {
    return name.toLowerCase().endsWith('.mqoz');
}

function isDocumentEntry(name) {
    return !name.endsWith('/') && name.toLowerCase().endsWith('.mqo');
}

export class ArchiveError extends Error {}

// { bytes, documentName, document }: the archive and its one document, inflated.
export function readArchive(bytes, limit = documentLimit) {
    const documents = [];
    let entries;
    try {
        entries = unzipSync(bytes, {
            filter(file) {
                if (!isDocumentEntry(file.name)) return false;
                documents.push(file);
                return documents.length === 1 && file.originalSize <= limit;
            },
        });
    } catch (e) {
        throw new ArchiveError(`not a readable zip archive: ${e.message}`);
    }
    if (documents.length === 0) throw new ArchiveError('the archive holds no .mqo document');
    if (documents.length > 1) throw new ArchiveError('the archive holds more than one .mqo document');
    const entry = documents[0];
    if (entry.originalSize > limit)
        throw new ArchiveError(
            `the document would inflate to ${entry.originalSize} bytes, more than the limit of ${limit}`,
        );
    const document = entries[entry.name];
    if (!document || document.length !== entry.originalSize)
        throw new ArchiveError("the archive's document does not have the size its entry gives");
    return { bytes, documentName: entry.name, document };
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
        entries.push({ header: at, headerSize: size, local: view.getUint32(at + 42, true), nameLength });
        at += size;
    }
    // Each local entry runs to the next one, the last to the directory.
    const byOffset = [...entries].sort((a, b) => a.local - b.local);
    byOffset.forEach((e, k) => (e.localEnd = k + 1 < byOffset.length ? byOffset[k + 1].local : start));
    return { view, entries, end, start };
}

// The archive again, with the document's contents replaced (deflated).
export function replaceDocument(archive, document) {
    const { bytes, documentName } = archive;
    const dir = directory(bytes);
    if (!dir) throw new ArchiveError('the archive cannot be rewritten (zip64 or several disks)');
    const isDocument = (e) => {
        const raw = bytes.subarray(e.header + 46, e.header + 46 + e.nameLength);
        const flags = dir.view.getUint16(e.header + 8, true);
        const decoded = flags & 0x800 ? new TextDecoder().decode(raw) : String.fromCharCode(...raw);
        return decoded === documentName;
    };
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
