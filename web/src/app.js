// @ts-check
// The page: opens documents, several at once, each in a worker of its own;
// lets the user choose for each the objects, the range and the mode; shows
// what the snap would do to the chosen one as they change, and every
// document's count in its tab; saves the snapped documents one by one or
// all together, one download each.
//
// Each document has its own worker, ended when the document is closed or
// opened again: its memory goes back at once, whatever it held. Each change
// asks the document's worker for a preview; while one runs, only the newest
// change waits. A run overtaken by a newer change is asked to stop through a
// shared cell that the snap's progress callback reads (where the page is
// cross-origin isolated, as tools/run-web serves it); a run that has not
// stopped within about the time a fresh open of the document takes is ended
// with its worker, and the document is opened again in a new one.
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
    docs: [], // the open documents, in the order of their tabs
    current: null, // the one the controls and the view show
    status: null, // () => text: the page's last word (opened, saved, applied)
    saveAll: null, // { waiting: Set of documents, handed: names, skipped: texts }
    nextId: 1,
};

// Everything the page knows of one document. `choice` is what its controls
// hold: the objects' slots, the range as typed, the mode.
function newDoc(source, one2one) {
    return {
        id: state.nextId++,
        source, // { name, read(): Promise<ArrayBuffer> } or { name, generate }
        worker: null,
        stopCell: null, // Int32Array over shared memory: the newest preview asked for
        phase: 'opening', // opening | open | reopening | refused
        openStarted: 0,
        openMs: 0,
        info: null, // { fileName, archive, objects } once open
        choice: { target: -1, base: -1, range: '1.000000', one2one },
        rangeChosen: false, // the range was set for this document (by the user or from its spacing)
        applied: null, // settings given to all documents while this one was opening
        sliderScale: { low: 1e-4, high: 1e4 },
        objectsKey: null, // the objects whose positions were last asked for
        positionsAsked: 0, // how often: only the answers to the last ask count
        objectsGot: {},
        latest: 0, // the newest preview asked for
        running: null, // the preview the worker works on
        waiting: null, // the newest preview not yet sent
        staleTimer: 0,
        longTimer: 0,
        share: null, // of the running preview
        count: '', // '' | working | ready | refused | stopped
        shown: null, // { request, result } of the last preview
        message: null, // () => text, in the current language
        busy: null, // { say, share } while it opens or a preview runs long
        saving: false, // a save asked of its worker and not yet answered
        tab: null, // its tab's elements
    };
}

// Every worker is started from this one script, which the page holds.
const workerURL = URL.createObjectURL(new Blob([workerScript], { type: 'text/javascript' }));

const showNoWebGL = () => ($('no-webgl').hidden = false);
const view = createView($('view'), showNoWebGL, showPicked);
if (!view) showNoWebGL();
let viewHolds = ''; // the document and the objects the view was last given, as "id key"

function t() {
    return texts[state.language];
}

const isOpen = (doc) => doc.phase === 'open' || doc.phase === 'reopening';

// --- what the page shows -----------------------------------------------------

function status(say) {
    state.status = say;
    $('status').textContent = say ? say() : '';
}

function applyTexts() {
    document.documentElement.lang = state.language;
    for (const e of document.querySelectorAll('[data-text]')) if (e instanceof HTMLElement) e.textContent = t()[e.dataset.text];
    for (const e of document.querySelectorAll('[data-label]')) if (e instanceof HTMLElement || e instanceof SVGElement) e.setAttribute('aria-label', t()[e.dataset.label]);
    document.title = `Morvane — ${t().title}`;
    status(state.status);
    showTabs();
    fillLists();
    showOutcome();
}

// A document's tab: its name and its count (or what it is doing).
function tabNote(doc) {
    if (doc.phase === 'opening' || doc.phase === 'reopening') return t().tabOpening;
    if (doc.phase === 'refused') return t().tabRefused;
    if (doc.count === 'working') return t().counting;
    if (doc.count === 'stopped') return t().tabStopped;
    if (doc.count === 'refused') return t().tabCheck;
    if (doc.count === 'ready') return t().tabCount(doc.shown.result.moved);
    return '';
}

function tabState(doc) {
    return doc.phase === 'open' ? doc.count : doc.phase;
}

// A document's tab, made once: the name and the note are kept up to date.
function tabOf(doc) {
    if (doc.tab) return doc.tab;
    const item = document.createElement('div');
    item.className = 'doc-tab';
    item.setAttribute('role', 'presentation');
    const tab = document.createElement('button');
    tab.type = 'button';
    tab.id = `tab-${doc.id}`;
    tab.setAttribute('role', 'tab');
    tab.setAttribute('aria-controls', 'document-panel');
    const name = document.createElement('span');
    name.className = 'doc-name';
    const note = document.createElement('span');
    note.className = 'doc-note';
    tab.append(name, note);
    tab.addEventListener('click', () => choose(doc));
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'doc-close';
    close.tabIndex = -1;
    close.textContent = '×';
    close.addEventListener('click', () => closeDoc(doc));
    item.append(tab, close);
    doc.tab = { item, tab, name, note, close };
    return doc.tab;
}

function showTab(doc) {
    const { item, tab, name, note, close } = tabOf(doc);
    const chosen = doc === state.current;
    item.dataset.phase = doc.phase;
    item.dataset.state = tabState(doc);
    item.dataset.moved = doc.phase === 'open' && doc.count === 'ready' ? String(doc.shown.result.moved) : '';
    tab.setAttribute('aria-selected', String(chosen));
    tab.tabIndex = chosen ? 0 : -1;
    name.textContent = doc.source.name;
    name.title = doc.source.name; // the whole name where the tab cuts it short
    note.textContent = tabNote(doc);
    close.setAttribute('aria-label', t().closeDocument(doc.source.name));
    close.title = t().closeDocument(doc.source.name);
}

// The tabs of the open documents, in their order, and the buttons for all
// of them where there are several.
function showTabs() {
    const list = $('documents');
    const several = state.docs.length > 1;
    $('documents-bar').hidden = state.docs.length === 0;
    $('apply-all').hidden = !several;
    $('save-all').hidden = !several;
    for (const doc of state.docs) showTab(doc);
    const panel = $('document-panel');
    if (state.current) panel.setAttribute('aria-labelledby', `tab-${state.current.id}`);
    else panel.removeAttribute('aria-labelledby');
    const items = state.docs.map((doc) => doc.tab.item);
    if (items.length !== list.children.length || items.some((item, i) => list.children[i] !== item)) list.replaceChildren(...items);
}

function objectLabel(object, objects) {
    const notes = [t().vertices(object.vertices)];
    if (object.referenced === 0) notes.push(t().noFaces);
    else if (object.referenced < object.vertices) notes.push(t().referencedOf(object.referenced));
    if (!object.visible) notes.push(t().hidden);
    if (object.locked) notes.push(t().locked);
    if (objects.findIndex((o) => o.name === object.name) < object.slot) notes.push(t().sameName);
    return `${object.name} (${notes.join(', ')})`;
}

// The lists hold the chosen document's objects, its choice selected.
function fillLists() {
    const doc = state.current;
    const objects = doc && doc.info ? doc.info.objects : [];
    for (const [list, key] of [
        [controls.target, 'target'],
        [controls.base, 'base'],
    ]) {
        list.replaceChildren(
            ...objects.map((o) => {
                const option = document.createElement('option');
                option.value = String(o.slot);
                option.textContent = objectLabel(o, objects);
                return option;
            }),
        );
        list.value = doc && doc.choice[key] >= 0 ? String(doc.choice[key]) : '';
        list.disabled = objects.length === 0;
    }
}

// The controls show the chosen document's choice. The range field is left
// alone while the user is in it: what they type is never mixed with a range
// the page sets.
function showChoice() {
    const doc = state.current;
    fillLists();
    if (doc && document.activeElement !== controls.range) controls.range.value = doc.choice.range;
    if (doc) (doc.choice.one2one ? controls.one2one : controls.nearest).checked = true;
    placeSlider();
}

function showBusy(doc) {
    const shown = doc && doc.busy;
    $('busy').hidden = !shown;
    $('busy-text').textContent = shown ? doc.busy.say() : '';
    const bar = $('busy-progress');
    if (!shown || doc.busy.share === null) bar.removeAttribute('value');
    else bar.value = doc.busy.share;
}

// The chosen document's name, count, messages, histogram and Save.
function showOutcome() {
    const doc = state.current;
    document.body.dataset.phase = doc ? doc.phase : 'empty';
    $('document-name').textContent = doc ? doc.source.name : t().noDocument;
    showBusy(doc);
    const count = $('count');
    const note = $('count-note');
    const shown = doc && doc.shown;
    const check = shown ? shown.result.check : 0;
    count.dataset.state = doc ? (doc.phase === 'refused' ? 'refused' : doc.count) : '';
    count.dataset.moved = shown && check === 0 ? String(shown.result.moved) : '';
    count.dataset.ms = shown ? String(shown.result.ms) : '';
    if (!doc || doc.count === 'stopped' || !shown || check !== 0) count.textContent = '';
    else if (doc.count === 'working' && doc.running && doc.running.long) count.textContent = t().counting;
    else count.textContent = t().count(shown.result.moved);
    note.textContent = '';
    if (shown && check === 0 && doc.count === 'ready') {
        const bare = [shown.request.target, shown.request.base].map((slot) => doc.info.objects[slot]).find((o) => o.referenced === 0);
        if (bare) note.textContent = t().unreferenced(bare.name);
    }
    // A bad range is told beside its field; the other checks above.
    const badRange = !!shown && check === 1 && doc.count === 'refused';
    markRange(badRange);
    let say = doc ? doc.message : null;
    if (!say && shown && doc.count === 'refused' && check > 1) say = () => t().checks[check](objectName(doc, shown.request.target), objectName(doc, shown.request.base));
    $('message').textContent = say ? say() : '';
    controls.save.disabled = !(doc && doc.phase === 'open' && doc.count === 'ready' && !doc.saving);
    // A document that could not be opened has nothing to set.
    const settable = !!doc && doc.phase !== 'refused';
    for (const c of [controls.range, controls.slider, controls.nearest, controls.one2one]) c.disabled = !settable;
    $('apply-all').disabled = !(doc && isOpen(doc));
    showHistogram(shown && check === 0 ? shown.result.distances : null, shown ? shown.request.range : 0);
    describeSlider();
}

// The histogram is drawn again only when what it shows has changed.
let drawn = {};
function showHistogram(distances, range) {
    const title = t().histogram;
    if (drawn.distances === distances && drawn.range === range && drawn.title === title) return;
    drawn = { distances, range, title };
    drawHistogram($('histogram'), distances, range, title);
}

// After a reply of its worker: its tab, and the page if it is the chosen one.
function showDoc(doc) {
    if (!state.docs.includes(doc)) return;
    showTabs();
    if (doc === state.current) showOutcome();
}

// --- the objects ---------------------------------------------------------

// The first unlocked object as the target, the next other one as the base.
function firstChoice(objects) {
    const target = objects.find((o) => !o.locked) || objects[0];
    const base = objects.find((o) => o !== target && o.name !== target.name) || objects.find((o) => o !== target);
    return { target: target ? target.slot : -1, base: base ? base.slot : -1 };
}

function objectName(doc, slot) {
    const o = doc && doc.info && doc.info.objects[slot];
    return o ? o.name : '';
}

// --- the range -------------------------------------------------------------

// A range as the tool reads it: a decimal number, nothing around it.
function rangeValue(text) {
    const s = text.trim();
    return /^[+]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(s) ? Number(s) : NaN;
}

// A preview's or a save's settings from a document's choice.
function settings(doc) {
    const c = doc.choice;
    return { target: c.target, base: c.base, range: rangeValue(c.range), one2one: c.one2one };
}

// Two significant digits: a range a person would type.
const roundRange = (r) => String(Number(r.toPrecision(2)));

// The slider is logarithmic, from a millionth of the size of the two
// objects (the diagonal of the box around them) to that size.
function sliderScale(boxes) {
    const low = [0, 1, 2].map((k) => Math.min(...boxes.map((b) => b.low[k])));
    const high = [0, 1, 2].map((k) => Math.max(...boxes.map((b) => b.high[k])));
    let size = Math.hypot(...high.map((h, k) => h - low[k]));
    if (!(size > 0 && Number.isFinite(size))) size = 10;
    return { low: size * 1e-6, high: size, size };
}

function placeSlider() {
    const doc = state.current;
    const { low, high } = doc ? doc.sliderScale : { low: 1e-4, high: 1e4 };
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

function rangeFromSlider(doc) {
    const { low, high } = doc.sliderScale;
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
    const doc = state.current;
    if (!picked.role || !doc || !doc.info) {
        info.textContent = '';
        return;
    }
    const slot = picked.role === 'target' ? doc.choice.target : doc.choice.base;
    const parts = [t().pickedVertex(picked.role === 'target' ? t().target : t().base, objectName(doc, slot), picked.index, coordinates(picked.position))];
    if (picked.role === 'target')
        parts.push(picked.onto ? t().pickedMoves(picked.baseIndex, coordinates(picked.onto), Number(picked.distance.toPrecision(4))) : t().pickedStays);
    info.textContent = parts.join(' ');
}

// A click on the histogram sets the range at the distance under it.
function rangeFromHistogram(e) {
    const doc = state.current;
    const shown = doc && doc.shown;
    if (!shown || !(shown.request.range > 0)) return;
    const box = $('histogram').getBoundingClientRect();
    const share = Math.min(1, Math.max(0, (e.clientX - box.left - 4) / (box.width - 8)));
    if (!(share > 0)) return;
    controls.range.value = String(Number((share * shown.request.range).toPrecision(3)));
    choiceChanged(true);
}

// --- settings remembered between visits ------------------------------------

// The names of the target and the base, the range and the mode, as the
// dialog keeps them in its settings file. They are put back for a document
// that holds objects of both names.
const settingsKey = 'morvane-page-settings';

// A choice by names, to be put on another document.
function namedChoice(doc) {
    const c = doc.choice;
    return { target: objectName(doc, c.target), base: objectName(doc, c.base), range: c.range.trim(), one2one: c.one2one };
}

function remember(doc) {
    if (doc.choice.target < 0 || doc.choice.base < 0) return;
    try {
        localStorage.setItem(settingsKey, JSON.stringify(namedChoice(doc)));
    } catch {
        // storage refused (private mode, full): the settings are simply not kept
    }
}

function remembered() {
    try {
        return JSON.parse(localStorage.getItem(settingsKey) || 'null');
    } catch {
        return null;
    }
}

// The objects of `named`'s names in `objects` (the first of each name, two
// different ones), or null.
function objectsNamed(named, objects) {
    const target = objects.find((o) => o.name === named.target);
    const base = objects.find((o) => o.name === named.base && o !== target);
    return target && base ? { target: target.slot, base: base.slot } : null;
}

// --- the worker ------------------------------------------------------------

// Ends the document's worker (its memory goes with it) and starts a fresh one.
function freshWorker(doc) {
    endWorker(doc);
    const worker = new Worker(workerURL);
    doc.worker = worker;
    doc.stopCell = self.crossOriginIsolated ? new Int32Array(new SharedArrayBuffer(4)) : null;
    if (doc.stopCell) Atomics.store(doc.stopCell, 0, doc.latest);
    worker.postMessage({ type: 'init', stop: doc.stopCell, testing: location.search });
    worker.onmessage = ({ data }) => {
        if (worker !== doc.worker) return; // from a worker already given up
        for (const listen of benchListeners) listen(data);
        const reply = replies[data.type];
        if (reply) reply(doc, data);
        showDoc(doc);
    };
    worker.onerror = (e) => {
        if (worker !== doc.worker) return;
        onFailed(doc, { message: e.message || 'the worker failed', memory: false });
        showDoc(doc);
    };
    return worker;
}

function endWorker(doc) {
    if (doc.worker) doc.worker.terminate();
    doc.worker = null;
    clearTimeout(doc.staleTimer);
    doc.staleTimer = 0;
    clearTimeout(doc.longTimer);
    doc.running = null;
    doc.waiting = null;
}

// Reads the source and hands it to the worker.
async function sendOpen(doc, worker) {
    const source = doc.source;
    if (source.generate) {
        worker.postMessage({ type: 'generate', side: source.generate });
        return;
    }
    let bytes;
    try {
        bytes = await source.read();
    } catch (e) {
        if (worker === doc.worker) {
            onRefused(doc, { fileName: source.name, message: String(e.message || e), line: 0 });
            showDoc(doc);
        }
        return;
    }
    if (worker === doc.worker) worker.postMessage({ type: 'open', name: source.name, bytes }, [bytes]);
}

// --- opening, choosing and closing documents --------------------------------

// Opens each source as a document of its own beside those already open; one
// of the same name as an open one (opened again, perhaps changed) takes its
// place, and the one before gives its memory back. The first is chosen.
function openSources(sources) {
    if (sources.length === 0) return;
    const one2one = state.current ? state.current.choice.one2one : controls.one2one.checked;
    const opened = sources.map((source) => {
        const doc = newDoc(source, one2one);
        const at = state.docs.findIndex((d) => d.source.name === source.name);
        if (at >= 0) {
            endWorker(state.docs[at]);
            finishSaveAll(state.docs[at], null);
            state.docs[at] = doc;
        } else state.docs.push(doc);
        startOpen(doc);
        return doc;
    });
    status(null);
    // Two of one name in the same batch: the later one took the earlier's place.
    choose(opened.find((doc) => state.docs.includes(doc)));
}

function startOpen(doc) {
    const worker = freshWorker(doc);
    doc.phase = 'opening';
    doc.openStarted = performance.now();
    doc.busy = { say: () => t().opening(doc.source.name), share: null };
    sendOpen(doc, worker);
}

// The view and the controls show `doc` (or nothing).
function choose(doc) {
    state.current = doc;
    showTabs();
    showChoice();
    showOutcome();
    $('pick-info').textContent = '';
    if (!view) return;
    view.setObjects(null, null);
    viewHolds = '';
    // The view gets the objects' positions anew, and the moves after them
    // (one being opened again asks once it is open).
    if (doc) {
        doc.objectsKey = null;
        needPositions(doc);
    }
}

function closeDoc(doc) {
    const at = state.docs.indexOf(doc);
    if (at < 0) return;
    endWorker(doc);
    state.docs.splice(at, 1);
    if (state.saveAll) finishSaveAll(doc, null);
    status(() => t().closed(doc.source.name));
    if (doc === state.current) choose(state.docs[Math.min(at, state.docs.length - 1)] || null);
    else showTabs();
}

function closeAll() {
    for (const doc of [...state.docs]) endWorker(doc);
    state.docs = [];
    state.saveAll = null;
    choose(null);
}

// The same document again in a fresh worker, the user's choices kept.
function reopen(doc) {
    const waiting = doc.waiting;
    const worker = freshWorker(doc);
    doc.waiting = waiting;
    // Positions asked of the worker just ended are asked of the new one.
    if (!(doc.objectsGot.target && doc.objectsGot.base)) doc.objectsKey = null;
    doc.phase = 'reopening';
    doc.openStarted = performance.now();
    doc.busy = { say: () => t().reopening, share: null };
    sendOpen(doc, worker);
}

function stopWork() {
    const doc = state.current;
    if (!doc) return;
    if (doc.phase === 'opening') {
        closeDoc(doc);
        status(() => t().openStopped(doc.source.name));
    } else if (doc.running || doc.waiting) {
        // The running preview is stopped as a stale one is; nothing waits.
        doc.waiting = null;
        doc.latest++;
        if (doc.stopCell) Atomics.store(doc.stopCell, 0, doc.latest);
        armStaleTimer(doc);
        showStopped(doc);
        showDoc(doc);
    }
}

function showStopped(doc) {
    clearTimeout(doc.longTimer);
    doc.busy = null;
    doc.count = 'stopped';
    doc.message = () => t().previewStopped;
}

// --- previews --------------------------------------------------------------

function askPreview(doc) {
    if (!isOpen(doc)) return;
    const request = { type: 'preview', seq: ++doc.latest, ...settings(doc) };
    if (request.range > 0 && doc === state.current) remember(doc);
    doc.count = 'working';
    doc.message = null;
    if (doc.stopCell) Atomics.store(doc.stopCell, 0, request.seq);
    if (doc.running || doc.phase === 'reopening') {
        doc.waiting = request;
        if (doc.running) armStaleTimer(doc);
    } else send(doc, request);
    showDoc(doc);
}

function send(doc, request) {
    doc.running = request;
    doc.share = null; // of the running preview, shown once it has run long
    doc.worker.postMessage(request);
    clearTimeout(doc.longTimer);
    doc.longTimer = setTimeout(() => {
        if (doc.running !== request || request.seq !== doc.latest) return;
        // The count itself says so, not the last count greyed; its share done goes beside 中止.
        request.long = true;
        showShare(doc);
        showDoc(doc);
    }, longPreview);
}

// The running preview is stale: it is given the grace to stop, then its
// worker is ended and the document opened again.
function armStaleTimer(doc) {
    if (doc.staleTimer) return;
    const stale = doc.running;
    doc.staleTimer = setTimeout(
        () => {
            doc.staleTimer = 0;
            if (doc.running === stale && stale && stale.seq !== doc.latest) {
                reopen(doc);
                showDoc(doc);
            }
        },
        Math.max(leastGrace, 1.5 * doc.openMs),
    );
}

function onProgress(doc, { seq, done }) {
    if (seq !== doc.latest || !doc.running || doc.running.seq !== seq) return;
    doc.share = done;
    if (doc.running.long) showShare(doc);
}

// A long preview's share done beside 中止 (a bar without a value until the snap tells one).
function showShare(doc) {
    const share = doc.share;
    doc.busy = share === null ? { say: () => t().counting, share: null } : { say: () => t().countingShare(Math.floor(100 * share)), share };
}

function onPreview(doc, result) {
    const request = doc.running;
    doc.running = null;
    clearTimeout(doc.staleTimer);
    doc.staleTimer = 0;
    if (doc.waiting) {
        const next = doc.waiting;
        doc.waiting = null;
        send(doc, next);
    }
    if (result.seq !== doc.latest) return; // overtaken by a newer change, or stopped
    clearTimeout(doc.longTimer);
    if (result.check === 7) return showStopped(doc);
    doc.busy = null;
    doc.shown = { request: request || { ...settings(doc), seq: result.seq }, result };
    doc.count = result.check === 0 ? 'ready' : 'refused';
    if (doc === state.current) showMoves(doc);
}

// The view gets the moves of the chosen document's last preview once it
// holds the objects they belong to.
function showMoves(doc) {
    if (!view) return;
    const shown = doc.shown;
    const got = doc.objectsGot;
    if (!shown || !got.target || !got.base || `${shown.request.target} ${shown.request.base}` !== doc.objectsKey) return;
    if (shown.result.check !== 0) return view.setMoves(null, null);
    // Copies: the view's worker takes what it is handed, and the document keeps its own.
    view.setMoves(shown.result.vertices.slice(), shown.result.bases.slice());
}

// --- opening ---------------------------------------------------------------

// The positions of the chosen objects come from the worker, with the box
// around each for the slider; those of the chosen document go on to the
// view (handed on, not copied).
function needPositions(doc) {
    const s = doc.choice;
    const key = `${s.target} ${s.base}`;
    if (doc.phase !== 'open' || s.target < 0 || s.base < 0 || key === doc.objectsKey) return false;
    doc.objectsKey = key;
    doc.objectsGot = {};
    const ask = ++doc.positionsAsked;
    doc.worker.postMessage({ type: 'positions', slot: s.target, key, ask, role: 'target' });
    doc.worker.postMessage({ type: 'positions', slot: s.base, key, ask, role: 'base' });
    return true;
}

// The answers to an older ask of the same objects (a tab chosen again before
// they came) are not the view's: it may hold their arrays already.
function onPositions(doc, reply) {
    if (reply.key !== doc.objectsKey || reply.ask !== doc.positionsAsked) return;
    doc.objectsGot[reply.role] = reply;
    const { target, base } = doc.objectsGot;
    if (!target || !base) return;
    const { size, ...scale } = sliderScale([target, base]);
    doc.sliderScale = scale;
    // The first range of a document is half the spacing of the base's
    // vertices: as far as a vertex can be from one base vertex while
    // nearer to it than to its neighbours. Not while the user is in the
    // field: what they type is their range.
    const chosen = doc === state.current;
    if (!doc.rangeChosen) {
        doc.rangeChosen = true;
        if (chosen && document.activeElement === controls.range) doc.choice.range = controls.range.value;
        else doc.choice.range = roundRange(base.spacing > 0 ? base.spacing / 2 : size / 1000);
        if (chosen) showChoice();
        askPreview(doc);
    }
    if (!chosen) return;
    placeSlider();
    if (!view) return;
    view.setObjects(target, base);
    viewHolds = `${doc.id} ${doc.objectsKey}`;
    showMoves(doc);
    for (const handed of viewHanded.splice(0)) handed();
}

// For the tests: once the view holds the chosen document's objects (they
// come from its worker after the count may have), and has drawn every
// change handed to it.
const viewHanded = [];
async function viewDrawn() {
    const doc = state.current;
    if (!view) return;
    while (doc && doc === state.current && doc.phase === 'open' && viewHolds !== `${doc.id} ${doc.objectsKey}`) await new Promise((resolve) => viewHanded.push(resolve));
    await view.drawn();
}

function onOpening(doc, { done }) {
    if (doc.phase === 'opening') doc.busy = { say: () => t().opening(doc.source.name), share: done };
}

// The choice of a document just opened: the settings given to all documents
// while it opened, else those remembered from the last visit where it holds
// their objects, else its first objects and the mode last used.
function openingChoice(doc, objects) {
    const given = doc.applied || remembered();
    const named = given && typeof given === 'object' ? objectsNamed(given, objects) : null;
    const choice = named ? { ...doc.choice, ...named } : { ...doc.choice, ...firstChoice(objects) };
    if ((named || doc.applied) && rangeValue(String(given.range)) > 0) {
        choice.range = String(given.range);
        choice.one2one = given.one2one === true;
        doc.rangeChosen = true;
    }
    return choice;
}

function onOpened(doc, reply) {
    doc.openMs = performance.now() - doc.openStarted;
    const again = doc.phase === 'reopening';
    doc.phase = 'open';
    doc.info = { fileName: reply.fileName, archive: reply.archive, objects: reply.objects };
    doc.busy = null;
    if (again) {
        // The view and the lists keep what they had; the waiting preview goes on.
        needPositions(doc);
        const waiting = doc.waiting;
        doc.waiting = null;
        if (waiting) send(doc, waiting);
        return;
    }
    doc.message = null;
    if (doc === state.current) status(() => t().opened(reply.fileName));
    doc.choice = openingChoice(doc, reply.objects);
    if (doc === state.current) showChoice();
    // The first preview waits for the range that the objects' spacing gives.
    if (!needPositions(doc) || doc.rangeChosen) {
        doc.rangeChosen = true;
        askPreview(doc);
    }
}

function onRefused(doc, reply) {
    endWorker(doc);
    doc.phase = 'refused';
    doc.info = null;
    doc.shown = null;
    doc.busy = null;
    doc.count = 'refused';
    doc.message = () => (reply.memory ? `${reply.fileName}: ${t().memory}` : t().refused(reply.fileName, reply.line, reply.message));
    if (doc === state.current) {
        fillLists();
        status(null);
        if (view) view.setObjects(null, null);
        viewHolds = '';
    }
}

// The module failed: its worker cannot be trusted any more. A document
// being opened is refused; an open one is opened again in a fresh worker.
function onFailed(doc, reply) {
    if (doc.phase === 'opening' || doc.phase === 'reopening') {
        onRefused(doc, { fileName: doc.source.name, message: reply.message, line: 0, memory: reply.memory });
        return;
    }
    reopen(doc);
    doc.message = () => t().previewFailed(reply.memory ? t().memory : reply.message);
}

// --- saving ----------------------------------------------------------------

function saveDoc(doc) {
    if (doc.phase !== 'open' || doc.count !== 'ready' || doc.saving) return false;
    doc.saving = true;
    if (doc === state.current) controls.save.disabled = true;
    doc.worker.postMessage({ type: 'save', ...settings(doc) });
    return true;
}

// Every document with a count is saved, one download each, as the tool
// would write it; the others are named with the reason they were not.
function saveAll() {
    const waiting = new Set();
    const skipped = [];
    for (const doc of state.docs) {
        if (saveDoc(doc)) waiting.add(doc);
        else skipped.push(() => `${doc.source.name} (${tabNote(doc) || t().tabCheck})`);
    }
    state.saveAll = { waiting, handed: [], skipped };
    if (waiting.size === 0) finishSaveAll(null, null);
}

// One document of a Save all is done (`name` handed to the browser, or null
// when it was not saved); the status sums them up once all are.
function finishSaveAll(doc, name) {
    const all = state.saveAll;
    if (!all) return;
    if (doc && all.waiting.delete(doc)) {
        if (name) all.handed.push(name);
        else all.skipped.push(() => `${doc.source.name} (${tabNote(doc) || t().tabCheck})`);
    }
    if (all.waiting.size > 0) return;
    state.saveAll = null;
    const { handed, skipped } = all;
    status(() => t().savedAll(handed, skipped.map((say) => say())));
}

function onSaved(doc, reply) {
    doc.saving = false;
    const url = URL.createObjectURL(new Blob([reply.bytes], { type: 'application/octet-stream' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = reply.fileName;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    if (state.saveAll && state.saveAll.waiting.has(doc)) finishSaveAll(doc, reply.fileName);
    else status(() => t().saved(reply.fileName));
}

function onSaveRefused(doc, reply) {
    doc.saving = false;
    const s = settings(doc);
    doc.message = () => t().checks[reply.check](objectName(doc, s.target), objectName(doc, s.base));
    finishSaveAll(doc, null);
}

const replies = {
    opening: onOpening,
    opened: onOpened,
    refused: onRefused,
    preview: onPreview,
    progress: onProgress,
    positions: onPositions,
    saved: onSaved,
    'save-refused': onSaveRefused,
    failed: onFailed,
};
const benchListeners = new Set();

// --- the controls ------------------------------------------------------------

// The controls changed: the chosen document takes what they hold. `range`:
// the range was set (typed, slid or clicked), not only the objects or mode.
function choiceChanged(range = false) {
    const doc = state.current;
    if (!doc || !isOpen(doc)) return;
    doc.choice = {
        target: controls.target.value === '' ? -1 : Number(controls.target.value),
        base: controls.base.value === '' ? -1 : Number(controls.base.value),
        range: controls.range.value,
        one2one: controls.one2one.checked,
    };
    if (range) doc.rangeChosen = true;
    placeSlider();
    needPositions(doc);
    askPreview(doc);
}

// The chosen document's settings on every other open one: the range and the
// mode always, the objects by their names where it has both.
function applyToAll() {
    const from = state.current;
    if (!from || !from.info) return;
    const named = namedChoice(from);
    const kept = [];
    let applied = 0;
    for (const doc of state.docs) {
        if (doc === from || doc.phase === 'refused') continue;
        applied++;
        if (!doc.info) {
            doc.applied = named; // still opening: taken once it is open
            continue;
        }
        const objects = objectsNamed(named, doc.info.objects);
        if (!objects) kept.push(doc.source.name);
        doc.choice = { ...doc.choice, ...(objects || {}), range: named.range, one2one: named.one2one };
        doc.rangeChosen = true;
        needPositions(doc);
        askPreview(doc);
    }
    status(() => t().appliedAll(applied, kept));
}

function openFiles(files) {
    openSources([...files].map((file) => ({ name: file.name, read: () => file.arrayBuffer() })));
}

$('open').addEventListener('click', () => $('file').click());
$('file').addEventListener('change', () => {
    openFiles($('file').files);
    $('file').value = '';
});
$('sample').addEventListener('click', () => openSources([{ name: 'sample.mqo', read: async () => sampleBytes.slice().buffer }]));
$('stop').addEventListener('click', stopWork);
$('language').addEventListener('click', () => {
    state.language = state.language === 'ja' ? 'en' : 'ja';
    applyTexts();
});
for (const list of [controls.target, controls.base]) list.addEventListener('change', () => choiceChanged());
controls.range.addEventListener('input', () => choiceChanged(true));
controls.slider.addEventListener('input', () => {
    if (!state.current) return;
    rangeFromSlider(state.current);
    choiceChanged(true);
});
for (const radio of [controls.nearest, controls.one2one]) radio.addEventListener('change', () => choiceChanged());
controls.save.addEventListener('click', () => state.current && saveDoc(state.current));
$('save-all').addEventListener('click', saveAll);
$('apply-all').addEventListener('click', applyToAll);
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
// The tabs as tabs are worked: the arrow keys, Home and End choose, Delete closes.
$('documents').addEventListener('keydown', (e) => {
    const at = state.docs.indexOf(state.current);
    if (at < 0 || !(e.target instanceof HTMLElement) || e.target.getAttribute('role') !== 'tab') return;
    const to = { ArrowLeft: at - 1, ArrowRight: at + 1, Home: 0, End: state.docs.length - 1 }[e.key];
    if (to !== undefined) {
        e.preventDefault();
        choose(state.docs[(to + state.docs.length) % state.docs.length]);
        $(`tab-${state.current.id}`).focus();
    } else if (e.key === 'Delete') {
        e.preventDefault();
        closeDoc(state.current);
        if (state.current) $(`tab-${state.current.id}`).focus();
    }
});

// Drag and drop anywhere on the page: every file dropped is opened.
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
    if (e.dataTransfer) openFiles(e.dataTransfer.files);
});

// For the benchmark and the tests: requests to the chosen document's worker,
// answered by the first reply `until` accepts. A document opened or
// generated this way replaces every open one, and gets its fresh worker as
// one opened by the user does. `viewDrawn()` resolves once the view shows
// the chosen document as it stands.
window.morvaneBench = {
    request(message, until) {
        return new Promise((resolve) => {
            const listen = (data) => {
                if (!until(data)) return;
                benchListeners.delete(listen);
                resolve(data);
            };
            benchListeners.add(listen);
            if (message.type === 'open' || message.type === 'generate') {
                closeAll();
                if (message.type === 'open') openSources([{ name: message.name, read: async () => message.bytes }]);
                else openSources([{ name: 'generated.mqo', generate: message.side }]);
            } else state.current.worker.postMessage(message);
        });
    },
    viewDrawn,
};

applyTexts();
showChoice();
markRange(false);
document.body.classList.add('ready');
// Offline once opened: the service worker keeps the page's files.
if ('serviceWorker' in navigator && location.protocol !== 'file:')
    navigator.serviceWorker.register('sw.js').catch(() => {
        // not offered here (a private window, a browser setting): the page works online
    });
