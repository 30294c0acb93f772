// The web build in a real browser: serves the deployable site (build-web/site/, precompressed
// files as a server that serves them would) on a loopback port, loads it in Debian's headless
// chromium (driven by puppeteer-core, no browser download) and checks, each page in a browser
// context of its own,
//   0. the page around the game: the loading screen on a slow connection (title picture, progress
//      in numbers); each failed download (the packages answering 404, cut short, the code
//      stalling) with a message naming it and a retry that starts the game; a start with no
//      IndexedDB (the game plays, the page says once that scores are not kept); an upright phone
//      (the turn picture shown, the game playable, gone when turned); unset store and publisher
//      addresses (nothing opens, the music plays on);
// and then in one tab, opened from another page,
//   1. the home screen appears, matching the headless runner's screenshot at the same size,
//   2. a hidden tab is the background and is silent (the page's audio output measured by an
//      analyser); each host button does its page action (the privacy and agreement texts, a store
//      page, the publisher's page with the music back on return, the exit button keeping home);
//      a click on Games opens the theme screen (and a finger's tap); Escape and the browser's back
//      gesture lead back,
//   3. with no network after that first visit, the page starts again from the service worker's
//      copy and a moon game played to its end shows the result panel with a score; back there
//      (the exit request) leads home,
//   4. after a reload the theme screen shows that score as the moon game's best; the more-games
//      panel shows its built-in set; a new version on the server is taken on the next start;
//      back on the home screen leaves the page for the one before,
//      the page turned from landscape to portrait and back lays home and a running moon game out
//      again for the new size (checkPageTurns),
//   5. the HTTP client on the browser's fetch behaves as on the desktop (a check program of its own).
// Screenshots: build-web/webtest-{home,loading,failure,portrait,privacy}.png.
// Then it reports the budgets: the first frame after the page's load, and the compressed size of
// the download. Exit status 0 when every check passed.
//
//   node web/test/webtest.js   (./dev test-web runs it after building; NODE_PATH finds
//                               puppeteer-core)
//
// The scene is read through the game's `_solar_web_dump` export (the headless runner's dump
// format); clicks are real mouse events on the canvas, placed from design units.
"use strict";

const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const zlib = require("zlib");
const { execFileSync } = require("child_process");
const puppeteer = require("puppeteer-core");

const ROOT = path.resolve(__dirname, "..", "..");
const WEB = path.join(ROOT, "build-web");
const RUNNER = path.join(ROOT, "build", "solarsystem");
const CHROMIUM = process.env.SOLAR_CHROMIUM || "/usr/bin/chromium";
const WIDTH = 1170, HEIGHT = 540;  // the viewport: the canvas then fills it at the design's aspect
const DESIGN_H = 540;

// Home screen against the runner: at most this share of pixels may differ by more than
// PIXEL_DIFF in a channel (WebGL rasterises edges slightly differently from the software
// renderer). The two big buttons are left out: one of them, chosen at random by the wall clock,
// pulses.
const PIXEL_DIFF = 48;
const MAX_DIFFERENT_SHARE = 0.03;

let failures = 0;
function check(ok, what) {
  console.log((ok ? "ok   " : "FAIL ") + what);
  if (!ok) failures++;
  return ok;
}

const SITE = path.join(WEB, "site");  // the deployable site, as ./dev web makes it
const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm",
  ".data": "application/octet-stream", ".png": "image/png", ".ico": "image/x-icon",
  ".webmanifest": "application/manifest+json" };
const CHECKS = ["http_fetch_check.js", "http_fetch_check.wasm"];

// What the test server does besides serving the site: faults on the game's files ("404", "cut"
// after a part, "stall" after a part, "slow" in small timed pieces; by kind: "js", "wasm", "data"),
// no network at all, a second version of the site (a new build, as far as the browser can tell),
// and the page's settings.
const server = { faults: {}, offline: false, version2: false, settings: null, stalled: [], requests: [] };
// The picture packages of each density and their loaders (docs/picture-sets.md); while
// `withhold` names a set ("2x", "3x") its package and loader are missing (the page must fall back
// to the set below).
const pictureSetOf = (name) => (/^solarsystem-(\dx)\.[0-9a-f]+\.(js|data)$/.exec(name) || [])[1] || null;
server.withhold = null;
const kindOf = (name) => (/^solarsystem\.[0-9a-f]+\.(js|wasm|data)$/.exec(name) || [])[1] || null;

function settingsFor(port) {
  return { privacyUrl: "privacy.html#privacy", agreementUrl: "privacy.html#agreement",
    storeUrl: "http://127.0.0.1:" + port + "/store/{package}", publisherUrl: "http://127.0.0.1:" + port + "/publisher",
    parentalGate: false, stallSeconds: 3 };
}

// The page with the test's settings (and the second version's mark and version).
function pageText() {
  let text = fs.readFileSync(path.join(SITE, "index.html"), "utf8");
  if (server.settings)
    text = text.replace(/(<script id="solar-settings" type="application\/json">)[^<]*(<\/script>)/,
      (m, a, b) => a + JSON.stringify(server.settings) + b);
  if (server.version2)
    text = text.replace(/"version": ?"([0-9a-f]+)"/, (m, v) => '"version": "' + v + '-2"').replace("<body>", "<body data-version=\"2\">");
  return text;
}
function workerText() {
  let text = fs.readFileSync(path.join(SITE, "sw.js"), "utf8");
  if (server.version2) text = text.replace(/const VERSION = "([0-9a-f]+)"/, (m, v) => 'const VERSION = "' + v + '-2"');
  return text;
}

// Sends a site file, precompressed when the browser takes it, with the fault asked for its kind.
function sendFile(req, res, name) {
  const accepts = String(req.headers["accept-encoding"] || "");
  let file = path.join(SITE, name), encoding = null;
  for (const [enc, ext] of [["br", ".br"], ["gzip", ".gz"]]) {
    if (accepts.includes(enc) && fs.existsSync(file + ext)) { file += ext; encoding = enc; break; }
  }
  const data = fs.readFileSync(file);
  const headers = { "Content-Type": TYPES[path.extname(name)] || "application/octet-stream",
    "Cache-Control": "no-store", "Content-Length": data.length };
  if (encoding) headers["Content-Encoding"] = encoding;
  const fault = server.faults[kindOf(name)];
  if (fault === "404") return res.writeHead(404).end();
  res.writeHead(200, headers);
  if (fault === "cut") {
    res.write(data.subarray(0, Math.floor(data.length * 0.3)), () => req.socket.destroy());
  } else if (fault === "stall") {
    res.write(data.subarray(0, Math.floor(data.length * 0.1)));
    server.stalled.push(req.socket);
  } else if (fault === "slow") {
    let at = 0;
    const piece = 128 * 1024;
    const next = () => {
      if (res.destroyed) return;
      if (at >= data.length) return res.end();
      res.write(data.subarray(at, at + piece));
      at += piece;
      setTimeout(next, 60);
    };
    next();
  } else {
    res.end(data);
  }
}

// The page that runs the HTTP client check (tests/web/http_fetch_check.cpp) and the replies it
// asks for.
const fetchCheckPage = (refusedPort) => "<!doctype html><html><body><script>var Module = {}; " +
  "window.refusedPort = " + refusedPort + ";</script><script src=\"http_fetch_check.js\"></script></body></html>";
// A loopback port nobody listens on (bound, then closed).
function closedPort() {
  return new Promise((resolve) => {
    const s = http.createServer();
    s.listen(0, "127.0.0.1", () => {
      const port = s.address().port;
      s.close(() => resolve(port));
    });
  });
}
let refusedPort = 0;
function answerHttpCheck(name, res) {
  switch (name) {
    case "http/hello": res.writeHead(200, { "Content-Type": "text/plain" }).end("hello"); return true;
    case "http/missing": res.writeHead(404, { "Content-Type": "text/plain" }).end("nope"); return true;
    case "http/redirect": res.writeHead(302, { Location: "/http/hello" }).end(); return true;
    case "http/big": res.writeHead(200, { "Content-Type": "application/octet-stream" }).end(Buffer.alloc(5000, 7)); return true;
    case "http/slow": setTimeout(() => res.writeHead(200).end("late"), 2000); return true;
    default: return false;
  }
}

function serve() {
  const http1 = http.createServer((req, res) => {
    if (server.offline) return req.socket.destroy();
    let name = decodeURIComponent(new URL(req.url, "http://x").pathname).replace(/^\/+/, "");
    server.requests.push(name);
    if (name === "") name = "index.html";
    if (name === "http-fetch-check.html") {
      res.writeHead(200, { "Content-Type": TYPES[".html"], "Cache-Control": "no-store" }).end(fetchCheckPage(refusedPort));
      return;
    }
    if (answerHttpCheck(name, res)) return;
    if (name === "before.html" || name === "publisher" || name.startsWith("store/")) {
      res.writeHead(200, { "Content-Type": TYPES[".html"], "Cache-Control": "no-store" })
        .end("<!doctype html><title>" + name + "</title><p>" + name + "</p>");
      return;
    }
    if (name === "index.html") {
      res.writeHead(200, { "Content-Type": TYPES[".html"], "Cache-Control": "no-store" }).end(pageText());
      return;
    }
    if (name === "sw.js") {
      res.writeHead(200, { "Content-Type": TYPES[".js"], "Cache-Control": "no-store" }).end(workerText());
      return;
    }
    if (CHECKS.includes(name)) {
      const file = path.join(WEB, name);
      res.writeHead(200, { "Content-Type": TYPES[path.extname(name)], "Cache-Control": "no-store",
        "Content-Length": fs.statSync(file).size });
      fs.createReadStream(file).pipe(res);
      return;
    }
    // The site's own files only: nothing of the build tree is served.
    if (name.includes("/") || name.endsWith(".br") || name.endsWith(".gz") || !fs.existsSync(path.join(SITE, name))) {
      res.writeHead(404).end();
      return;
    }
    if (server.withhold && pictureSetOf(name) === server.withhold) {
      res.writeHead(404).end();
      return;
    }
    sendFile(req, res, name);
  });
  return new Promise((resolve) => http1.listen(0, "127.0.0.1", () => resolve(http1)));
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function dump(page) {
  const text = await page.evaluate(() =>
    window.Module && Module._solar_web_dump ? Module.UTF8ToString(Module._solar_web_dump()) : "null");
  return JSON.parse(text);
}

function walk(node, visit) {
  if (!node) return;
  visit(node);
  for (const c of node.children || []) walk(c, visit);
}

function find(node, pred) {
  let found = null;
  walk(node, (n) => { if (!found && pred(n)) found = n; });
  return found;
}

// The first layer under the scene names the screen (as the runner's scene trace does).
function screenOf(scene) {
  return scene && scene.children && scene.children.length ? scene.children[0].type : null;
}

async function waitFor(page, what, pred, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const scene = await dump(page);
    const r = pred(scene);
    if (r) return r;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await sleep(100);
  }
}

async function canvasRect(page) {
  return page.evaluate(() => {
    const r = document.getElementById("canvas").getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  });
}

// Design units (y up, origin at the lower left) to page pixels.
function toPage(rect, x, y) {
  const k = rect.h / DESIGN_H;
  return { x: rect.x + x * k, y: rect.y + rect.h - y * k };
}

async function clickDesign(page, x, y) {
  const p = toPage(await canvasRect(page), x, y);
  await page.mouse.click(p.x, p.y);
}

// Tells the page its tab is hidden or shown, as the browser does when the tab changes.
async function setHidden(page, hidden) {
  await page.evaluate((h) => {
    Object.defineProperty(document, "hidden", { value: h, configurable: true });
    Object.defineProperty(document, "visibilityState", { value: h ? "hidden" : "visible", configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
}

async function buttonPoint(page, tag) {
  const scene = await dump(page);
  const b = find(scene, (n) => n.type === "Button" && n.tag === tag && n.visible);
  if (!b) throw new Error("no visible button with tag " + tag + " on " + screenOf(scene));
  return toPage(await canvasRect(page), b.wx, b.wy);
}

// A finger's tap (touch events) on a button.
async function tapButton(page, tag) {
  const p = await buttonPoint(page, tag);
  await page.touchscreen.tap(p.x, p.y);
}

async function clickButton(page, tag) {
  const scene = await dump(page);
  const b = find(scene, (n) => n.type === "Button" && n.tag === tag && n.visible);
  if (!b) throw new Error("no visible button with tag " + tag + " on " + screenOf(scene));
  await clickDesign(page, b.wx, b.wy);
}

// Compares two PNGs (as data) inside a page: share of pixels differing by more than PIXEL_DIFF,
// leaving out the rectangles `skip` ({x0, y0, x1, y1} in pixels).
async function comparePngs(browser, a, b, skip) {
  const page = await browser.newPage();
  try {
    await page.setContent("<html><body></body></html>");
    return await page.evaluate(async (a64, b64, limit, skip) => {
      async function pixels(b64) {
        const img = new Image();
        img.src = "data:image/png;base64," + b64;
        await img.decode();
        const c = document.createElement("canvas");
        c.width = img.width;
        c.height = img.height;
        const g = c.getContext("2d");
        g.drawImage(img, 0, 0);
        return { w: img.width, h: img.height, d: g.getImageData(0, 0, img.width, img.height).data };
      }
      const p = await pixels(a64), q = await pixels(b64);
      if (p.w !== q.w || p.h !== q.h) return { sizes: [p.w, p.h, q.w, q.h], share: 1 };
      let differing = 0, sum = 0, n = 0;
      for (let i = 0; i < p.d.length; i += 4) {
        const x = (i / 4) % p.w, y = Math.floor(i / 4 / p.w);
        if (skip.some((r) => x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1)) continue;
        n++;
        let m = 0;
        for (let k = 0; k < 3; k++) {
          const d = Math.abs(p.d[i + k] - q.d[i + k]);
          sum += d;
          m = Math.max(m, d);
        }
        if (m > limit) differing++;
      }
      return { sizes: [p.w, p.h], share: differing / n, meanDiff: sum / (3 * n), compared: n / (p.w * p.h) };
    }, a.toString("base64"), b.toString("base64"), PIXEL_DIFF, skip);
  } finally {
    await page.close();
  }
}

function runnerScreenshot(tmp, w, h) {
  const out = path.join(tmp, "runner-home.png");
  const script = path.join(tmp, "home.script");
  fs.writeFileSync(script, "step 1\nscreenshot " + out + "\n");
  execFileSync(RUNNER, ["--headless", "--size", w + "x" + h, "--script", script], {
    env: { ...process.env, SDL_VIDEODRIVER: "dummy", SDL_AUDIODRIVER: "dummy" } });
  return fs.readFileSync(out);
}

// Plays the moon game: jumps whenever a star icon is coming up just left of the standing
// astronaut and no stone is near. Returns the result panel's score text.
async function playMoon(page) {
  const end = Date.now() + 100000;
  for (;;) {
    const scene = await dump(page);
    const panel = find(scene, (n) => n.type === "GameOverLayer");
    if (panel) {
      const label = find(panel, (n) => n.tag === 1087 && n.type === "TextAtlas");
      return label ? label.text : null;
    }
    if (Date.now() > end) throw new Error("the moon game did not end");
    const astro = find(scene, (n) => n.type === "ArmatureModel" && n.visible);
    if (astro && Math.abs(astro.wy - 182) < 1) {
      let star = false, stone = false;
      walk(scene, (n) => {
        if (n.type !== "SpriteModel" || !n.visible || !n.image) return;
        const dx = astro.wx - n.wx;
        if (n.image.startsWith("stone")) stone = stone || (dx >= -60 && dx <= 350);
        else star = star || (dx >= 100 && dx <= 250);
      });
      if (star && !stone) await clickDesign(page, astro.wx + 420, astro.wy);
    }
    await sleep(80);
  }
}

// The served sizes of the game's files: as built, and precompressed as the site holds them.
function siteSizes() {
  return fs.readdirSync(SITE).filter((n) => kindOf(n)).map((name) => {
    const size = (ext) => (fs.existsSync(path.join(SITE, name + ext)) ? fs.statSync(path.join(SITE, name + ext)).size : null);
    return { name, raw: size(""), br: size(".br"), gz: size(".gz") };
  });
}

// The site folder holds the served files alone: the fixed names, the files the page names (each
// name carrying its content's hash), and their precompressed copies, each the same bytes.
function testSiteFolder() {
  const FIXED = ["index.html", "sw.js", "manifest.webmanifest", "favicon.ico", "privacy.html"];
  const page = fs.readFileSync(path.join(SITE, "index.html"), "utf8");
  const table = JSON.parse(/<script id="solar-files" type="application\/json">([^<]*)<\/script>/.exec(page)[1]);
  const named = Object.values(table.files).map((f) => f.url);
  const bad = [];
  for (const name of fs.readdirSync(SITE)) {
    const base = name.replace(/\.(br|gz)$/, "");
    const data = fs.readFileSync(path.join(SITE, name));
    if (!FIXED.includes(base) && !named.includes(base)) { bad.push(name + " is not served"); continue; }
    if (name !== base) {
      const plain = name.endsWith(".br") ? zlib.brotliDecompressSync(data) : zlib.gunzipSync(data);
      if (!plain.equals(fs.readFileSync(path.join(SITE, base)))) bad.push(name + " is not " + base);
      continue;
    }
    const m = /\.([0-9a-f]{12})\.[a-z]+$/.exec(name);
    if (named.includes(name) && (!m || !require("crypto").createHash("sha256").update(data).digest("hex").startsWith(m[1])))
      bad.push(name + " does not carry its content's hash");
  }
  for (const f of Object.values(table.files)) {
    const file = path.join(SITE, f.url);
    if (!fs.existsSync(file) || fs.statSync(file).size !== f.size) bad.push(f.url + " is missing or of another size");
  }
  const big = named.filter((n) => /\.(js|wasm|data)$/.test(n));
  // A file whose copies would save too little is served as it is (web/site.py keeps a copy that
  // saves 5 % or 64 KiB).
  const shrinks = (n) => {
    const raw = fs.readFileSync(path.join(SITE, n)), saved = raw.length - zlib.gzipSync(raw, { level: 9 }).length;
    return saved >= 0.05 * raw.length || saved >= 64 * 1024;
  };
  const compressed = big.filter((n) => fs.existsSync(path.join(SITE, n + ".br")) && fs.existsSync(path.join(SITE, n + ".gz")));
  const asIs = big.filter((n) => !compressed.includes(n) && !shrinks(n));
  check(bad.length === 0 && compressed.length + asIs.length === big.length,
    `the site holds the served files alone (${fs.readdirSync(SITE).length} files), hashed names, ` +
    `.br and .gz beside the ${compressed.length} large ones that shrink (${asIs.length} served as they are)` +
    `${bad.length ? ": " + bad.join("; ") : ""}`);
}

// ---- The page turned while a screen shows (landscape -> portrait -> landscape) ----
// The page keeps the canvas between 4:3 and 1170:540, so a portrait phone shows a 4:3 canvas.
const TURNS = [{ name: "portrait", width: 390, height: 844 }, { name: "landscape", width: WIDTH, height: HEIGHT }];

// The runner's dump of a script run at the canvas's pixel size.
function runnerDump(tmp, w, h, script) {
  const file = path.join(tmp, "turn.script");
  fs.writeFileSync(file, script);
  const out = execFileSync(RUNNER, ["--headless", "--size", w + "x" + h, "--script", file], {
    env: { ...process.env, SDL_VIDEODRIVER: "dummy", SDL_AUDIODRIVER: "dummy" } }).toString();
  const line = out.split("\n").filter((l) => l.includes(" dump "));
  return JSON.parse(line[line.length - 1].slice(line[line.length - 1].indexOf(" dump ") + 6));
}

// Turns the page and waits until the game's scene has taken the canvas's new width.
async function turnPage(page, turn) {
  await page.setViewport({ width: turn.width, height: turn.height, deviceScaleFactor: 1, hasTouch: true });
  // The canvas the page fits into the new window (index.html's fit: 4:3 to 1170:540).
  const aspect = Math.min(1170 / 540, Math.max(4 / 3, turn.width / turn.height));
  const w = turn.width / turn.height > aspect ? Math.round(turn.height * aspect) : turn.width;
  const h = turn.width / turn.height > aspect ? turn.height : Math.round(turn.width / aspect);
  const end = Date.now() + 5000;
  let rect = await canvasRect(page);
  while (Math.abs(rect.w - w) > 1 || Math.abs(rect.h - h) > 1) {
    if (Date.now() > end) throw new Error(`the canvas did not become ${w}x${h} (it is ${rect.w}x${rect.h})`);
    await sleep(50);
    rect = await canvasRect(page);
  }
  const wanted = DESIGN_H * rect.w / rect.h;
  await waitFor(page, "the " + turn.name + " layout", (s) => s && Math.abs(s.w - wanted) < 1, 5000);
  await sleep(200);
  return { rect, width: wanted };
}

// Home turned to portrait and back: every button where the runner puts it when it starts at the
// canvas's size. The moon game turned while it runs: score bar centred on the new width, every
// flying object and the astronaut inside the sky, the clock going on, nothing reset.
async function checkPageTurns(page, url, tmp) {
  await page.goto(url, { waitUntil: "load" });
  await page.waitForFunction(() => window.solarFirstFrameAt !== undefined, { timeout: 30000 });
  await waitFor(page, "the home screen", (s) => screenOf(s) === "HomeLayer", 10000);
  await sleep(500);
  const buttons = (s) => {
    const out = [];
    walk(s, (n) => { if (n.type === "Button" && n.visible) out.push(n); });
    return out;
  };
  for (const turn of TURNS) {
    const { rect, width } = await turnPage(page, turn);
    const shown = buttons(await dump(page));
    const ref = buttons(runnerDump(tmp, Math.round(rect.w), Math.round(rect.h), "step 1\ndump\n"));
    const far = ref.filter((b, i) => !shown[i] || shown[i].tag !== b.tag ||
      Math.abs(shown[i].wx - b.wx) > 1 || Math.abs(shown[i].wy - b.wy) > 1);
    check(shown.length === ref.length && ref.length >= 6 && far.length === 0,
      `home turned ${turn.name} (canvas ${Math.round(rect.w)}x${Math.round(rect.h)}, ${width.toFixed(0)} units wide): ` +
      `${shown.length} buttons where a start at that size puts them` +
      (far.length ? `; off: ${far.map((b) => b.tag).join(", ")}` : ""));
  }

  await clickButton(page, 11);
  await waitFor(page, "the theme screen", (s) => screenOf(s) === "GameThemeLayer", 5000);
  await sleep(1200);
  await clickButton(page, 0);
  await waitFor(page, "the moon game", (s) => screenOf(s) === "GameMoon", 5000);
  await sleep(6000);  // past the tip: objects fly, the clock runs
  const clockOf = (s) => { const t = find(s, (n) => n.tag === 1058 && n.type === "TextAtlas"); return t ? Number(t.text) : NaN; };
  let before = clockOf(await dump(page));
  for (const turn of TURNS) {
    const { width } = await turnPage(page, turn);
    const s = await dump(page);
    const bar = find(s, (n) => n.tag === 1074);
    const astro = find(s, (n) => n.type === "ArmatureModel" && n.visible);
    const flying = [];
    walk(s, (n) => { if (n.type === "SpriteModel" && n.visible && n.opacity > 9) flying.push(n); });
    const out = flying.filter((n) => n.wx < -21 || n.wx > width + 21);
    const clock = clockOf(s);
    check(screenOf(s) === "GameMoon" && bar && Math.abs(bar.wx - width / 2) < 1 && astro && astro.wx >= 0 &&
      astro.wx <= width && flying.length > 0 && out.length === 0 && clock <= before && clock > 0,
      `moon game turned ${turn.name} (${width.toFixed(0)} units wide): score bar at ${bar ? bar.wx.toFixed(1) : "none"}, ` +
      `astronaut at ${astro ? astro.wx.toFixed(1) : "none"}, ${flying.length} objects in flight, ${out.length} outside, ` +
      `clock ${before} -> ${clock}`);
    before = clock;
  }
  await sleep(2000);
  const later = await dump(page);
  check(screenOf(later) === "GameMoon" && clockOf(later) < before, `the moon game goes on after the turns (clock ${before} -> ${clockOf(later)})`);
}

// ---- The page around the game: loading, failures, storage, sound, host actions, offline ----

// A page in a browser context of its own (no shared storage or service worker), its console kept.
async function freshPage(browser, log, tag, viewport) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  if (viewport) await page.setViewport(viewport);
  page.on("console", (m) => log.push(tag + " " + m.type() + ": " + m.text()));
  page.on("pageerror", (e) => log.push(tag + " pageerror: " + e.message));
  return { context, page };
}

async function started(page, what, timeoutMs) {
  await page.waitForFunction(() => window.solarFirstFrameAt !== undefined, { timeout: timeoutMs || 30000 });
  await waitFor(page, what, (s) => screenOf(s) === "HomeLayer", 10000);
}

async function visible(page, selector) {
  return page.evaluate((sel) => {
    const e = document.querySelector(sel);
    if (!e) return false;
    const r = e.getBoundingClientRect();
    return getComputedStyle(e).display !== "none" && r.width > 0 && r.height > 0;
  }, selector);
}

// The loading screen on a slow connection, then each failed download: a message naming the file
// and a retry that starts the game once the fault is gone. Each in a context of its own: after a
// start the service worker's copy would answer in place of the faulty server.
async function testDownloads(browser, url, log) {
  let { context, page } = await freshPage(browser, log, "[slow]");
  try {
    server.faults = { data: "slow" };
    await page.goto(url, { waitUntil: "load" });
    await page.waitForFunction(() => /\d+ %.*of [\d.]+ MB/.test(document.getElementById("progress").textContent) &&
      parseFloat(document.querySelector("#bar div").style.width) > 15, { timeout: 20000 });
    const progress = await page.evaluate(() => document.getElementById("progress").textContent);
    const title = await page.evaluate(() => { const i = document.querySelector("#loading img"); return i.complete && i.naturalWidth; });
    await page.screenshot({ path: path.join(WEB, "webtest-loading.png") });
    check(title > 0 && /^\d+ %/.test(progress), `the loading screen shows the title picture and the progress in numbers ("${progress}")`);
    await started(page, "the home screen after a slow download");
  } finally {
    server.faults = {};
    await context.close();
  }

  const cases = [["data", "404", /answered 404/], ["data", "cut", /cut|incomplete/], ["wasm", "stall", /stopped arriving for 3 s/]];
  for (const [kind, fault, reason] of cases) {
    ({ context, page } = await freshPage(browser, log, "[" + kind + " " + fault + "]"));
    try {
      server.faults = { [kind]: fault };
      const t0 = Date.now();
      await page.goto(url, { waitUntil: "load" });
      let failure = null;
      try {
        await page.waitForFunction(() => window.solarFailure, { timeout: 20000 });
        failure = await page.evaluate(() => window.solarFailure);
      } catch (e) { /* reported below */ }
      const shown = failure && await visible(page, "#retry");
      if (kind === "data" && fault === "404") await page.screenshot({ path: path.join(WEB, "webtest-failure.png") });
      check(shown && reason.test(failure.what) && failure.what.includes("solarsystem." + kind),
        `${kind} ${fault}: the page says what failed after ${((Date.now() - t0) / 1000).toFixed(1)} s: ` +
        JSON.stringify(failure));
      server.faults = {};
      for (const sock of server.stalled.splice(0)) sock.destroy();
      if (!shown) continue;
      await page.click("#retry");
      const ok = await started(page, "the home screen after a retry").then(() => true, () => false);
      check(ok, `${kind} ${fault}: the retry starts the game`);
    } finally {
      server.faults = {};
      await context.close();
    }
  }
}

// No IndexedDB at all, or one that refuses to open: the game starts and plays, and the page says
// once that scores are not kept.
const NO_IDB = {
  missing: () => Object.defineProperty(window, "indexedDB", { value: undefined, configurable: true }),
  refusing: () => { IDBFactory.prototype.open = function () { throw new DOMException("refused by the test", "SecurityError"); }; },
};
async function testNoIndexedDB(browser, url, log, how) {
  const { context, page } = await freshPage(browser, log, "[idb " + how + "]");
  const lines = [];
  page.on("console", (m) => lines.push(m.text()));
  try {
    await page.evaluateOnNewDocument(NO_IDB[how]);
    await page.goto(url, { waitUntil: "load" });
    const ok = await started(page, "the home screen without IndexedDB").then(() => true, (e) => e.message);
    const notice = await page.evaluate(() => ({ n: window.solarStorageNoticeShown || 0,
      text: document.getElementById("notice").textContent }));
    const shown = await visible(page, "#notice");
    check(ok === true && notice.n === 1 && shown && !lines.some((l) => /IDBFS|Aborted/.test(l)),
      `IndexedDB ${how}: the game starts (${ok}) and the page says once: "${notice.text}"`);
    await clickButton(page, 11);
    const themed = await waitFor(page, "the theme screen", (s) => screenOf(s) === "GameThemeLayer", 5000).then(() => true, () => false);
    check(themed, `IndexedDB ${how}: the game plays on (Games opens the theme screen)`);
  } finally {
    await context.close();
  }
}

// With no store or publisher address set, their buttons open nothing, and the music the
// promotion button stops plays again at once.
async function testUnsetAddresses(browser, url, log) {
  const { context, page } = await freshPage(browser, log, "[unset]");
  const settings = server.settings;
  server.settings = { ...settings, storeUrl: "", publisherUrl: "" };
  try {
    await page.evaluateOnNewDocument(AUDIO_TAP);
    await page.goto(url, { waitUntil: "load" });
    await started(page, "the home screen");
    await sleep(1000);
    let rocking = null;
    walk(await dump(page), (l) => {
      if (l.type !== "UIDtBtn") return;
      walk(l, (n) => { if (n.type === "Button" && n.tag === 104 && (!rocking || n.wy < rocking.wy)) rocking = n; });
    });
    const opened = await openedTab(browser, () => clickNode(page, rocking));
    await sleep(300);
    const music = await loudness(page, 800);
    const asked = await page.evaluate(() => (window.solarHostCalls || []).some((c) => c[1] === "showApp" && c[3] === "TMS_APP"));
    check(asked && opened === null && music.peak > SOUNDING,
      `no publisher address: the promotion button opens nothing (${opened}) and the music plays on (${fmt(music)})`);
  } finally {
    server.settings = settings;
    await context.close();
  }
}

// Picture sets: a screen of two pixels a CSS pixel fetches the 2x pictures only; without them, the
// 1x ones. A screen of three (a canvas 1620 pixels high) fetches the 2x pictures and the few of the
// 3x set; without the 3x ones, the 2x ones alone. The game starts every time.
async function testPictureSets(browser, url, log) {
  const cases = [
    { scale: 2, withhold: null, set: "2x", fetched: ["2x"] },
    { scale: 2, withhold: "2x", set: "1x", fetched: ["1x"] },
    { scale: 3, withhold: null, set: "3x", fetched: ["2x", "3x"] },
    { scale: 3, withhold: "3x", set: "2x", fetched: ["2x"] },
  ];
  for (const c of cases) {
    const { context, page } = await freshPage(browser, log, `[${c.scale}x${c.withhold ? ", no " + c.withhold : ""}]`,
      { width: WIDTH, height: HEIGHT, deviceScaleFactor: c.scale, hasTouch: true });
    try {
      server.withhold = c.withhold;
      server.requests.length = 0;
      await page.goto(url, { waitUntil: "load" });
      await started(page, `the home screen at ${c.scale} pixels a CSS pixel`);
      const set = await page.evaluate(() => window.solarPictureSet);
      const data = server.requests.filter((n) => pictureSetOf(n) && n.endsWith(".data"));
      // Asked for and served: a withheld package may have been asked for before the fallback.
      const sets = [...new Set(data.map(pictureSetOf))].filter((s) => s !== c.withhold).sort();
      check(set === c.set && sets.join() === c.fetched.join(),
        `at ${c.scale} pixels a CSS pixel${c.withhold ? ", the " + c.withhold + " pictures missing," : ""} the page takes ` +
        `the ${c.set} pictures, fetching ${c.fetched.join(" and ")} (set ${set}; picture packages asked for: ` +
        `${data.join(", ") || "none"})`);
    } finally {
      server.withhold = null;
      await context.close();
    }
  }
}

// An upright phone: the turn picture beside the strip, the game playable under it; turned, it goes.
async function testPortrait(browser, url, log) {
  const phone = { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
  const { context, page } = await freshPage(browser, log, "[portrait]", phone);
  try {
    await page.goto(url, { waitUntil: "load" });
    await started(page, "the home screen upright");
    await sleep(500);
    const hint = await page.evaluate(() => {
      const t = document.getElementById("turn").getBoundingClientRect(), c = document.getElementById("canvas").getBoundingClientRect();
      return { shown: getComputedStyle(document.getElementById("turn")).display !== "none", top: t.top, bottom: t.bottom,
        canvasTop: c.top, passes: getComputedStyle(document.getElementById("turn")).pointerEvents === "none" };
    });
    await page.screenshot({ path: path.join(WEB, "webtest-portrait.png") });
    check(hint.shown && hint.passes, `upright: the turn picture is shown (${Math.round(hint.top)}-${Math.round(hint.bottom)} px, ` +
      `the strip from ${Math.round(hint.canvasTop)} px), touches pass through it`);
    await tapButton(page, 11);
    const themed = await waitFor(page, "the theme screen", (s) => screenOf(s) === "GameThemeLayer", 5000).then(() => true, () => false);
    check(themed, "upright: the game stays playable (a tap on Games opens the theme screen)");
    await page.setViewport({ ...phone, width: 844, height: 390 });
    await sleep(300);
    check(!(await visible(page, "#turn")), "turned sideways: the turn picture is gone");
  } finally {
    await context.close();
  }
}

// The page's audio output, measured by an analyser the test puts between the game's audio and
// the speakers: the loudest sample and how far the audio clock moved over `ms`.
const AUDIO_TAP = () => {
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    const r = connect.call(this, target, ...rest);
    if (target instanceof AudioDestinationNode) {
      const ctx = target.context;
      if (!ctx.solarTap) { ctx.solarTap = ctx.createAnalyser(); ctx.solarTap.fftSize = 2048; }
      window.solarAudio = ctx;
      connect.call(this, ctx.solarTap);
    }
    return r;
  };
};
async function loudness(page, ms) {
  return page.evaluate(async (ms) => {
    const ctx = window.solarAudio;
    if (!ctx) return { peak: -1, clock: 0, state: "none" };
    const buf = new Float32Array(ctx.solarTap.fftSize);
    const t0 = ctx.currentTime;
    let peak = 0;
    for (const end = performance.now() + ms; performance.now() < end;) {
      await new Promise((r) => setTimeout(r, 40));
      if (ctx.state !== "running") continue;  // a suspended output plays nothing
      ctx.solarTap.getFloatTimeDomainData(buf);
      for (const v of buf) peak = Math.max(peak, Math.abs(v));
    }
    return { peak, clock: ctx.currentTime - t0, state: ctx.state };
  }, ms);
}
const SOUNDING = 0.02;
const fmt = (l) => `peak ${l.peak.toFixed(3)}, audio clock +${l.clock.toFixed(2)} s, ${l.state}`;

async function testHiddenSound(page) {
  const before = await loudness(page, 800);
  await setHidden(page, true);
  await sleep(200);
  const hidden = await loudness(page, 800);
  await setHidden(page, false);
  await sleep(400);
  const back = await loudness(page, 800);
  check(before.peak > SOUNDING && hidden.peak < 0.001 && hidden.clock < 0.05 && back.peak > SOUNDING,
    `a hidden tab is silent: home music ${fmt(before)}; hidden ${fmt(hidden)}; shown again ${fmt(back)}`);
}

// The button of a layer type on the running scene (the one highest up when there are several).
async function layerButton(page, layerType, tag) {
  const scene = await dump(page);
  let best = null;
  walk(scene, (l) => {
    if (l.type !== layerType) return;
    walk(l, (n) => { if (n.type === "Button" && n.tag === tag && n.visible && (!best || n.wy > best.wy)) best = n; });
  });
  if (!best) throw new Error("no " + layerType + " button " + tag);
  return best;
}
// Clicks a node's centre, or the part of it inside the view (the privacy button sits half past
// the right edge).
async function clickNode(page, n) {
  const rect = await canvasRect(page);
  const right = rect.w * DESIGN_H / rect.h - 8;
  await clickDesign(page, Math.min(n.wx, right), n.wy);
}

// Waits for a tab the page opens; returns its address (the tab is closed, after `whileOpen`).
async function openedTab(browser, action, whileOpen) {
  const target = new Promise((resolve) => {
    const on = (t) => { if (t.type() === "page") { browser.off("targetcreated", on); resolve(t); } };
    browser.on("targetcreated", on);
  });
  await action();
  const t = await Promise.race([target, sleep(5000).then(() => null)]);
  if (!t) return null;
  await sleep(300);
  const u = t.url();
  if (whileOpen) await whileOpen();
  const p = await t.page().catch(() => null);
  if (p) await p.close();
  return u;
}

// Each host button on the home screen does its page action; the music comes back on return.
async function testHostButtons(browser, page) {
  // Privacy and agreement: the site's text over the game, closed by its button.
  for (const [tag, what, anchor] of [[104, "privacy", "#privacy"], [105, "agreement", "#agreement"]]) {
    await clickNode(page, await layerButton(page, "UIPrivcy", tag));
    await page.waitForFunction(() => window.solarSheet, { timeout: 5000 }).catch(() => {});
    const sheet = await page.evaluate(() => window.solarSheet);
    await sleep(500);
    const text = await page.evaluate(() => {
      const f = document.querySelector("#sheet iframe");
      return f.contentDocument ? f.contentDocument.body.innerText : "";
    });
    if (what === "privacy") await page.screenshot({ path: path.join(WEB, "webtest-privacy.png") });
    check(sheet && sheet.endsWith("privacy.html" + anchor) && /Privacy/.test(text) && (await visible(page, "#sheet iframe")),
      `the ${what} button shows the site's text over the game (${sheet})`);
    await page.click("#sheet button");
    await sleep(300);
    check(!(await visible(page, "#sheet")), `the ${what} text closes with its button`);
  }

  // A more-games icon: the app's store page in a new tab.
  const more = await layerButton(page, "UIDtBtn", 104);
  await clickNode(page, more);
  await waitFor(page, "the more-games panel", (s) => find(s, (n) => n.type === "UIDating"), 5000);
  await sleep(600);
  const icon = await layerButton(page, "UIDating", 21);
  const store = await openedTab(browser, () => clickNode(page, icon));
  const pkg = (await page.evaluate(() => (window.solarHostCalls || []).filter((c) => c[1] === "showApp").pop() || []))[3];
  check(store && pkg && store.endsWith("/store/" + encodeURIComponent(pkg)), `a more-games icon opens the store page of ${pkg}: ${store}`);
  // The back gesture closes the panel; the page stays (the home screen under it hears that back too).
  const here = page.url();
  await page.goBack();
  const closed = await waitFor(page, "the panel closed", (s) => !find(s, (n) => n.type === "UIDating"), 5000).then(() => true, () => false);
  await sleep(800);
  check(closed && page.url() === here && screenOf(await dump(page)) === "HomeLayer",
    `the back gesture closes the more-games panel and the page stays (${page.url()})`);

  // The promotion button: the publisher's page; the music it stops comes back on return.
  const promo = (await dump(page));
  let rocking = null;
  walk(promo, (l) => {
    if (l.type !== "UIDtBtn") return;
    walk(l, (n) => { if (n.type === "Button" && n.tag === 104 && (!rocking || n.wy < rocking.wy)) rocking = n; });
  });
  let away = null;
  const publisher = await openedTab(browser, () => clickNode(page, rocking), async () => { away = await loudness(page, 600); });
  await setHidden(page, true);
  await sleep(100);
  await setHidden(page, false);
  await sleep(500);
  const back = await loudness(page, 800);
  check(publisher && publisher.endsWith("/publisher") && away.peak < SOUNDING && back.peak > SOUNDING,
    `the promotion button opens the publisher's page (${publisher}); music while away ${fmt(away)}, back ${fmt(back)}`);

  // The exit button: a page cannot close itself; the home screen stays.
  const urlBefore = page.url();
  await clickButton(page, 103);
  await sleep(800);
  const still = await dump(page);
  check(screenOf(still) === "HomeLayer" && page.url() === urlBefore, "the exit button on the web keeps the home screen and the page");
}

// Back on the home screen leaves the page for the one before it.
async function testBackLeaves(page, before) {
  await page.goBack().catch(() => {});
  const left = await page.waitForFunction((b) => location.href === b, { timeout: 5000 }, before).then(() => true, () => false);
  check(left, `the browser's back on the home screen leaves the page (now at ${page.url()})`);
}

// After a first visit the site is kept: the service worker holds this version whole.
async function waitOffline(page) {
  return page.evaluate(async () => {
    const reg = await navigator.serviceWorker.ready;
    for (let i = 0; i < 100 && !navigator.serviceWorker.controller; i++) await new Promise((r) => setTimeout(r, 100));
    const names = await caches.keys();
    const cache = await caches.open(names.find((n) => n.startsWith("solarsystem-")));
    return { active: !!reg.active, controlled: !!navigator.serviceWorker.controller, caches: names, files: (await cache.keys()).length };
  });
}

// A new version on the server: the next start with a network still runs the kept one and takes
// the update; the start after that runs the new one.
async function testUpdate(page) {
  server.version2 = true;
  await page.reload({ waitUntil: "load" });
  await started(page, "the home screen (update coming)");
  const first = await page.evaluate(() => document.body.dataset.version || "1");
  await page.waitForFunction(async () => (await caches.keys()).some((n) => n.endsWith("-2")) &&
    !(await caches.keys()).some((n) => /^solarsystem-[0-9a-f]+$/.test(n)), { timeout: 20000 }).catch(() => {});
  await page.reload({ waitUntil: "load" });
  await started(page, "the home screen (updated)");
  const second = await page.evaluate(() => document.body.dataset.version || "1");
  check(first === "1" && second === "2", `an update is taken on the next start with a network (version ${first}, then ${second})`);
}

async function main() {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "solar-webtest-"));
  refusedPort = await closedPort();
  const httpServer = await serve();
  const port = httpServer.address().port;
  const url = "http://127.0.0.1:" + port + "/";
  server.settings = settingsFor(port);
  const args = ["--headless=new", "--use-gl=swiftshader", "--enable-unsafe-swiftshader",
    "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
    "--autoplay-policy=no-user-gesture-required", "--window-size=" + WIDTH + "," + HEIGHT];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM, headless: false, userDataDir: path.join(tmp, "profile"), args,
    defaultViewport: { width: WIDTH, height: HEIGHT, deviceScaleFactor: 1, hasTouch: true },
  });
  const log = [];
  let firstFrameMs = null, loadMs = null;
  try {
    const page = await browser.newPage();
    page.on("console", (m) => log.push(m.type() + ": " + m.text()));
    page.on("pageerror", (e) => log.push("pageerror: " + e.message));
    await page.evaluateOnNewDocument(AUDIO_TAP);

    // SOLAR_WEBTEST=http runs only the HTTP client check (while working on it); =page only the
    // page's own checks (loading, failures, storage, portrait); =main the game's tab.
    const only = process.env.SOLAR_WEBTEST || "";
    if (only === "" || only === "page") {
      await testDownloads(browser, url, log);
      testSiteFolder();
      await testNoIndexedDB(browser, url, log, "missing");
      await testNoIndexedDB(browser, url, log, "refusing");
      await testPortrait(browser, url, log);
      await testPictureSets(browser, url, log);
      await testUnsetAddresses(browser, url, log);
    }
    if (only === "" || only === "main") {
    // 1. The home screen (opened from another page, which the back gesture on home returns to).
    await page.goto(url + "before.html", { waitUntil: "load" });
    await page.goto(url, { waitUntil: "load" });
    await page.waitForFunction(() => window.solarFirstFrameAt !== undefined, { timeout: 30000 });
    const timing = await page.evaluate(() => {
      const nav = performance.getEntriesByType("navigation")[0];
      return { first: window.solarFirstFrameAt, load: nav ? nav.loadEventEnd : 0 };
    });
    firstFrameMs = timing.first;
    loadMs = timing.load;
    await waitFor(page, "the home screen", (s) => screenOf(s) === "HomeLayer", 10000);
    await sleep(1000);
    const rect = await canvasRect(page);
    // The big buttons' boxes at their largest pulse (1.2 times), in canvas pixels.
    const home = await dump(page);
    const k = rect.h / DESIGN_H;
    const skip = [10, 11].map((tag) => find(home, (n) => n.type === "Button" && n.tag === tag)).filter(Boolean)
      .map((b) => {
        const hw = 0.6 * b.w * Math.abs(b.scaleX), hh = 0.6 * b.h * Math.abs(b.scaleY);
        return { x0: (b.wx - hw) * k, x1: (b.wx + hw) * k, y0: rect.h - (b.wy + hh) * k, y1: rect.h - (b.wy - hh) * k };
      });
    const shot = await page.screenshot({ clip: { x: rect.x, y: rect.y, width: rect.w, height: rect.h } });
    fs.writeFileSync(path.join(WEB, "webtest-home.png"), shot);
    const ref = runnerScreenshot(tmp, Math.round(rect.w), Math.round(rect.h));
    fs.writeFileSync(path.join(WEB, "webtest-home-runner.png"), ref);
    const cmp = await comparePngs(browser, shot, ref, skip);
    check(skip.length === 2 && cmp.share <= MAX_DIFFERENT_SHARE,
      `home screen matches the runner's at ${cmp.sizes.join("x")} (${(100 * (cmp.compared || 0)).toFixed(0)}% of it ` +
      `compared, the two big buttons left out): ${(100 * cmp.share).toFixed(2)}% of pixels ` +
      `differ by more than ${PIXEL_DIFF} (at most ${100 * MAX_DIFFERENT_SHARE}%), mean difference ` +
      `${(cmp.meanDiff || 0).toFixed(2)}`);

    // The page's host hook hears the game's host calls (the screen notice of the home screen).
    const hostCalls = await page.evaluate(() => window.solarHostCalls || []);
    check(hostCalls.some((c) => c[1] === "info"), "the page's host hook receives the host calls (" +
      hostCalls.length + " so far, e.g. " + JSON.stringify(hostCalls[0] || null) + ")");

    // A hidden tab is the background: the pulsing button stands still until the tab shows again.
    const pulse = async () => {
      const s = await dump(page);
      return [10, 11].map((tag) => { const b = find(s, (n) => n.type === "Button" && n.tag === tag); return b ? b.scaleX : null; })
        .join(" ");
    };
    await setHidden(page, true);
    await sleep(200);
    const hiddenA = await pulse();
    await sleep(800);
    const hiddenB = await pulse();
    await setHidden(page, false);
    await sleep(800);
    const shown = await pulse();
    check(hiddenA === hiddenB && shown !== hiddenB,
      `a hidden tab is the background: button scales ${hiddenA} and ${hiddenB} while hidden, ${shown} once shown`);
    await testHiddenSound(page);
    await testHostButtons(browser, page);

    // 2. Games opens the theme screen.
    await clickButton(page, 11);
    const themed = await waitFor(page, "the theme screen", (s) => screenOf(s) === "GameThemeLayer", 5000)
      .then(() => true, () => false);
    check(themed, "a click on Games opens the theme screen");
    await sleep(1200);  // the page turn

    // The back key: Escape, and the browser's back gesture, each lead home from the theme screen.
    const backs = [["Escape", () => page.keyboard.press("Escape")], ["the back gesture", () => page.goBack()]];
    for (const [name, press] of backs) {
      if (!themed) break;
      await press();
      const home = await waitFor(page, "home", (s) => screenOf(s) === "HomeLayer", 5000).then(() => true, () => false);
      check(home, name + " on the theme screen goes back home");
      await sleep(1200);
      // Back to the theme screen, the second time with a finger.
      if (name === "Escape") {
        await tapButton(page, 11);
        const touched = await waitFor(page, "the theme screen", (s) => screenOf(s) === "GameThemeLayer", 5000)
          .then(() => true, () => false);
        check(touched, "a finger's tap on Games opens the theme screen");
      } else {
        await clickButton(page, 11);
        await waitFor(page, "the theme screen", (s) => screenOf(s) === "GameThemeLayer", 5000);
      }
      await sleep(1200);
    }

    // 3. With no network after this first visit: the page starts again from its kept copy, and a
    // moon game is played to its end; back on the result panel, the exit request, leads home.
    const kept = await waitOffline(page).catch((e) => ({ error: e.message }));
    check(kept.active && kept.controlled && kept.files > 8, "after a first visit the site is kept for offline use: " + JSON.stringify(kept));
    server.offline = true;
    await page.reload({ waitUntil: "load" });
    const offline = await started(page, "the home screen offline").then(() => true, () => false);
    check(offline, "with no network the page starts the game again");
    await sleep(500);
    await clickButton(page, 11);
    await waitFor(page, "the theme screen", (s) => screenOf(s) === "GameThemeLayer", 5000);
    await sleep(1200);
    let score = null;
    if (themed) {
      await clickButton(page, 0);
      await waitFor(page, "the moon game", (s) => screenOf(s) === "GameMoon", 5000);
      score = await playMoon(page);
    }
    check(score !== null && Number(score) > 0, "offline, the moon game ends with the result panel, score " + score);
    await sleep(1500);
    await page.keyboard.press("Escape");
    const exitedHome = await waitFor(page, "home", (s) => screenOf(s) === "HomeLayer", 5000).then(() => true, () => false);
    check(exitedHome, "back on the result panel (the exit request) returns to the home screen");

    // 4. After a reload the best score is still there.
    await sleep(1000);
    await page.reload({ waitUntil: "load" });
    await page.waitForFunction(() => window.solarFirstFrameAt !== undefined, { timeout: 30000 });
    await waitFor(page, "the home screen after the reload", (s) => screenOf(s) === "HomeLayer", 10000);
    await sleep(500);
    await clickButton(page, 11);
    const best = await waitFor(page, "the theme screen after the reload", (s) => {
      if (screenOf(s) !== "GameThemeLayer") return null;
      const card = find(s, (n) => n.tag === 11 && n.type === "ImageView");
      const label = card && find(card, (n) => n.tag === 21 && n.type === "TextAtlas");
      return label ? { text: label.text } : null;
    }, 5000);
    check(score !== null && best.text === score, "after a reload the moon game's best score shows " + best.text);

    // The promotion panel offline keeps its built-in set.
    await sleep(1200);
    await page.keyboard.press("Escape");
    await waitFor(page, "home", (s) => screenOf(s) === "HomeLayer", 5000);
    await sleep(1200);
    await clickNode(page, await layerButton(page, "UIDtBtn", 104));
    const icons = await waitFor(page, "the more-games panel", (s) => {
      const panel = find(s, (n) => n.type === "UIDating");
      const list = [];
      if (panel) walk(panel, (n) => { if (n.type === "DtModel" && n.visible) list.push(n); });
      return list.length ? list : null;
    }, 5000);
    check(icons.length >= 8 && icons.every((n) => n.w > 0), `offline, the more-games panel shows its ${icons.length} built-in icons`);
    await clickNode(page, await layerButton(page, "UIDating", 13));
    await sleep(800);
    server.offline = false;

    // The page turned from landscape to portrait and back, on home and during the moon game.
    await checkPageTurns(page, url, tmp);

    await testUpdate(page);
    await sleep(1000);
    await testBackLeaves(page, url + "before.html");
    }

    // 5. The HTTP client on the browser's fetch, in a page of its own (in the same tab: a tab in
    // the background gets no animation frames).
    await page.goto(url + "http-fetch-check.html", { waitUntil: "load" });
    await page.waitForFunction(() => window.httpFetchCheck !== undefined, { timeout: 60000 }).catch(async (e) => {
      throw new Error("the HTTP client check did not finish: " +
        (await page.evaluate(() => window.httpFetchCheckProgress || "no progress at all")));
    });
    const lines = (await page.evaluate(() => window.httpFetchCheck)).trim().split("\n");
    check(lines[lines.length - 1] === "done", "the HTTP client check ran to its end");
    for (const line of lines.slice(0, -1)) check(line.startsWith("ok "), "HTTP client on fetch: " + line.replace(/^(ok|FAIL) /, ""));
  } catch (e) {
    check(false, "web test: " + e.message);
  } finally {
    fs.writeFileSync(path.join(WEB, "webtest-console.log"), log.join("\n") + "\n");
    await browser.close();
    httpServer.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }

  // Budgets: reported, not checked.
  const sizes = siteSizes();
  const best = (r) => Math.min(r.raw, r.br || r.raw, r.gz || r.raw);
  const gz = sizes.reduce((a, r) => a + best(r), 0);
  console.log("budget first frame: " + (firstFrameMs === null ? "none" : Math.round(firstFrameMs) + " ms after navigation start, " +
    Math.round(firstFrameMs - loadMs) + " ms after the load event") + " (budget 2000 ms after load)");
  const mbOf = (n) => (n === null ? "-" : (n / 1e6).toFixed(2));
  // A device fetches the pictures of one density besides the game's files.
  const pictures = fs.readdirSync(SITE).filter((n) => pictureSetOf(n)).map((name) => {
    const size = (ext) => (fs.existsSync(path.join(SITE, name + ext)) ? fs.statSync(path.join(SITE, name + ext)).size : null);
    return { name, set: pictureSetOf(name), raw: size(""), br: size(".br"), gz: size(".gz") };
  });
  // A 3x device fetches the 2x pictures and the few of the 3x set.
  const packagesOf = (set) => (set === "3x" ? ["2x", "3x"] : [set]);
  const device = (set) => gz + pictures.filter((r) => packagesOf(set).includes(r.set)).reduce((a, r) => a + best(r), 0);
  console.log("budget download: " + (device("1x") / 1e6).toFixed(2) + " MB for a 1x device, " + (device("2x") / 1e6).toFixed(2) +
    " MB for a 2x device, " + (device("3x") / 1e6).toFixed(2) + " MB for a 3x device, as the site serves it precompressed (" +
    sizes.concat(pictures).map((r) => `${r.name} ${mbOf(r.raw)}, .br ${mbOf(r.br)}, .gz ${mbOf(r.gz)} MB`).join("; ") +
    ") (budget 10 MB; 2x device 16 MB)");
  if (failures) console.log("web test: " + failures + " check(s) failed; page console in build-web/webtest-console.log");
  process.exit(failures ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
