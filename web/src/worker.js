// @ts-check
// The page's worker: holds one document inside the WebAssembly module and
// answers the page's requests one at a time, so the page itself never waits
// on a read, a snap or a save. The page starts a fresh worker for each
// document (the module's memory never shrinks, and a module that failed
// cannot be trusted), and ends it when the document is closed or replaced.
//   init {stop, testing}            stop: an Int32Array over shared memory, or null
//   open {name, bytes}              -> opening {done}* then opened {objects} | refused {message, line, memory}
//   positions {slot, key, ask, role} -> positions {slot, key, ask, role, positions, triangles, low, high, spacing}
//   preview {seq, target, base, range, one2one}
//                                   -> progress {seq, done}* then
//                                      preview {seq, check, moved, vertices, bases, distances, ms}
//   save {target, base, range, one2one} -> saved {bytes, fileName} | save-refused {check}
//   generate {side}                 -> as open, of a generated document (for the benchmark)
// A failure of the module itself is answered with failed {request, message,
// memory}; the page then gives up this worker.
//
// A preview stops early when the page has asked for a newer one: the page
// writes the newest sequence number into `stop`, which the snap's progress
// callback reads. Without shared memory the page ends the worker instead.
//
// For tests, `testing` (the page's address's query) may say `heap-floor=MiB`
// (so much of the module's memory taken first, so that the document lies
// above it) and `heap-cap=MiB` (the module's memory may grow no further).
import createSnapModule from '../../build/web/snapmodule.js';
import { ArchiveError, isArchiveName, readArchive, replaceDocument } from './archive.js';
import { benchDocument } from './benchdoc.js';

// The module, made once `init` has come.
let modulePromise = null;

function makeModule(testing) {
    const mib = (key) => Number(testing.get(key)) * 2 ** 20;
    if (testing.has('heap-cap')) {
        const grow = WebAssembly.Memory.prototype.grow;
        WebAssembly.Memory.prototype.grow = function (pages) {
            if (this.buffer.byteLength + pages * 65536 > mib('heap-cap')) throw new RangeError('heap-cap reached');
            return grow.call(this, pages);
        };
    }
    return createSnapModule().then((M) => {
        // In pieces: one allocation cannot ask for 2 GiB or more.
        for (let left = testing.has('heap-floor') ? mib('heap-floor') : 0; left > 0; left -= 2 ** 29)
            if (M._malloc(Math.min(left, 2 ** 29)) === 0) throw new Error('no room for heap-floor');
        return M;
    });
}
let open = null; // { fileName, archive, objects }
let stopCell = null; // Int32Array: the newest preview the page asked for

// Pointers and sizes come out of the module as signed 32-bit numbers.
const u = (value) => value >>> 0;

// At most one message per this many milliseconds for a long call's progress.
const progressPeriod = 100;
function throttled(post) {
    let last = 0;
    return (done) => {
        const now = performance.now();
        if (now - last < progressPeriod && done < 1) return;
        last = now;
        post(done);
    };
}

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

// `size` bytes at `pointer`, which may hold a NUL.
function sizedString(M, pointer, size) {
    return new TextDecoder().decode(M.HEAPU8.subarray(u(pointer), u(pointer) + u(size)));
}

function cString(M, pointer) {
    const heap = M.HEAPU8;
    let end = u(pointer);
    while (heap[end]) end++;
    return sizedString(M, pointer, end - u(pointer));
}

function describeObjects(M, decoder) {
    const objects = [];
    for (let slot = 0; slot < M._glue_object_count(); slot++) {
        const at = u(M._glue_object_name(slot));
        objects.push({
            slot,
            name: decoder.decode(M.HEAPU8.subarray(at, at + u(M._glue_object_name_size(slot)))),
            vertices: u(M._glue_object_vertices(slot)),
            referenced: u(M._glue_object_referenced(slot)),
            faces: u(M._glue_object_faces(slot)),
            visible: M._glue_object_visible(slot) !== 0,
            locked: M._glue_object_locked(slot) !== 0,
        });
    }
    return objects;
}

const refuse = (fileName, message, line = 0, memory = false) =>
    postMessage({ type: 'refused', fileName, message, line, memory });

// Reads the document into the module; false with a refusal posted.
function openDocument(M, fileName, bytes) {
    const progress = throttled((done) => postMessage({ type: 'opening', done }));
    let archive = null;
    let text = bytes;
    if (isArchiveName(fileName)) {
        try {
            archive = readArchive(bytes, { progress: (done) => progress(done / 2) });
        } catch (e) {
            if (!(e instanceof ArchiveError)) throw e;
            refuse(fileName, e.message);
            return false;
        }
        text = archive.document;
    }
    // The module's memory is checked where it is taken: a failed malloc
    // gives 0, and the bytes must never be copied there.
    const at = u(M._malloc(Math.max(text.length, 1)));
    if (at === 0) {
        refuse(fileName, 'not enough memory for this document', 0, true);
        return false;
    }
    M.HEAPU8.set(text, at);
    if (archive) archive.document = null; // the module holds it now
    M.onOpenProgress = (done) => progress(archive ? 0.5 + done / 2 : done);
    if (!M._glue_open(at, text.length)) {
        const why = sizedString(M, M._glue_error_why(), M._glue_error_why_size());
        refuse(fileName, why, u(M._glue_error_line()), why === 'not enough memory to read the document');
        return false;
    }
    const codePage = cString(M, M._glue_code_page());
    const decoder = decoderFor(codePage);
    if (!decoder) {
        const message = `the document's code page ${codePage.slice(codePage.lastIndexOf('P') + 1)} is not one this system can convert names to`;
        refuse(fileName, message, u(M._glue_code_page_line()));
        return false;
    }
    open = { fileName, archive, objects: describeObjects(M, decoder) };
    postMessage({ type: 'opened', fileName, archive: !!archive, objects: open.objects });
    return true;
}

// A typical distance between neighbouring vertices of `p` (x, y, z per
// vertex, those with `refs[i] > 0`): the median, over up to 512 of them
// spread through the object, of the distance to the nearest other one at a
// different position within a few cells of a grid of about one vertex per
// cell. 0 when there is none.
function spacing(p, refs, low, high) {
    const used = [];
    for (let i = 0; i < refs.length; i++)
        if (refs[i] > 0 && Number.isFinite(p[3 * i]) && Number.isFinite(p[3 * i + 1]) && Number.isFinite(p[3 * i + 2])) used.push(i);
    if (used.length < 2) return 0;
    const extent = [0, 1, 2].map((k) => high[k] - low[k]);
    const cell = Math.max(...extent) / Math.max(1, Math.cbrt(used.length)) || 1;
    const cells = new Map();
    const key = (x, y, z) => `${x},${y},${z}`;
    const cellOf = (i, k) => Math.floor((p[3 * i + k] - low[k]) / cell);
    for (const i of used) {
        const c = key(cellOf(i, 0), cellOf(i, 1), cellOf(i, 2));
        if (!cells.has(c)) cells.set(c, []);
        cells.get(c).push(i);
    }
    const nearest = [];
    const step = Math.max(1, Math.floor(used.length / 512));
    for (let s = 0; s < used.length; s += step) {
        const i = used[s];
        const c = [0, 1, 2].map((k) => cellOf(i, k));
        let best = Infinity;
        // Rings of cells outward until the nearest found is nearer than the next ring.
        for (let ring = 0; ring < 4 && best > (ring - 1) * cell; ring++)
            for (let dx = -ring; dx <= ring; dx++)
                for (let dy = -ring; dy <= ring; dy++)
                    for (let dz = -ring; dz <= ring; dz++) {
                        if (Math.max(Math.abs(dx), Math.abs(dy), Math.abs(dz)) !== ring) continue;
                        for (const j of cells.get(key(c[0] + dx, c[1] + dy, c[2] + dz)) || []) {
                            const d = Math.hypot(p[3 * i] - p[3 * j], p[3 * i + 1] - p[3 * j + 1], p[3 * i + 2] - p[3 * j + 2]);
                            if (d > 0 && d < best) best = d;
                        }
                    }
        if (Number.isFinite(best)) nearest.push(best);
    }
    nearest.sort((a, b) => a - b);
    return nearest.length ? nearest[Math.floor(nearest.length / 2)] : 0;
}

// An object's positions, the corners of the box around its finite ones, and
// the spacing of its vertices.
function positions(M, slot) {
    const count = u(M._glue_object_vertices(slot));
    const at = u(M._glue_object_positions(slot)) / 4;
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
    const refsAt = u(M._glue_object_ref_counts(slot)) / 4;
    const refs = M.HEAP32.subarray(refsAt, refsAt + count);
    const trianglesAt = u(M._glue_object_triangles(slot)) / 4;
    const triangles = new Uint32Array(M.HEAP32.subarray(trianglesAt, trianglesAt + u(M._glue_triangles_size())));
    return { positions: p, triangles, low, high, spacing: spacing(p, refs, low, high) };
}

function preview(M, { seq, target, base, range, one2one }) {
    const start = performance.now();
    const progress = throttled((done) => postMessage({ type: 'progress', seq, done }));
    M.onSnapProgress = (done) => {
        progress(done);
        // The benchmark's requests (seq 0 or below) are never overtaken.
        return stopCell !== null && seq > 0 && Atomics.load(stopCell, 0) !== seq;
    };
    const check = M._glue_preview(target, base, range, one2one ? 1 : 0);
    const ms = performance.now() - start;
    if (check !== 0) return { type: 'preview', seq, check, ms };
    const size = u(M._glue_preview_size());
    const vertices = M.HEAP32.slice(u(M._glue_preview_vertices()) / 4, u(M._glue_preview_vertices()) / 4 + size);
    const bases = M.HEAP32.slice(u(M._glue_preview_bases()) / 4, u(M._glue_preview_bases()) / 4 + size);
    const from = M.HEAPF32.subarray(u(M._glue_object_positions(target)) / 4);
    const to = M.HEAPF32.subarray(u(M._glue_object_positions(base)) / 4);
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
    const at = u(M._glue_saved_bytes());
    let bytes = M.HEAPU8.slice(at, at + u(M._glue_saved_size()));
    if (open.archive) bytes = replaceDocument(open.archive, bytes);
    return { type: 'saved', bytes, fileName: snappedName(open.fileName), ms: performance.now() - start };
}

// A failure that says the memory ran out, in the module or in the browser.
function isMemoryFailure(e) {
    return e instanceof RangeError || /memory|allocation|out of bounds/i.test(String(e && e.message));
}

onmessage = async ({ data }) => {
    if (data.type === 'init') {
        stopCell = data.stop || null;
        modulePromise = makeModule(new URLSearchParams(data.testing || ''));
        return;
    }
    try {
        const M = await modulePromise;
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
            postMessage({ ...data, ...p }, { transfer: [p.positions.buffer, p.triangles.buffer] });
        } else if (data.type === 'preview') {
            const r = preview(M, data);
            postMessage(r, { transfer: r.vertices ? [r.vertices.buffer, r.bases.buffer, r.distances.buffer] : [] });
        } else if (data.type === 'save') {
            const r = save(M, data);
            postMessage(r, { transfer: r.bytes ? [r.bytes.buffer] : [] });
        }
    } catch (e) {
        postMessage({ type: 'failed', request: data.type, seq: data.seq, message: String(e && e.message ? e.message : e), memory: isMemoryFailure(e) });
    }
};
