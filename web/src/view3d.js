// @ts-check
// The 3D view as the page sees it: both objects shaded with their vertices
// as points, the target vertices that would move highlighted, each with a
// short line to the base vertex it moves onto, before the snap or after it.
// Drawn by three.js in a worker of its own (render.js) on the canvas handed
// over to it; here the canvas's pointer and wheel events are forwarded to
// the orbit controls there, the keys turned into turns and zooms, and a
// vertex under the pointer asked for. Without WebGL (or a canvas that can
// be handed over), create() returns null and the page goes on without a view.

import renderScript from '../../build/web/render.js.txt';

// The view's worker is started from this script, which the page holds.
const renderURL = URL.createObjectURL(new Blob([renderScript], { type: 'text/javascript' }));

function webglAvailable() {
    const probe = document.createElement('canvas');
    return !!(probe.getContext('webgl2') || probe.getContext('webgl'));
}

// The fields of a pointer or wheel event that the orbit controls read.
const fields = ['pointerId', 'pointerType', 'isPrimary', 'clientX', 'clientY', 'pageX', 'pageY', 'offsetX', 'offsetY', 'button', 'buttons', 'ctrlKey', 'shiftKey', 'metaKey', 'altKey', 'deltaX', 'deltaY', 'deltaMode'];

// `onPicked(reply)` hears what lies under the pointer (see render.js).
export function create(canvas, onNoWebGL, onPicked) {
    if (!canvas.transferControlToOffscreen || !webglAvailable()) return null;
    const offscreen = canvas.transferControlToOffscreen();
    const render = new Worker(renderURL);
    const size = () => {
        const box = canvas.getBoundingClientRect();
        return { width: canvas.clientWidth, height: canvas.clientHeight, ratio: window.devicePixelRatio || 1, left: box.left, top: box.top };
    };
    render.postMessage({ type: 'init', canvas: offscreen, ...size() }, [offscreen]);
    const syncs = new Map(); // id -> resolve, of the drawn() asks not yet answered
    let lastSync = 0;
    render.onmessage = ({ data }) => {
        if (data.type === 'synced') {
            syncs.get(data.id)();
            syncs.delete(data.id);
        }
        if (data.type === 'no-webgl') onNoWebGL();
        if (data.type === 'drawn') canvas.dataset.frame = String(data.frame);
        if (data.type === 'picked') onPicked(data);
    };
    new ResizeObserver(() => render.postMessage({ type: 'size', ...size() })).observe(canvas);
    window.addEventListener('scroll', () => render.postMessage({ type: 'size', ...size() }), { passive: true });

    const forward = (e) => {
        const event = { type: e.type };
        for (const f of fields) if (e[f] !== undefined) event[f] = e[f];
        render.postMessage({ type: 'event', event });
    };
    canvas.addEventListener('pointerdown', (e) => {
        canvas.setPointerCapture(e.pointerId);
        canvas.focus();
        forward(e);
    });
    // A move without a button down asks what lies under the pointer, at most once a frame.
    let pickAsked = false;
    canvas.addEventListener('pointermove', (e) => {
        forward(e);
        if (e.buttons || pickAsked) return;
        pickAsked = true;
        requestAnimationFrame(() => {
            pickAsked = false;
            render.postMessage({ type: 'pick', x: e.offsetX, y: e.offsetY });
        });
    });
    for (const type of ['pointerup', 'pointercancel']) canvas.addEventListener(type, forward);
    canvas.addEventListener('pointerleave', () => onPicked({}));
    canvas.addEventListener(
        'wheel',
        (e) => {
            e.preventDefault();
            forward(e);
        },
        { passive: false },
    );
    canvas.addEventListener('contextmenu', (e) => e.preventDefault());
    // On the focused view the arrow keys turn it and + and - zoom.
    const keys = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', '+', '=', '-']);
    canvas.addEventListener('keydown', (e) => {
        if (!keys.has(e.key)) return;
        e.preventDefault();
        render.postMessage({ type: 'key', key: e.key });
    });

    return {
        // Both objects' positions (x, y, z per vertex) and their faces'
        // triangles; nulls clear the view. The arrays are handed on to the
        // view's worker: the caller loses them.
        setObjects(target, base) {
            if (!target || !base) return render.postMessage({ type: 'objects' });
            const message = { type: 'objects', target: target.positions, base: base.positions, targetTriangles: target.triangles, baseTriangles: base.triangles };
            render.postMessage(message, [target.positions.buffer, base.positions.buffer, target.triangles.buffer, base.triangles.buffer]);
        },
        // The moves of a preview, handed on likewise.
        setMoves(vertices, bases) {
            if (!vertices) return render.postMessage({ type: 'moves' });
            render.postMessage({ type: 'moves', vertices, bases }, [vertices.buffer, bases.buffer]);
        },
        showAfter: (on) => render.postMessage({ type: 'after', on }),
        fit: () => render.postMessage({ type: 'fit' }),
        // What lies at canvas pixel (x, y): answered through onPicked.
        pick: (x, y) => render.postMessage({ type: 'pick', x, y }),
        // Resolves once every change handed to the view so far is drawn.
        drawn: () =>
            new Promise((resolve) => {
                const id = ++lastSync;
                syncs.set(id, resolve);
                render.postMessage({ type: 'sync', id });
            }),
    };
}
