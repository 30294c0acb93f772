// The site's service worker: keeps one whole version of the site in a cache of its own, so the
// game starts and plays with no network once it has been loaded, and never mixes two versions
// (every file but the page, this worker, the manifest, the icon and the text pages has its
// content's hash in its name).
//
// Install: caches every file of this version (the page has usually put the big ones there
// already). Activate: drops the caches of other versions and takes the open pages. Fetch: this
// site's files from the cache, then from the network; a page load offline gets the cached page.
// An update arrives as a new worker (its version differs); the browser checks for one on every
// start with a network, and the new version is what the next start runs.
"use strict";

const VERSION = "@VERSION@";
const CACHE = "solarsystem-" + VERSION;
const FILES = @PRECACHE@;

self.addEventListener("install", (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    for (const name of FILES) {
      const url = new URL(name, self.registration.scope).href;
      if (await cache.match(url)) continue;
      const res = await fetch(url, { cache: "no-cache" });
      if (!res.ok) throw new Error(url + " answered " + res.status);
      await cache.put(url, res);
    }
    await self.skipWaiting();
  })());
});

self.addEventListener("activate", (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys())
      if (name.startsWith("solarsystem-") && name !== CACHE) await caches.delete(name);
    await self.clients.claim();
  })());
});

self.addEventListener("fetch", (event) => {
  const req = event.request;
  if (req.method !== "GET" || new URL(req.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    const hit = await cache.match(req, { ignoreSearch: req.mode === "navigate" });
    if (hit) return hit;
    if (req.mode === "navigate") {
      try {
        return await fetch(req);
      } catch (e) {
        const page = await cache.match(self.registration.scope);
        if (page) return page;
        throw e;
      }
    }
    return fetch(req);
  })());
});
