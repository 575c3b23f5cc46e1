// The 3D view: the target's and the base's vertices as points, the target
// vertices that would move highlighted, each with a short line to the base
// vertex it moves onto. Orbit with the mouse (or the arrow keys on the
// view), zoom with the wheel, fit to both objects. Drawn only when something
// changed. Without WebGL, create() returns null and the page goes on without.
import * as THREE from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';

const colours = { target: 0x8a8f98, base: 0x3b82f6, moved: 0xf97316, line: 0xea580c };

// `sphere` bounds the finite positions: a vertex with a non-finite
// coordinate is drawn nowhere, and must not spoil the bounds three.js
// would work out itself.
function pointCloud(positions, colour, size, sphere) {
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(positions, 3));
    geometry.boundingSphere = sphere;
    const material = new THREE.PointsMaterial({ color: colour, size, sizeAttenuation: false });
    return new THREE.Points(geometry, material);
}

// Vertices with a non-finite coordinate are left out of the view's bounds.
function boundsOf(arrays) {
    const box = new THREE.Box3();
    const p = new THREE.Vector3();
    for (const a of arrays) {
        for (let i = 0; i + 2 < a.length; i += 3) {
            if (!Number.isFinite(a[i]) || !Number.isFinite(a[i + 1]) || !Number.isFinite(a[i + 2])) continue;
            box.expandByPoint(p.set(a[i], a[i + 1], a[i + 2]));
        }
    }
    return box;
}

export function create(canvas) {
    let renderer;
    try {
        renderer = new THREE.WebGLRenderer({ canvas, antialias: true });
    } catch {
        return null;
    }
    renderer.setPixelRatio(window.devicePixelRatio || 1);
    renderer.setClearColor(0xffffff);
    const scene = new THREE.Scene();
    const camera = new THREE.PerspectiveCamera(45, 1, 0.01, 1000);
    const controls = new OrbitControls(camera, canvas);
    controls.listenToKeyEvents(canvas);
    let target = null;
    let base = null;
    let moved = null;
    let lines = null;
    let bounds = new THREE.Box3();
    let sphere = new THREE.Sphere();
    let pending = false;

    function draw() {
        if (pending) return;
        pending = true;
        requestAnimationFrame(() => {
            pending = false;
            const w = canvas.clientWidth;
            const h = canvas.clientHeight;
            if (canvas.width !== Math.floor(w * renderer.getPixelRatio())) {
                renderer.setSize(w, h, false);
                camera.aspect = w / Math.max(h, 1);
                camera.updateProjectionMatrix();
            }
            renderer.render(scene, camera);
        });
    }
    controls.addEventListener('change', draw);
    new ResizeObserver(draw).observe(canvas);

    function drop(object) {
        if (!object) return null;
        scene.remove(object);
        object.geometry.dispose();
        object.material.dispose();
        return null;
    }

    function fit() {
        if (bounds.isEmpty()) return draw();
        const radius = Math.max(sphere.radius, 1e-6);
        const distance = radius / Math.sin((camera.fov * Math.PI) / 360);
        const direction = new THREE.Vector3(0.6, 0.5, 1).normalize();
        camera.position.copy(sphere.center).addScaledVector(direction, distance);
        camera.near = distance / 1000;
        camera.far = distance * 10;
        camera.updateProjectionMatrix();
        controls.target.copy(sphere.center);
        controls.update();
        draw();
    }

    return {
        // Both objects' positions (x, y, z per vertex); null clears the view.
        setObjects(targetPositions, basePositions) {
            target = drop(target);
            base = drop(base);
            moved = drop(moved);
            lines = drop(lines);
            if (!targetPositions || !basePositions) {
                bounds = new THREE.Box3();
                return draw();
            }
            bounds = boundsOf([targetPositions, basePositions]);
            sphere = bounds.isEmpty() ? new THREE.Sphere() : bounds.getBoundingSphere(new THREE.Sphere());
            base = pointCloud(basePositions, colours.base, 3, sphere);
            target = pointCloud(targetPositions, colours.target, 3, sphere);
            scene.add(base, target);
            fit();
        },
        // The moves of a preview: target vertex i goes onto base vertex bases[i].
        setMoves(vertices, bases) {
            moved = drop(moved);
            lines = drop(lines);
            if (!target || !vertices || vertices.length === 0) return draw();
            const from = target.geometry.attributes.position.array;
            const to = base.geometry.attributes.position.array;
            const points = new Float32Array(3 * vertices.length);
            const segments = new Float32Array(6 * vertices.length);
            for (let i = 0; i < vertices.length; i++) {
                const a = 3 * vertices[i];
                const b = 3 * bases[i];
                for (let k = 0; k < 3; k++) {
                    points[3 * i + k] = from[a + k];
                    segments[6 * i + k] = from[a + k];
                    segments[6 * i + 3 + k] = to[b + k];
                }
            }
            moved = pointCloud(points, colours.moved, 6, sphere);
            const geometry = new THREE.BufferGeometry();
            geometry.setAttribute('position', new THREE.BufferAttribute(segments, 3));
            geometry.boundingSphere = sphere;
            lines = new THREE.LineSegments(geometry, new THREE.LineBasicMaterial({ color: colours.line }));
            scene.add(lines, moved);
            draw();
        },
        fit,
        draws: () => renderer.info.render.frame,
    };
}
