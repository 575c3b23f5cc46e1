// @ts-check
// The page: opens a document in a worker of its own, lets the user choose
// the objects, the range and the mode, shows what the snap would do as they
// change, and saves the snapped document.
//
// Each document gets a fresh worker, and the one before is ended: its
// memory goes back at once, whatever it held. Each change asks the worker
// for a preview; while one runs, only the newest change waits. A run
// overtaken by a newer change is asked to stop through a shared cell that
// the snap's progress callback reads (where the page is cross-origin
// isolated, as tools/run-web serves it); a run that has not stopped within
// about the time a fresh open of the document takes is ended with its
// worker, and the document is opened again in a new one.
import sampleBytes from '../../host/samples/sample.mqo';
import workerScript from '../../build/web/worker.js.txt';
import { drawHistogram } from './histogram.js';
import { preferredLanguage, texts } from './i18n.js';
import { create as createView } from './view3d.js';

/** @type {(id: string) => any} the page's elements, each of its own kind */
const $ = (id) => document.getElementById(id);
const controls = {
    target: $('target'),
    base: $('base'),
    range: $('range'),
    slider: $('range-slider'),
    nearest: $('mode-nearest'),
    one2one: $('mode-one2one'),
    save: $('save'),
};

// A stale run is given this long to stop before its worker is ended, and
// at least as long as opening the document took.
const leastGrace = 150;
// A preview that runs longer than this says so in the count.
const longPreview = 250;

const state = {
    language: preferredLanguage(navigator.languages),
    worker: null,
    stopCell: null, // Int32Array over shared memory: the newest preview asked for
    phase: 'empty', // empty | opening | open | reopening
    source: null, // { name, read(): Promise<ArrayBuffer> } or { name, generate }
    openStarted: 0,
    openMs: 0,
    document: null, // { fileName, archive, objects }
    objectsKey: null, // the objects whose positions the view was last given
    objectsGot: {},
    rangeChosen: false, // the range was set for this document (by the user or from its spacing)
    latest: 0, // the newest preview asked for
    running: null, // the preview the worker works on
    waiting: null, // the newest preview not yet sent
    staleTimer: 0,
    longTimer: 0,
    shown: null, // { request, result } on the page
    sliderScale: { low: 1e-4, high: 1e4 },
    message: null, // () => text, in the current language
    status: null,
};

// Every worker is started from this one script, which the page holds.
const workerURL = URL.createObjectURL(new Blob([workerScript], { type: 'text/javascript' }));

const showNoWebGL = () => ($('no-webgl').hidden = false);
const view = createView($('view'), showNoWebGL, showPicked);
if (!view) showNoWebGL();

function t() {
    return texts[state.language];
}

// --- texts that follow the language -------------------------------------

function message(say) {
    state.message = say;
    $('message').textContent = say ? say() : '';
}

function status(say) {
    state.status = say;
    $('status').textContent = say ? say() : '';
}

function busy(say, share) {
    $('busy').hidden = !say;
    $('busy-text').textContent = say ? say() : '';
    const bar = $('busy-progress');
    if (share === undefined || share === null) bar.removeAttribute('value');
    else bar.value = share;
    state.busy = say ? { say, share } : null;
}

function applyTexts() {
    document.documentElement.lang = state.language;
    for (const e of document.querySelectorAll('[data-text]')) if (e instanceof HTMLElement) e.textContent = t()[e.dataset.text];
    for (const e of document.querySelectorAll('[data-label]')) if (e instanceof HTMLElement || e instanceof SVGElement) e.setAttribute('aria-label', t()[e.dataset.label]);
    document.title = `Morvane — ${t().title}`;
    message(state.message);
    status(state.status);
    if (state.busy) busy(state.busy.say, state.busy.share);
    if (state.document) {
        $('document-name').textContent = state.document.fileName;
        fillLists();
        showResult();
    }
    describeSlider();
}

// --- the objects ---------------------------------------------------------

function objectLabel(object, objects) {
    const notes = [t().vertices(object.vertices)];
    if (object.referenced === 0) notes.push(t().noFaces);
    else if (object.referenced < object.vertices) notes.push(t().referencedOf(object.referenced));
    if (!object.visible) notes.push(t().hidden);
    if (object.locked) notes.push(t().locked);
    if (objects.findIndex((o) => o.name === object.name) < object.slot) notes.push(t().sameName);
    return `${object.name} (${notes.join(', ')})`;
}

function fillLists() {
    const objects = state.document ? state.document.objects : [];
    for (const list of [controls.target, controls.base]) {
        const chosen = list.value;
        list.replaceChildren(
            ...objects.map((o) => {
                const option = document.createElement('option');
                option.value = String(o.slot);
                option.textContent = objectLabel(o, objects);
                return option;
            }),
        );
        if (chosen !== '') list.value = chosen;
        list.disabled = objects.length === 0;
    }
}

// The first unlocked object as the target, the next other one as the base.
function chooseObjects(objects) {
    const target = objects.find((o) => !o.locked) || objects[0];
    const base = objects.find((o) => o !== target && o.name !== target.name) || objects.find((o) => o !== target);
    controls.target.value = target ? String(target.slot) : '';
    controls.base.value = base ? String(base.slot) : '';
}

// A list with nothing chosen names no object (-1).
const slotOf = (list) => (list.value === '' ? -1 : Number(list.value));

function objectName(slot) {
    const o = state.document && state.document.objects[slot];
    return o ? o.name : '';
}

// --- the range -------------------------------------------------------------

// A range as the tool reads it: a decimal number, nothing around it.
function rangeValue(text) {
    const s = text.trim();
    return /^[+]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(s) ? Number(s) : NaN;
}

function settings() {
    return {
        target: slotOf(controls.target),
        base: slotOf(controls.base),
        range: rangeValue(controls.range.value),
        one2one: controls.one2one.checked,
    };
}

// Two significant digits: a range a person would type.
const roundRange = (r) => String(Number(r.toPrecision(2)));

// The slider is logarithmic, from a millionth of the size of the two
// objects (the diagonal of the box around them) to that size.
function setSliderScale(boxes) {
    const low = [0, 1, 2].map((k) => Math.min(...boxes.map((b) => b.low[k])));
    const high = [0, 1, 2].map((k) => Math.max(...boxes.map((b) => b.high[k])));
    let size = Math.hypot(...high.map((h, k) => h - low[k]));
    if (!(size > 0 && Number.isFinite(size))) size = 10;
    state.sliderScale = { low: size * 1e-6, high: size };
    return size;
}

function placeSlider() {
    const { low, high } = state.sliderScale;
    const r = rangeValue(controls.range.value);
    if (r > 0) {
        const position = (1000 * Math.log(r / low)) / Math.log(high / low);
        controls.slider.value = String(Math.round(Math.min(1000, Math.max(0, position))));
    }
    describeSlider();
}

// The slider's accessible value is the range it stands for, not its position.
function describeSlider() {
    const text = controls.range.value.trim();
    controls.slider.setAttribute('aria-valuetext', t().rangeValue(text));
}

function rangeFromSlider() {
    const { low, high } = state.sliderScale;
    const r = low * (high / low) ** (Number(controls.slider.value) / 1000);
    controls.range.value = String(Number(r.toPrecision(4)));
    describeSlider();
}

// A range that is no positive number is marked on the field, with the
// dialog's message beside it.
function markRange(bad) {
    controls.range.setAttribute('aria-invalid', bad ? 'true' : 'false');
    $('range-message').textContent = bad ? t().checks[1]() : '';
}

// --- the vertex under the pointer, the histogram ----------------------------

const coordinates = (p) => `(${p.map((c) => Number(c.toPrecision(6))).join(', ')})`;

// What the view found under the pointer: which vertex, where it moves and how far.
function showPicked(picked) {
    const info = $('pick-info');
    if (!picked.role || !state.document) {
        info.textContent = '';
        return;
    }
    const slot = picked.role === 'target' ? slotOf(controls.target) : slotOf(controls.base);
    const parts = [t().pickedVertex(picked.role === 'target' ? t().target : t().base, objectName(slot), picked.index, coordinates(picked.position))];
    if (picked.role === 'target')
        parts.push(picked.onto ? t().pickedMoves(picked.baseIndex, coordinates(picked.onto), Number(picked.distance.toPrecision(4))) : t().pickedStays);
    info.textContent = parts.join(' ');
}

// A click on the histogram sets the range at the distance under it.
function rangeFromHistogram(e) {
    const shown = state.shown;
    if (!shown || !(shown.request.range > 0)) return;
    const box = $('histogram').getBoundingClientRect();
    const share = Math.min(1, Math.max(0, (e.clientX - box.left - 4) / (box.width - 8)));
    if (!(share > 0)) return;
    controls.range.value = String(Number((share * shown.request.range).toPrecision(3)));
    state.rangeChosen = true;
    placeSlider();
    askPreview();
}

// --- settings remembered between visits ------------------------------------

// The names of the target and the base, the range and the mode, as the
// dialog keeps them in its settings file. They are put back for a document
// that holds objects of both names.
const settingsKey = 'morvane-page-settings';

function remember() {
    const s = settings();
    if (!state.document || s.target < 0 || s.base < 0) return;
    const kept = { target: objectName(s.target), base: objectName(s.base), range: controls.range.value.trim(), one2one: s.one2one };
    try {
        localStorage.setItem(settingsKey, JSON.stringify(kept));
    } catch {
        // storage refused (private mode, full): the settings are simply not kept
    }
}

function remembered(objects) {
    let kept;
    try {
        kept = JSON.parse(localStorage.getItem(settingsKey) || 'null');
    } catch {
        return null;
    }
    if (!kept || typeof kept !== 'object') return null;
    const target = objects.find((o) => o.name === kept.target);
    const base = objects.find((o) => o.name === kept.base && o !== target);
    if (!target || !base || !(rangeValue(String(kept.range)) > 0)) return null;
    return { target, base, range: String(kept.range), one2one: kept.one2one === true };
}

// --- the worker ------------------------------------------------------------

// Ends the current worker (its memory goes with it) and starts a fresh one.
function freshWorker() {
    if (state.worker) state.worker.terminate();
    clearTimeout(state.staleTimer);
    state.running = null;
    state.waiting = null;
    const worker = new Worker(workerURL);
    state.worker = worker;
    state.stopCell = self.crossOriginIsolated ? new Int32Array(new SharedArrayBuffer(4)) : null;
    if (state.stopCell) Atomics.store(state.stopCell, 0, state.latest);
    worker.postMessage({ type: 'init', stop: state.stopCell, testing: location.search });
    worker.onmessage = ({ data }) => {
        if (worker !== state.worker) return; // from a worker already given up
        for (const listen of benchListeners) listen(data);
        const reply = replies[data.type];
        if (reply) reply(data);
    };
    worker.onerror = (e) => {
        if (worker === state.worker) onFailed({ message: e.message || 'the worker failed', memory: false });
    };
    return worker;
}

function endWorker() {
    if (state.worker) state.worker.terminate();
    state.worker = null;
    clearTimeout(state.staleTimer);
    clearTimeout(state.longTimer);
    state.running = null;
    state.waiting = null;
}

// Reads the source and hands it to the worker.
async function sendOpen(worker, source) {
    if (source.generate) {
        worker.postMessage({ type: 'generate', side: source.generate });
        return;
    }
    let bytes;
    try {
        bytes = await source.read();
    } catch (e) {
        if (worker === state.worker) onRefused({ fileName: source.name, message: String(e.message || e), line: 0 });
        return;
    }
    if (worker === state.worker) worker.postMessage({ type: 'open', name: source.name, bytes }, [bytes]);
}

// Opens a document: the page says so at once, the document before is closed.
function setPhase(phase) {
    state.phase = phase;
    document.body.dataset.phase = phase;
}

function openSource(source) {
    const worker = freshWorker();
    setPhase('opening');
    state.source = source;
    state.openStarted = performance.now();
    clearDocument();
    $('document-name').textContent = source.name;
    message(null);
    status(null);
    busy(() => t().opening(source.name), null);
    return sendOpen(worker, source);
}

// The same document again in a fresh worker, the user's choices kept.
function reopen() {
    const waiting = state.waiting;
    const worker = freshWorker();
    state.waiting = waiting;
    // Positions asked of the worker just ended are asked of the new one.
    if (!(state.objectsGot.target && state.objectsGot.base)) state.objectsKey = null;
    setPhase('reopening');
    state.openStarted = performance.now();
    busy(() => t().reopening, null);
    sendOpen(worker, state.source);
}

function clearDocument() {
    state.document = null;
    state.objectsKey = null;
    state.shown = null;
    state.rangeChosen = false;
    clearTimeout(state.longTimer);
    fillLists();
    controls.save.disabled = true;
    $('count').textContent = '';
    $('count').dataset.state = '';
    $('count-note').textContent = '';
    if (view) view.setObjects(null, null);
    drawHistogram($('histogram'), null, 0, t().histogram);
}

function stopWork() {
    if (state.phase === 'opening') {
        const name = state.source.name;
        endWorker();
        setPhase('empty');
        clearDocument();
        $('document-name').textContent = t().noDocument;
        $('count').dataset.state = 'refused';
        busy(null);
        status(() => t().openStopped(name));
    } else if (state.running || state.waiting) {
        // The running preview is stopped as a stale one is; nothing waits.
        state.waiting = null;
        state.latest++;
        if (state.stopCell) Atomics.store(state.stopCell, 0, state.latest);
        armStaleTimer();
        showStopped();
    }
}

function showStopped() {
    clearTimeout(state.longTimer);
    busy(null);
    $('count').textContent = '';
    $('count').dataset.state = 'stopped';
    message(() => t().previewStopped);
}

// --- previews --------------------------------------------------------------

function askPreview() {
    if (state.phase !== 'open' && state.phase !== 'reopening') return;
    const request = { type: 'preview', seq: ++state.latest, ...settings() };
    markRange(!(request.range > 0));
    if (request.range > 0) remember();
    controls.save.disabled = true;
    $('count').dataset.state = 'working';
    if (state.stopCell) Atomics.store(state.stopCell, 0, request.seq);
    if (state.running || state.phase === 'reopening') {
        state.waiting = request;
        if (state.running) armStaleTimer();
        return;
    }
    send(request);
}

function send(request) {
    state.running = request;
    state.share = null; // of the running preview, shown once it has run long
    state.worker.postMessage(request);
    clearTimeout(state.longTimer);
    state.longTimer = setTimeout(() => {
        if (state.running !== request || request.seq !== state.latest) return;
        // The count itself says so, not the last count greyed; its share done goes beside 中止.
        $('count').textContent = t().counting;
        request.long = true;
        showShare();
    }, longPreview);
}

// The running preview is stale: it is given the grace to stop, then its
// worker is ended and the document opened again.
function armStaleTimer() {
    if (state.staleTimer) return;
    const stale = state.running;
    state.staleTimer = setTimeout(
        () => {
            state.staleTimer = 0;
            if (state.running === stale && stale && stale.seq !== state.latest) reopen();
        },
        Math.max(leastGrace, 1.5 * state.openMs),
    );
}

function onProgress({ seq, done }) {
    if (seq !== state.latest || !state.running || state.running.seq !== seq) return;
    state.share = done;
    if (state.running.long) showShare();
}

// A long preview's share done beside 中止 (a bar without a value until the snap tells one).
function showShare() {
    const share = state.share;
    if (share === null) busy(() => t().counting, null);
    else busy(() => t().countingShare(Math.floor(100 * share)), share);
}

function showResult() {
    const count = $('count');
    const note = $('count-note');
    const shown = state.shown;
    if (!shown) {
        count.textContent = '';
        note.textContent = '';
        return;
    }
    const { request, result } = shown;
    note.textContent = '';
    markRange(result.check === 1);
    if (result.check !== 0) {
        count.textContent = '';
        count.dataset.moved = '';
        // A bad range is told beside its field; the other checks above.
        if (result.check === 1) message(null);
        else message(() => t().checks[result.check](objectName(request.target), objectName(request.base)));
    } else {
        count.textContent = t().count(result.moved);
        count.dataset.moved = String(result.moved);
        message(null);
        const bare = [request.target, request.base].map((slot) => state.document.objects[slot]).find((o) => o.referenced === 0);
        if (bare) note.textContent = t().unreferenced(bare.name);
    }
    drawHistogram($('histogram'), result.distances, request.range, t().histogram);
}

function onPreview(result) {
    const request = state.running;
    state.running = null;
    clearTimeout(state.staleTimer);
    state.staleTimer = 0;
    if (state.waiting) {
        const next = state.waiting;
        state.waiting = null;
        send(next);
    }
    if (result.seq !== state.latest) return; // overtaken by a newer change, or stopped
    clearTimeout(state.longTimer);
    if (result.check === 7) return showStopped();
    busy(null);
    state.shown = { request: request || { ...settings(), seq: result.seq }, result };
    $('count').dataset.state = result.check === 0 ? 'ready' : 'refused';
    $('count').dataset.ms = String(result.ms);
    controls.save.disabled = result.check !== 0;
    showResult();
    if (view) view.setMoves(result.vertices, result.bases);
}

// --- opening ---------------------------------------------------------------

// The positions of the chosen objects go from the worker through here to
// the view (handed on, not copied), with the box around each for the slider.
function needPositions() {
    const s = settings();
    const key = `${s.target} ${s.base}`;
    if (state.phase !== 'open' || s.target < 0 || s.base < 0 || key === state.objectsKey) return false;
    state.objectsKey = key;
    state.objectsGot = {};
    state.worker.postMessage({ type: 'positions', slot: s.target, key, role: 'target' });
    state.worker.postMessage({ type: 'positions', slot: s.base, key, role: 'base' });
    return true;
}

function onPositions(reply) {
    if (reply.key !== state.objectsKey) return;
    state.objectsGot[reply.role] = reply;
    const { target, base } = state.objectsGot;
    if (!target || !base) return;
    const size = setSliderScale([target, base]);
    // The first range of a document is half the spacing of the base's
    // vertices: as far as a vertex can be from one base vertex while
    // nearer to it than to its neighbours. Never while the user is in the
    // field: what they type would be mixed with it ("0.5" then "0.3" typed
    // over a selection that the new value took away: "0.50.3").
    if (!state.rangeChosen) {
        state.rangeChosen = true;
        if (document.activeElement !== controls.range) controls.range.value = roundRange(base.spacing > 0 ? base.spacing / 2 : size / 1000);
        askPreview();
    }
    placeSlider();
    if (view) view.setObjects(target, base);
}

function onOpening({ done }) {
    if (state.phase === 'opening') busy(() => t().opening(state.source.name), done);
}

function onOpened(reply) {
    state.openMs = performance.now() - state.openStarted;
    const again = state.phase === 'reopening';
    setPhase('open');
    state.document = { fileName: reply.fileName, archive: reply.archive, objects: reply.objects };
    busy(null);
    if (again) {
        // The view and the lists keep what they had; the waiting preview goes on.
        needPositions();
        const waiting = state.waiting;
        state.waiting = null;
        if (waiting) send(waiting);
        return;
    }
    $('document-name').textContent = reply.fileName;
    message(null);
    status(() => t().opened(reply.fileName));
    fillLists();
    const kept = remembered(reply.objects);
    if (kept) {
        controls.target.value = String(kept.target.slot);
        controls.base.value = String(kept.base.slot);
        controls.range.value = kept.range;
        (kept.one2one ? controls.one2one : controls.nearest).checked = true;
        state.rangeChosen = true;
    } else {
        chooseObjects(reply.objects);
    }
    // The first preview waits for the range that the objects' spacing gives.
    if (!needPositions() || state.rangeChosen) {
        state.rangeChosen = true;
        askPreview();
    }
}

function onRefused(reply) {
    endWorker();
    setPhase('empty');
    clearDocument();
    busy(null);
    $('document-name').textContent = t().noDocument;
    $('count').dataset.state = 'refused';
    message(() => (reply.memory ? `${reply.fileName}: ${t().memory}` : t().refused(reply.fileName, reply.line, reply.message)));
    status(null);
}

// The module failed: its worker cannot be trusted any more. A document
// being opened is refused; an open one is opened again in a fresh worker.
function onFailed(reply) {
    if (state.phase === 'opening' || state.phase === 'reopening') {
        onRefused({ fileName: state.source.name, message: reply.message, line: 0, memory: reply.memory });
        return;
    }
    reopen();
    message(() => t().previewFailed(reply.memory ? t().memory : reply.message));
}

function onSaved(reply) {
    const url = URL.createObjectURL(new Blob([reply.bytes], { type: 'application/octet-stream' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = reply.fileName;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    status(() => t().saved(reply.fileName));
    controls.save.disabled = false;
}

const replies = {
    opening: onOpening,
    opened: onOpened,
    refused: onRefused,
    preview: onPreview,
    progress: onProgress,
    positions: onPositions,
    saved: onSaved,
    'save-refused': (r) => message(() => t().checks[r.check](objectName(slotOf(controls.target)), objectName(slotOf(controls.base)))),
    failed: onFailed,
};
const benchListeners = new Set();

function openFile(file) {
    openSource({ name: file.name, read: () => file.arrayBuffer() });
}

$('open').addEventListener('click', () => $('file').click());
$('file').addEventListener('change', () => {
    const file = $('file').files[0];
    if (file) openFile(file);
    $('file').value = '';
});
$('sample').addEventListener('click', () => openSource({ name: 'sample.mqo', read: async () => sampleBytes.slice().buffer }));
$('stop').addEventListener('click', stopWork);
$('language').addEventListener('click', () => {
    state.language = state.language === 'ja' ? 'en' : 'ja';
    applyTexts();
});
for (const list of [controls.target, controls.base])
    list.addEventListener('change', () => {
        needPositions();
        askPreview();
    });
controls.range.addEventListener('input', () => {
    state.rangeChosen = true;
    placeSlider();
    askPreview();
});
controls.slider.addEventListener('input', () => {
    state.rangeChosen = true;
    rangeFromSlider();
    askPreview();
});
for (const radio of [controls.nearest, controls.one2one]) radio.addEventListener('change', askPreview);
controls.save.addEventListener('click', () => {
    if (state.phase !== 'open') return;
    controls.save.disabled = true;
    state.worker.postMessage({ type: 'save', ...settings() });
});
$('fit').addEventListener('click', () => view && view.fit());
$('after').addEventListener('change', () => view && view.showAfter($('after').checked));
$('histogram').addEventListener('click', rangeFromHistogram);
// Ctrl+S (Command+S) saves, as in a desktop program.
document.addEventListener('keydown', (e) => {
    if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 's') {
        e.preventDefault();
        if (!controls.save.disabled) controls.save.click();
    }
});

// Drag and drop anywhere on the page.
let dragDepth = 0;
document.addEventListener('dragenter', (e) => {
    e.preventDefault();
    dragDepth++;
    $('drop').hidden = false;
});
document.addEventListener('dragleave', () => {
    if (--dragDepth <= 0) $('drop').hidden = true;
});
document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => {
    e.preventDefault();
    dragDepth = 0;
    $('drop').hidden = true;
    const file = e.dataTransfer && e.dataTransfer.files[0];
    if (file) openFile(file);
});

// For the benchmark and the tests: requests to the worker, answered by the
// first reply `until` accepts. A document opened or generated this way gets
// its fresh worker as one opened by the user does.
window.morvaneBench = {
    request(message, until) {
        return new Promise((resolve) => {
            const listen = (data) => {
                if (!until(data)) return;
                benchListeners.delete(listen);
                resolve(data);
            };
            benchListeners.add(listen);
            if (message.type === 'open') openSource({ name: message.name, read: async () => message.bytes });
            else if (message.type === 'generate') openSource({ name: 'generated.mqo', generate: message.side });
            else state.worker.postMessage(message);
        });
    },
};

applyTexts();
drawHistogram($('histogram'), null, 0, t().histogram);
placeSlider();
markRange(false);
setPhase('empty');
document.body.classList.add('ready');
// Offline once opened: the service worker keeps the page's files.
if ('serviceWorker' in navigator && location.protocol !== 'file:')
    navigator.serviceWorker.register('sw.js').catch(() => {
        // not offered here (a private window, a browser setting): the page works online
    });
