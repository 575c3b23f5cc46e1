// The page: opens a document in the worker, lets the user choose the
// objects, the range and the mode, shows what the snap would do as they
// change, and saves the snapped document. Each change asks the worker for a
// preview; while one runs, only the newest change waits, and the result of
// a run overtaken by a newer change is not shown.
import sampleBytes from '../../host/samples/sample.mqo';
import { drawHistogram } from './histogram.js';
import { preferredLanguage, texts } from './i18n.js';
import { create as createView } from './view3d.js';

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

const state = {
    language: preferredLanguage(navigator.languages),
    document: null, // { fileName, archive, objects }
    objectsKey: null, // the objects whose positions the view was last given
    objectsGot: {},
    latest: 0, // the newest preview asked for
    running: false,
    waiting: null, // the newest preview not yet sent
    shown: null, // { request, result } on the page
    sliderScale: { low: 1e-4, high: 1e4 },
};

const worker = new Worker('worker.js', { type: 'module' });
const showNoWebGL = () => ($('no-webgl').hidden = false);
const view = createView($('view'), showNoWebGL);
if (!view) showNoWebGL();

function t() {
    return texts[state.language];
}

function applyTexts() {
    document.documentElement.lang = state.language;
    for (const e of document.querySelectorAll('[data-text]')) e.textContent = t()[e.dataset.text];
    for (const e of document.querySelectorAll('[data-label]')) e.setAttribute('aria-label', t()[e.dataset.label]);
    document.title = `Morvane — ${t().title}`;
    if (state.document) {
        $('document-name').textContent = state.document.fileName;
        fillLists();
        showResult();
    }
}

function objectLabel(object, objects) {
    const notes = [t().vertices(object.vertices)];
    if (!object.visible) notes.push(t().hidden);
    if (object.locked) notes.push(t().locked);
    if (objects.findIndex((o) => o.name === object.name) < object.slot) notes.push(t().sameName);
    return `${object.name} (${notes.join(', ')})`;
}

function fillLists() {
    const { objects } = state.document;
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

function message(text) {
    $('message').textContent = text;
}

function status(text) {
    $('status').textContent = text;
}

// A range as the tool reads it: a decimal number, nothing around it.
function rangeValue(text) {
    const s = text.trim();
    return /^[+]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(s) ? Number(s) : NaN;
}

// A list with nothing chosen names no object (-1).
const slotOf = (list) => (list.value === '' ? -1 : Number(list.value));

function settings() {
    return {
        target: slotOf(controls.target),
        base: slotOf(controls.base),
        range: rangeValue(controls.range.value),
        one2one: controls.one2one.checked,
    };
}

// The slider is logarithmic, from a millionth of the size of the two
// objects (the diagonal of the box around them) to that size.
function setSliderScale(boxes) {
    const low = [0, 1, 2].map((k) => Math.min(...boxes.map((b) => b.low[k])));
    const high = [0, 1, 2].map((k) => Math.max(...boxes.map((b) => b.high[k])));
    let size = Math.hypot(...high.map((h, k) => h - low[k]));
    if (!(size > 0 && Number.isFinite(size))) size = 10;
    state.sliderScale = { low: size * 1e-6, high: size };
    placeSlider();
}

function placeSlider() {
    const { low, high } = state.sliderScale;
    const r = rangeValue(controls.range.value);
    if (!(r > 0)) return;
    const position = (1000 * Math.log(r / low)) / Math.log(high / low);
    controls.slider.value = String(Math.round(Math.min(1000, Math.max(0, position))));
}

function rangeFromSlider() {
    const { low, high } = state.sliderScale;
    const r = low * (high / low) ** (Number(controls.slider.value) / 1000);
    controls.range.value = String(Number(r.toPrecision(4)));
}

function askPreview() {
    if (!state.document) return;
    const request = { type: 'preview', seq: ++state.latest, ...settings() };
    controls.save.disabled = true;
    $('count').dataset.state = 'working';
    if (state.running) {
        state.waiting = request;
        return;
    }
    state.running = true;
    worker.postMessage(request);
}

function objectName(slot) {
    const o = state.document && state.document.objects[slot];
    return o ? o.name : '';
}

function showResult() {
    const count = $('count');
    const shown = state.shown;
    if (!shown) {
        count.textContent = '';
        return;
    }
    const { request, result } = shown;
    if (result.check !== 0) {
        count.textContent = '';
        count.dataset.moved = '';
        message(t().checks[result.check](objectName(request.target), objectName(request.base)));
    } else {
        count.textContent = t().count(result.moved);
        count.dataset.moved = String(result.moved);
        message('');
    }
    drawHistogram($('histogram'), result.distances, request.range, t().histogram);
}

function onPreview(result) {
    state.running = false;
    if (state.waiting) {
        state.running = true;
        worker.postMessage(state.waiting);
        state.waiting = null;
    }
    if (result.seq !== state.latest) return; // overtaken by a newer change
    const request = { ...settings(), seq: result.seq };
    state.shown = { request, result };
    $('count').dataset.state = result.check === 0 ? 'ready' : 'refused';
    $('count').dataset.ms = String(result.ms);
    controls.save.disabled = result.check !== 0;
    showResult();
    if (view) view.setMoves(result.vertices, result.bases);
}

// The positions of the chosen objects go from the worker through here to
// the view (handed on, not copied), with the box around each for the slider.
function needPositions() {
    const s = settings();
    const key = `${s.target} ${s.base}`;
    if (!state.document || s.target < 0 || s.base < 0 || key === state.objectsKey) return;
    state.objectsKey = key;
    state.objectsGot = {};
    worker.postMessage({ type: 'positions', slot: s.target, key, role: 'target' });
    worker.postMessage({ type: 'positions', slot: s.base, key, role: 'base' });
}

function onPositions(reply) {
    if (reply.key !== state.objectsKey) return;
    state.objectsGot[reply.role] = reply;
    const { target, base } = state.objectsGot;
    if (!target || !base) return;
    setSliderScale([target, base]);
    if (view) view.setObjects(target.positions, base.positions);
}

function onOpened(reply) {
    state.document = { fileName: reply.fileName, archive: reply.archive, objects: reply.objects };
    state.objectsKey = null;
    state.shown = null;
    $('document-name').textContent = reply.fileName;
    message('');
    status(t().opened(reply.fileName));
    fillLists();
    chooseObjects(reply.objects);
    needPositions();
    askPreview();
}

function onRefused(reply) {
    state.document = null;
    state.objectsKey = null;
    state.shown = null;
    $('document-name').textContent = t().noDocument;
    for (const list of [controls.target, controls.base]) {
        list.replaceChildren();
        list.disabled = true;
    }
    controls.save.disabled = true;
    $('count').textContent = '';
    $('count').dataset.state = 'refused';
    if (view) view.setObjects(null, null);
    drawHistogram($('histogram'), null, 0, t().histogram);
    message(t().refused(reply.fileName, reply.line, reply.message));
    status('');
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
    status(t().saved(reply.fileName));
    controls.save.disabled = false;
}

const replies = {
    ready: () => document.body.classList.add('ready'),
    opened: onOpened,
    refused: onRefused,
    preview: onPreview,
    positions: onPositions,
    saved: onSaved,
    'save-refused': (r) => message(t().checks[r.check](objectName(slotOf(controls.target)), objectName(slotOf(controls.base)))),
    failed: (r) => message(r.message),
};
const benchListeners = new Set();
worker.onmessage = ({ data }) => {
    for (const listen of benchListeners) listen(data);
    const reply = replies[data.type];
    if (reply) reply(data);
};

async function openFile(file) {
    const bytes = await file.arrayBuffer();
    worker.postMessage({ type: 'open', name: file.name, bytes }, [bytes]);
}

$('open').addEventListener('click', () => $('file').click());
$('file').addEventListener('change', () => {
    const file = $('file').files[0];
    if (file) openFile(file);
    $('file').value = '';
});
$('sample').addEventListener('click', () => {
    const bytes = sampleBytes.slice().buffer;
    worker.postMessage({ type: 'open', name: 'sample.mqo', bytes }, [bytes]);
});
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
    placeSlider();
    askPreview();
});
controls.slider.addEventListener('input', () => {
    rangeFromSlider();
    askPreview();
});
for (const radio of [controls.nearest, controls.one2one]) radio.addEventListener('change', askPreview);
controls.save.addEventListener('click', () => {
    if (!state.document) return;
    controls.save.disabled = true;
    worker.postMessage({ type: 'save', ...settings() });
});
$('fit').addEventListener('click', () => view && view.fit());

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

// For the benchmark: a document generated in the worker, and previews timed
// there (`ms` of each preview reply is the snap alone).
window.morvaneBench = {
    request(message, until) {
        return new Promise((resolve) => {
            const listen = (data) => {
                if (!until(data)) return;
                benchListeners.delete(listen);
                resolve(data);
            };
            benchListeners.add(listen);
            worker.postMessage(message);
        });
    },
};

applyTexts();
drawHistogram($('histogram'), null, 0, t().histogram);
placeSlider();
