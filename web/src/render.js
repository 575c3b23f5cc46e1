// The 3D view's own worker: three.js draws into the page's canvas handed
// over as an OffscreenCanvas, so however long a frame of a large object
// takes (software WebGL draws a million points slowly), the page itself
// never waits on it. The camera orbits the middle of the two objects.
//   init {canvas, width, height, ratio}    size {width, height, ratio}
//   objects {target, base} | objects {}    moves {vertices, bases}
//   orbit {dx, dy} (radians)   zoom {factor}   fit
// Replies: ready | no-webgl; drawn {frame} after each frame.
import * as THREE from 'three';

const colours = { target: 0x8a8f98, base: 0x3b82f6, moved: 0xf97316, line: 0xea580c };

let renderer = null;
const scene = new THREE.Scene();
const camera = new THREE.PerspectiveCamera(45, 1, 0.01, 1000);
const orbit = { center: new THREE.Vector3(), radius: 10, theta: 0.55, phi: 1.05 };
let fitRadius = 10;
let sphere = new THREE.Sphere();
let bounds = new THREE.Box3();
let target = null;
let base = null;
let moved = null;
let lines = null;
let pending = false;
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

function geometryOf(positions) {
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(positions, 3));
    geometry.boundingSphere = sphere;
    return geometry;
}

function points(positions, colour, size) {
    return new THREE.Points(geometryOf(positions), new THREE.PointsMaterial({ color: colour, size, sizeAttenuation: false }));
}

function drop(object) {
    if (object) {
        scene.remove(object);
        object.geometry.dispose();
        object.material.dispose();
    }
    return null;
}

function placeCamera() {
    const { center, radius, theta, phi } = orbit;
    camera.position.setFromSphericalCoords(radius, phi, theta).add(center);
    camera.near = radius / 1000;
    camera.far = radius * 10;
    camera.lookAt(center);
    camera.updateProjectionMatrix();
}

function fit() {
    if (bounds.isEmpty()) return;
    orbit.center.copy(sphere.center);
    fitRadius = Math.max(sphere.radius, 1e-6) / Math.sin((camera.fov * Math.PI) / 360);
    orbit.radius = fitRadius;
}

function draw() {
    if (pending || !renderer) return;
    pending = true;
    setTimeout(() => {
        pending = false;
        placeCamera();
        renderer.render(scene, camera);
        postMessage({ type: 'drawn', frame: ++frame });
    });
}

const handlers = {
    init({ canvas, width, height, ratio }) {
        try {
            renderer = new THREE.WebGLRenderer({ canvas, antialias: false });
        } catch {
            postMessage({ type: 'no-webgl' });
            return;
        }
        renderer.setClearColor(0xffffff);
        handlers.size({ width, height, ratio });
        postMessage({ type: 'ready' });
    },
    size({ width, height, ratio }) {
        if (!renderer) return;
        renderer.setPixelRatio(ratio);
        renderer.setSize(width, height, false);
        camera.aspect = width / Math.max(height, 1);
    },
    objects({ target: targetPositions, base: basePositions }) {
        target = drop(target);
        base = drop(base);
        moved = drop(moved);
        lines = drop(lines);
        if (!targetPositions) {
            bounds = new THREE.Box3();
            return;
        }
        bounds = boundsOf([targetPositions, basePositions]);
        sphere = bounds.isEmpty() ? new THREE.Sphere() : bounds.getBoundingSphere(new THREE.Sphere());
        base = points(basePositions, colours.base, 3);
        target = points(targetPositions, colours.target, 3);
        scene.add(base, target);
        fit();
    },
    // Target vertex vertices[i] moves onto base vertex bases[i].
    moves({ vertices, bases }) {
        moved = drop(moved);
        lines = drop(lines);
        if (!target || !vertices || vertices.length === 0) return;
        const from = target.geometry.attributes.position.array;
        const to = base.geometry.attributes.position.array;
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
        lines = new THREE.LineSegments(geometryOf(segments), new THREE.LineBasicMaterial({ color: colours.line }));
        moved = points(at, colours.moved, 6);
        scene.add(lines, moved);
    },
    orbit({ dx, dy }) {
        orbit.theta -= dx;
        orbit.phi = Math.min(Math.PI - 1e-3, Math.max(1e-3, orbit.phi - dy));
    },
    zoom({ factor }) {
        orbit.radius = Math.min(fitRadius * 20, Math.max(fitRadius * 1e-4, orbit.radius * factor));
    },
    fit,
};

onmessage = ({ data }) => {
    handlers[data.type](data);
    draw();
};
