// The page's worker: holds the open document inside the WebAssembly module
// and answers the page's requests one at a time, so the page itself never
// waits on a read, a snap or a save.
//   open {name, bytes}             -> opened {objects, codePage, archive} | refused {message, line}
//   positions {slot, key, role}    -> positions {slot, key, role, positions, low, high}
//   preview {seq, target, base, range, one2one}
//                                  -> preview {seq, check, moved, vertices, bases, distances, ms}
//   save {target, base, range, one2one} -> saved {bytes, fileName} | save-refused {check}
//   generate {side}                -> as open, of a generated document (for the benchmark)
import createSnapModule from '../../build/web/snapmodule.js';
import { ArchiveError, isArchiveName, readArchive, replaceDocument } from './archive.js';
import { benchDocument } from './benchdoc.js';

const modulePromise = createSnapModule();
let open = null; // { fileName, archive, objects }

// The browser's decoder for the document's code page, or null when it has
// none: names would come out as other characters.
function decoderFor(codePage) {
    if (codePage === 'UTF-8') return new TextDecoder('utf-8');
    if (codePage === 'CP932') return new TextDecoder('shift_jis');
    for (const label of [`windows-${codePage.slice(2)}`, `cp${codePage.slice(2)}`])
        try {
            return new TextDecoder(label);
        } catch {
            // not a label this browser knows; try the next
        }
    return null;
}

function cString(M, pointer) {
    const heap = M.HEAPU8;
    let end = pointer;
    while (heap[end]) end++;
    return new TextDecoder().decode(heap.subarray(pointer, end));
}

// `size` bytes at `pointer`, which may hold a NUL.
function sizedString(M, pointer, size) {
    return new TextDecoder().decode(M.HEAPU8.subarray(pointer, pointer + size));
}

function describeObjects(M, decoder) {
    const objects = [];
    for (let slot = 0; slot < M._glue_object_count(); slot++) {
        const name = M.HEAPU8.slice(M._glue_object_name(slot), M._glue_object_name(slot) + M._glue_object_name_size(slot));
        objects.push({
            slot,
            name: decoder.decode(name),
            vertices: M._glue_object_vertices(slot),
            visible: M._glue_object_visible(slot) !== 0,
            locked: M._glue_object_locked(slot) !== 0,
        });
    }
    return objects;
}

// Reads the document into the module; false with a refusal posted.
function openDocument(M, fileName, bytes) {
    let archive = null;
    let text = bytes;
    if (isArchiveName(fileName)) {
        try {
            archive = readArchive(bytes);
        } catch (e) {
            if (!(e instanceof ArchiveError)) throw e;
            postMessage({ type: 'refused', fileName, message: e.message, line: 0 });
            return false;
        }
        text = archive.document;
    }
    const at = M._malloc(Math.max(text.length, 1));
    M.HEAPU8.set(text, at);
    if (!M._glue_open(at, text.length)) {
        open = null;
        postMessage({ type: 'refused', fileName, message: sizedString(M, M._glue_error_why(), M._glue_error_why_size()), line: M._glue_error_line() });
        return false;
    }
    const codePage = cString(M, M._glue_code_page());
    const decoder = decoderFor(codePage);
    if (!decoder) {
        open = null;
        const message = `the document's code page ${codePage.slice(codePage.lastIndexOf('P') + 1)} is not one this system can convert names to`;
        postMessage({ type: 'refused', fileName, message, line: M._glue_code_page_line() });
        return false;
    }
    if (archive) archive.document = null; // the module holds it now
    open = { fileName, archive, objects: describeObjects(M, decoder) };
    postMessage({ type: 'opened', fileName, archive: !!archive, objects: open.objects });
    return true;
}

// An object's positions, and the corners of the box around its finite ones.
function positions(M, slot) {
    const count = M._glue_object_vertices(slot);
    const at = M._glue_object_positions(slot) / 4;
    const p = M.HEAPF32.slice(at, at + 3 * count);
    const low = [Infinity, Infinity, Infinity];
    const high = [-Infinity, -Infinity, -Infinity];
    for (let i = 0; i < p.length; i += 3) {
        if (!Number.isFinite(p[i]) || !Number.isFinite(p[i + 1]) || !Number.isFinite(p[i + 2])) continue;
        for (let k = 0; k < 3; k++) {
            if (p[i + k] < low[k]) low[k] = p[i + k];
            if (p[i + k] > high[k]) high[k] = p[i + k];
        }
    }
    return { positions: p, low, high };
}

function preview(M, { seq, target, base, range, one2one }) {
    const start = performance.now();
    const check = M._glue_preview(target, base, range, one2one ? 1 : 0);
    const ms = performance.now() - start;
    if (check !== 0) return { type: 'preview', seq, check, ms };
    const size = M._glue_preview_size();
    const vertices = M.HEAP32.slice(M._glue_preview_vertices() / 4, M._glue_preview_vertices() / 4 + size);
    const bases = M.HEAP32.slice(M._glue_preview_bases() / 4, M._glue_preview_bases() / 4 + size);
    const from = M.HEAPF32.subarray(M._glue_object_positions(target) / 4);
    const to = M.HEAPF32.subarray(M._glue_object_positions(base) / 4);
    const distances = new Float32Array(size);
    for (let i = 0; i < size; i++) {
        const a = 3 * vertices[i];
        const b = 3 * bases[i];
        distances[i] = Math.hypot(from[a] - to[b], from[a + 1] - to[b + 1], from[a + 2] - to[b + 2]);
    }
    return { type: 'preview', seq, check, moved: M._glue_preview_moved(), vertices, bases, distances, ms };
}

// "model.mqo" -> "model-snapped.mqo"
export function snappedName(fileName) {
    const dot = fileName.lastIndexOf('.');
    return dot > 0 ? `${fileName.slice(0, dot)}-snapped${fileName.slice(dot)}` : `${fileName}-snapped`;
}

function save(M, { target, base, range, one2one }) {
    const start = performance.now();
    const check = M._glue_save(target, base, range, one2one ? 1 : 0);
    if (check !== 0) return { type: 'save-refused', check };
    let bytes = M.HEAPU8.slice(M._glue_saved_bytes(), M._glue_saved_bytes() + M._glue_saved_size());
    if (open.archive) bytes = replaceDocument(open.archive, bytes);
    return { type: 'saved', bytes, fileName: snappedName(open.fileName), ms: performance.now() - start };
}

onmessage = async ({ data }) => {
    const M = await modulePromise;
    try {
        if (data.type === 'open') {
            openDocument(M, data.name, new Uint8Array(data.bytes));
        } else if (data.type === 'generate') {
            const start = performance.now();
            const bytes = benchDocument(data.side);
            const generated = performance.now();
            openDocument(M, 'generated.mqo', bytes);
            postMessage({ type: 'generated', bytes: bytes.length, generateMs: generated - start, openMs: performance.now() - generated });
        } else if (data.type === 'positions') {
            const p = positions(M, data.slot);
            postMessage({ ...data, ...p }, [p.positions.buffer]);
        } else if (data.type === 'preview') {
            const r = preview(M, data);
            postMessage(r, r.vertices ? [r.vertices.buffer, r.bases.buffer, r.distances.buffer] : []);
        } else if (data.type === 'save') {
            const r = save(M, data);
            postMessage(r, r.bytes ? [r.bytes.buffer] : []);
        }
    } catch (e) {
        postMessage({ type: 'failed', request: data.type, message: String(e && e.message ? e.message : e) });
    }
};

modulePromise.then(() => postMessage({ type: 'ready' }));
