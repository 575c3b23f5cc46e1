// The page's service worker: keeps the page's own built files, so that the
// page opens again without a network once it has been opened. It answers
// only requests for those files, from its cache first (the network when the
// cache has none yet); it asks nothing of any other address.
const version = 'morvane-page-__BUILD__';
const files = ['./', 'index.html', 'app.js', 'style.css', 'manifest.webmanifest', 'icon.svg'];

self.addEventListener('install', (event) => {
    event.waitUntil(
        caches
            .open(version)
            .then((cache) => cache.addAll(files))
            .then(() => self.skipWaiting()),
    );
});

self.addEventListener('activate', (event) => {
    event.waitUntil(
        caches
            .keys()
            .then((keys) => Promise.all(keys.filter((k) => k !== version).map((k) => caches.delete(k))))
            .then(() => self.clients.claim()),
    );
});

self.addEventListener('fetch', (event) => {
    const url = new URL(event.request.url);
    if (event.request.method !== 'GET' || url.origin !== self.location.origin) return;
    const path = url.pathname.slice(new URL(self.registration.scope).pathname.length);
    if (!files.includes(path === '' ? './' : path)) return;
    event.respondWith(
        caches.open(version).then(async (cache) => (await cache.match(event.request, { ignoreSearch: true })) || fetch(event.request)),
    );
});
