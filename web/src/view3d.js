// The 3D view as the page sees it: the target's and the base's vertices as
// points, the target vertices that would move highlighted, each with a short
// line to the base vertex it moves onto. Drawn by three.js in a worker of
// its own (render.js) on the canvas handed over to it; here only the
// pointer, the wheel and the keys are turned into orbit and zoom. Without
// WebGL (or a canvas that can be handed over), create() returns null and the
// page goes on without a view.

function webglAvailable() {
    const probe = document.createElement('canvas');
    return !!(probe.getContext('webgl2') || probe.getContext('webgl'));
}

export function create(canvas, onNoWebGL) {
    if (!canvas.transferControlToOffscreen || !webglAvailable()) return null;
    const offscreen = canvas.transferControlToOffscreen();
    const render = new Worker('render.js', { type: 'module' });
    const size = () => ({ width: canvas.clientWidth, height: canvas.clientHeight, ratio: window.devicePixelRatio || 1 });
    render.postMessage({ type: 'init', canvas: offscreen, ...size() }, [offscreen]);
    render.onmessage = ({ data }) => {
        if (data.type === 'no-webgl') onNoWebGL();
        if (data.type === 'drawn') canvas.dataset.frame = String(data.frame);
    };
    new ResizeObserver(() => render.postMessage({ type: 'size', ...size() })).observe(canvas);

    // Dragging orbits, the wheel zooms; on the focused view the arrow keys
    // orbit and + and - zoom.
    let last = null;
    canvas.addEventListener('pointerdown', (e) => {
        canvas.setPointerCapture(e.pointerId);
        last = { x: e.clientX, y: e.clientY };
    });
    canvas.addEventListener('pointermove', (e) => {
        if (!last) return;
        const dx = ((e.clientX - last.x) / canvas.clientHeight) * Math.PI;
        const dy = ((e.clientY - last.y) / canvas.clientHeight) * Math.PI;
        last = { x: e.clientX, y: e.clientY };
        render.postMessage({ type: 'orbit', dx, dy });
    });
    canvas.addEventListener('pointerup', () => (last = null));
    canvas.addEventListener(
        'wheel',
        (e) => {
            e.preventDefault();
            render.postMessage({ type: 'zoom', factor: Math.exp(e.deltaY * 0.001) });
        },
        { passive: false },
    );
    const keys = {
        ArrowLeft: { type: 'orbit', dx: -0.1, dy: 0 },
        ArrowRight: { type: 'orbit', dx: 0.1, dy: 0 },
        ArrowUp: { type: 'orbit', dx: 0, dy: -0.1 },
        ArrowDown: { type: 'orbit', dx: 0, dy: 0.1 },
        '+': { type: 'zoom', factor: 0.8 },
        '=': { type: 'zoom', factor: 0.8 },
        '-': { type: 'zoom', factor: 1.25 },
    };
    canvas.addEventListener('keydown', (e) => {
        const message = keys[e.key];
        if (!message) return;
        e.preventDefault();
        render.postMessage(message);
    });

    return {
        // Both objects' positions (x, y, z per vertex); nulls clear the view.
        // The arrays are handed on to the view's worker: the caller loses them.
        setObjects(target, base) {
            if (!target || !base) return render.postMessage({ type: 'objects' });
            render.postMessage({ type: 'objects', target, base }, [target.buffer, base.buffer]);
        },
        // The moves of a preview, handed on likewise.
        setMoves(vertices, bases) {
            if (!vertices) return render.postMessage({ type: 'moves' });
            render.postMessage({ type: 'moves', vertices, bases }, [vertices.buffer, bases.buffer]);
        },
        fit: () => render.postMessage({ type: 'fit' }),
    };
}
