// @ts-check
// The 3D view's own worker: three.js draws into the page's canvas handed
// over as an OffscreenCanvas, so however long a frame of a large object
// takes (software WebGL draws a million points slowly), the page itself
// never waits on it. The objects' faces are shaded, their vertices drawn as
// points, and the moving vertices with their lines on top; the library's
// orbit controls turn, pan and zoom the camera, fed with the canvas's
// pointer and wheel events, which the page forwards.
//   init {canvas, width, height, ratio}    size {width, height, ratio, left, top}
//   objects {target, base, targetTriangles, baseTriangles} | objects {}
//   moves {vertices, bases}   after {on}   event {event}   key {key}   fit
//   pick {x, y}  (canvas pixels)   sync {id}
// Replies: ready | no-webgl; drawn {frame} after each frame; synced {id}
//   once every message before sync {id} is drawn;
//   picked {role, index, position, onto, baseIndex, distance} | picked {}
import * as THREE from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';

const colours = { target: 0x8a8f98, base: 0x3b82f6, moved: 0xf97316, line: 0xea580c };

// What the orbit controls take for the canvas: the page's events arrive
// here and are dispatched as they came; the element is its own document,
// so that the controls' listeners there hear the moves and releases too.
class CanvasStandIn extends EventTarget {
    constructor() {
        super();
        this.style = {};
        this.clientWidth = 1;
        this.clientHeight = 1;
        this.left = 0;
        this.top = 0;
        this.ownerDocument = this;
    }
    getBoundingClientRect() {
        return { left: this.left, top: this.top, width: this.clientWidth, height: this.clientHeight, x: this.left, y: this.top, right: this.left + this.clientWidth, bottom: this.top + this.clientHeight };
    }
    getRootNode() {
        return this;
    }
    setPointerCapture() {}
    releasePointerCapture() {}
    hasPointerCapture() {
        return false;
    }
}

let renderer = null;
const scene = new THREE.Scene();
const camera = new THREE.PerspectiveCamera(45, 1, 0.01, 1000);
const standIn = new CanvasStandIn();
const controls = new OrbitControls(camera, standIn);
controls.enableDamping = false;
scene.add(new THREE.HemisphereLight(0xffffff, 0x8090a0, 2.2));
const sun = new THREE.DirectionalLight(0xffffff, 1.4);
scene.add(camera);
camera.add(sun);
sun.position.set(0.5, 1, 0.25);

let sphere = new THREE.Sphere();
let bounds = new THREE.Box3();
const parts = {}; // target, base, targetMesh, baseMesh, moved, lines
let original = null; // the target's positions as read
let moves = null; // { vertices, bases }
let showAfter = false;
let pending = false;
const syncAsks = []; // sync asks answered once the pending frame is drawn
let frame = 0;

// Vertices with a non-finite coordinate are left out of the bounds, and the
// bounds are given to three.js rather than worked out over such positions.
function boundsOf(arrays) {
    const box = new THREE.Box3();
    const p = new THREE.Vector3();
    for (const a of arrays)
        for (let i = 0; i + 2 < a.length; i += 3)
            if (Number.isFinite(a[i]) && Number.isFinite(a[i + 1]) && Number.isFinite(a[i + 2]))
                box.expandByPoint(p.set(a[i], a[i + 1], a[i + 2]));
    return box;
}

// Positions as an array (x, y, z per vertex) or an attribute that another
// geometry shares.
function geometryOf(positions, triangles) {
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', positions.isBufferAttribute ? positions : new THREE.BufferAttribute(positions, 3));
    if (triangles) geometry.setIndex(new THREE.BufferAttribute(triangles, 1));
    geometry.boundingSphere = sphere;
    geometry.boundingBox = bounds;
    return geometry;
}

function points(geometry, colour, size, onTop) {
    const material = new THREE.PointsMaterial({ color: colour, size, sizeAttenuation: false, depthTest: !onTop });
    const p = new THREE.Points(geometry, material);
    if (onTop) p.renderOrder = 2;
    return p;
}

// Flat-shaded faces, both sides lit; the base a little see-through so that
// the target shows where the two lie over each other.
function mesh(geometry, colour, opacity) {
    const material = new THREE.MeshLambertMaterial({ color: colour, side: THREE.DoubleSide, flatShading: true, transparent: opacity < 1, opacity, polygonOffset: true, polygonOffsetFactor: 1, polygonOffsetUnits: 1 });
    return new THREE.Mesh(geometry, material);
}

function drop(name) {
    const object = parts[name];
    if (object) {
        scene.remove(object);
        object.geometry.dispose();
        object.material.dispose();
    }
    parts[name] = null;
}

function fit() {
    if (bounds.isEmpty()) return;
    const distance = Math.max(sphere.radius, 1e-6) / Math.sin((camera.fov * Math.PI) / 360);
    const direction = new THREE.Vector3().setFromSphericalCoords(1, 1.05, 0.55);
    controls.target.copy(sphere.center);
    camera.position.copy(sphere.center).addScaledVector(direction, distance);
    controls.minDistance = distance * 1e-4;
    controls.maxDistance = distance * 20;
    controls.update();
}

function draw() {
    if (pending || !renderer) return;
    pending = true;
    setTimeout(() => {
        pending = false;
        const distance = camera.position.distanceTo(controls.target);
        camera.near = Math.max(distance / 1000, sphere.radius * 1e-6);
        camera.far = distance + sphere.radius * 4 + 1e-6;
        camera.updateProjectionMatrix();
        renderer.render(scene, camera);
        postMessage({ type: 'drawn', frame: ++frame });
        for (const id of syncAsks.splice(0)) postMessage({ type: 'synced', id });
    });
}
controls.addEventListener('change', draw);

// The target as it is before the snap, or after it (each moving vertex on
// the base vertex it moves onto).
function placeTarget() {
    if (!parts.target) return;
    const shown = parts.target.geometry.attributes.position;
    shown.array.set(original);
    if (showAfter && moves) {
        const to = parts.base.geometry.attributes.position.array;
        for (let i = 0; i < moves.vertices.length; i++)
            for (let k = 0; k < 3; k++) shown.array[3 * moves.vertices[i] + k] = to[3 * moves.bases[i] + k];
    }
    shown.needsUpdate = true;
    if (parts.moved) parts.moved.visible = !showAfter;
    if (parts.lines) parts.lines.visible = !showAfter;
}

// The vertex under a point of the canvas, nearest the camera, within a few pixels.
function pick(x, y) {
    const raycaster = new THREE.Raycaster();
    const pointer = new THREE.Vector2((x / standIn.clientWidth) * 2 - 1, 1 - (y / standIn.clientHeight) * 2);
    raycaster.setFromCamera(pointer, camera);
    // Six pixels at the distance of the objects' middle.
    const distance = camera.position.distanceTo(controls.target);
    raycaster.params.Points.threshold = (6 * 2 * distance * Math.tan((camera.fov * Math.PI) / 360)) / standIn.clientHeight;
    const hits = raycaster.intersectObjects([parts.target, parts.base].filter(Boolean), false);
    if (!hits.length) return {};
    const hit = hits[0];
    const role = hit.object === parts.target ? 'target' : 'base';
    const index = hit.index;
    const at = hit.object.geometry.attributes.position.array;
    const position = [at[3 * index], at[3 * index + 1], at[3 * index + 2]];
    const reply = { role, index, position };
    if (role === 'target' && moves) {
        // The moves are in vertex order: found by halving.
        let lo = 0;
        let hi = moves.vertices.length;
        while (lo < hi) {
            const mid = (lo + hi) >> 1;
            if (moves.vertices[mid] < index) lo = mid + 1;
            else hi = mid;
        }
        if (moves.vertices[lo] === index) {
            const b = moves.bases[lo];
            const to = parts.base.geometry.attributes.position.array;
            reply.baseIndex = b;
            reply.onto = [to[3 * b], to[3 * b + 1], to[3 * b + 2]];
            const from = original;
            reply.distance = Math.hypot(from[3 * index] - reply.onto[0], from[3 * index + 1] - reply.onto[1], from[3 * index + 2] - reply.onto[2]);
            reply.position = [from[3 * index], from[3 * index + 1], from[3 * index + 2]];
        }
    }
    return reply;
}

// Keys on the focused view: the arrows turn it, + and - zoom.
const keySteps = {
    ArrowLeft: () => controls.rotateLeft(0.1),
    ArrowRight: () => controls.rotateLeft(-0.1),
    ArrowUp: () => controls.rotateUp(0.1),
    ArrowDown: () => controls.rotateUp(-0.1),
    // The controls' dolly out brings the camera nearer (the scene grows).
    '+': () => controls.dollyOut(1.25),
    '=': () => controls.dollyOut(1.25),
    '-': () => controls.dollyIn(1.25),
};

const handlers = {
    init({ canvas, width, height, ratio }) {
        try {
            renderer = new THREE.WebGLRenderer({ canvas, antialias: true });
        } catch {
            postMessage({ type: 'no-webgl' });
            return;
        }
        renderer.setClearColor(0xffffff);
        handlers.size({ width, height, ratio });
        postMessage({ type: 'ready' });
    },
    size({ width, height, ratio, left = 0, top = 0 }) {
        Object.assign(standIn, { clientWidth: Math.max(width, 1), clientHeight: Math.max(height, 1), left, top });
        if (!renderer) return;
        renderer.setPixelRatio(ratio);
        renderer.setSize(width, height, false);
        camera.aspect = width / Math.max(height, 1);
    },
    objects({ target, base, targetTriangles, baseTriangles }) {
        for (const name of ['target', 'base', 'targetMesh', 'baseMesh', 'moved', 'lines']) drop(name);
        moves = null;
        if (!target) {
            bounds = new THREE.Box3();
            original = null;
            return;
        }
        bounds = boundsOf([target, base]);
        sphere = bounds.isEmpty() ? new THREE.Sphere() : bounds.getBoundingSphere(new THREE.Sphere());
        original = target.slice();
        // Each object's points and faces share its positions.
        const targetAt = new THREE.BufferAttribute(target, 3);
        const baseAt = new THREE.BufferAttribute(base, 3);
        parts.base = points(geometryOf(baseAt), colours.base, 3, false);
        parts.target = points(geometryOf(targetAt), colours.target, 3, false);
        if (baseTriangles && baseTriangles.length) parts.baseMesh = mesh(geometryOf(baseAt, baseTriangles), 0x9ab8f0, 0.55);
        if (targetTriangles && targetTriangles.length) parts.targetMesh = mesh(geometryOf(targetAt, targetTriangles), 0xc9ccd2, 1);
        scene.add(...['targetMesh', 'baseMesh', 'base', 'target'].map((n) => parts[n]).filter(Boolean));
        fit();
    },
    // Target vertex vertices[i] moves onto base vertex bases[i].
    moves({ vertices, bases }) {
        drop('moved');
        drop('lines');
        moves = vertices && vertices.length ? { vertices, bases } : null;
        if (!parts.target || !moves) return placeTarget();
        const from = original;
        const to = parts.base.geometry.attributes.position.array;
        const at = new Float32Array(3 * vertices.length);
        const segments = new Float32Array(6 * vertices.length);
        for (let i = 0; i < vertices.length; i++) {
            const a = 3 * vertices[i];
            const b = 3 * bases[i];
            for (let k = 0; k < 3; k++) {
                at[3 * i + k] = from[a + k];
                segments[6 * i + k] = from[a + k];
                segments[6 * i + 3 + k] = to[b + k];
            }
        }
        parts.lines = new THREE.LineSegments(geometryOf(segments), new THREE.LineBasicMaterial({ color: colours.line, depthTest: false }));
        parts.lines.renderOrder = 1;
        parts.moved = points(geometryOf(at), colours.moved, 6, true);
        scene.add(parts.lines, parts.moved);
        placeTarget();
    },
    after({ on }) {
        showAfter = on;
        placeTarget();
    },
    // A pointer or wheel event of the canvas, its fields as the page read them.
    event({ event: { type, ...fields } }) {
        const e = new Event(type, { cancelable: true });
        Object.assign(e, fields);
        standIn.dispatchEvent(e);
    },
    key({ key }) {
        if (keySteps[key]) {
            keySteps[key]();
            controls.update();
        }
    },
    fit,
    sync({ id }) {
        if (pending) syncAsks.push(id);
        else postMessage({ type: 'synced', id });
    },
    pick({ x, y }) {
        postMessage({ type: 'picked', ...(parts.target ? pick(x, y) : {}) });
    },
};

onmessage = ({ data }) => {
    handlers[data.type](data);
    if (data.type !== 'event' && data.type !== 'pick' && data.type !== 'sync') draw();
};
