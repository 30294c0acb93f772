// The web build in a real browser: serves build-web/ on a loopback port, loads it in Debian's
// headless chromium (driven by puppeteer-core, no browser download) and checks that
//   1. the home screen appears, matching the headless runner's screenshot at the same size,
//   2. a click on Games opens the theme screen (and a finger's tap); Escape and the browser's back
//      gesture lead back; a hidden tab is the background; the page's host hook hears host calls,
//   3. a moon game played to its end shows the result panel with a score,
//   4. after a reload the theme screen shows that score as the moon game's best,
//   5. the page turned from landscape to portrait and back lays home and a running moon game out
//      again for the new size (checkPageTurns),
//   6. the HTTP client on the browser's fetch behaves as on the desktop (a check program of its own).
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

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm",
  ".data": "application/octet-stream" };
const SERVED = ["index.html", "solarsystem.js", "solarsystem.wasm", "solarsystem.data"];
// The pictures: one package per density, of which a page fetches one.
const PICTURES = { "1x": ["solarsystem-1x.data", "solarsystem-1x.js"], "2x": ["solarsystem-2x.data", "solarsystem-2x.js"] };
SERVED.push(...PICTURES["1x"], ...PICTURES["2x"]);
// While set, the 2x package is missing (the page must fall back to the 1x one).
let withhold2x = false;
const requested = [];
const CHECKS = ["http_fetch_check.js", "http_fetch_check.wasm"];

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
  const server = http.createServer((req, res) => {
    let name = decodeURIComponent(new URL(req.url, "http://x").pathname).replace(/^\/+/, "");
    if (name === "") name = "index.html";
    if (name === "http-fetch-check.html") {
      res.writeHead(200, { "Content-Type": TYPES[".html"], "Cache-Control": "no-store" }).end(fetchCheckPage(refusedPort));
      return;
    }
    if (answerHttpCheck(name, res)) return;
    requested.push(name);
    if ((!SERVED.includes(name) && !CHECKS.includes(name)) || (withhold2x && PICTURES["2x"].includes(name))) {
      res.writeHead(404).end();
      return;
    }
    const file = path.join(WEB, name);
    res.writeHead(200, { "Content-Type": TYPES[path.extname(name)], "Cache-Control": "no-store",
      "Content-Length": fs.statSync(file).size });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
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

function gzipSizes(set) {
  const files = SERVED.filter((n) => !PICTURES["1x"].includes(n) && !PICTURES["2x"].includes(n)).concat(PICTURES[set]);
  const rows = files.map((name) => {
    const data = fs.readFileSync(path.join(WEB, name));
    return { name, raw: data.length, gz: zlib.gzipSync(data, { level: 9 }).length };
  });
  return rows;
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

async function main() {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "solar-webtest-"));
  refusedPort = await closedPort();
  const server = await serve();
  const url = "http://127.0.0.1:" + server.address().port + "/";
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

    // SOLAR_WEBTEST=http runs only the HTTP client check (while working on it).
    if (process.env.SOLAR_WEBTEST !== "http") {
    // 1. The home screen.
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

    // 3. A moon game to its end.
    let score = null;
    if (themed) {
      await clickButton(page, 0);
      await waitFor(page, "the moon game", (s) => screenOf(s) === "GameMoon", 5000);
      score = await playMoon(page);
    }
    check(score !== null && Number(score) > 0, "the moon game ends with the result panel, score " + score);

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

    // 5. The page turned from landscape to portrait and back, on home and during the moon game.
    await checkPageTurns(page, url, tmp);

    // 4b. Picture sets: a screen of two pixels a CSS pixel fetches the 2x package only; without
    // it, the 1x one.
    for (const missing of [false, true]) {
      withhold2x = missing;
      requested.length = 0;
      await page.setViewport({ width: WIDTH, height: HEIGHT, deviceScaleFactor: 2, hasTouch: true });
      await page.goto(url, { waitUntil: "load" });
      await page.waitForFunction(() => window.solarFirstFrameAt !== undefined, { timeout: 30000 });
      await waitFor(page, "the home screen at two pixels a CSS pixel", (s) => screenOf(s) === "HomeLayer", 10000);
      const set = await page.evaluate(() => window.solarPictureSet);
      const want = missing ? "1x" : "2x";
      const other = missing ? [] : PICTURES["1x"];
      check(set === want && !requested.some((n) => other.includes(n)) &&
        requested.includes(PICTURES[want][0]),
        `at two pixels a CSS pixel${missing ? ", the 2x package missing," : ""} the page takes the ${want} pictures ` +
        `(set ${set}; fetched ${requested.filter((n) => n.endsWith(".data")).join(", ")})`);
    }
    withhold2x = false;
    await page.setViewport({ width: WIDTH, height: HEIGHT, deviceScaleFactor: 1, hasTouch: true });
    }

    // 6. The HTTP client on the browser's fetch, in a page of its own (in the same tab: a tab in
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
    server.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }

  // Budgets: reported, not checked.
  const sizes = gzipSizes("1x");
  const gz = sizes.reduce((a, r) => a + r.gz, 0);
  const sizes2x = gzipSizes("2x");
  const gz2x = sizes2x.reduce((a, r) => a + r.gz, 0);
  console.log("budget first frame: " + (firstFrameMs === null ? "none" : Math.round(firstFrameMs) + " ms after navigation start, " +
    Math.round(firstFrameMs - loadMs) + " ms after the load event") + " (budget 2000 ms after load)");
  console.log("budget download: " + (gz / 1e6).toFixed(2) + " MB gzip -9 (" +
    sizes.map((r) => `${r.name} ${(r.raw / 1e6).toFixed(2)} -> ${(r.gz / 1e6).toFixed(2)} MB`).join(", ") +
    ") (budget 10 MB)");
  console.log("budget download at 2x: " + (gz2x / 1e6).toFixed(2) + " MB gzip -9 (" +
    sizes2x.filter((r) => PICTURES["2x"].includes(r.name)).map((r) => `${r.name} ${(r.raw / 1e6).toFixed(2)} -> ${(r.gz / 1e6).toFixed(2)} MB`).join(", ") +
    " in place of the 1x pictures) (budget 16 MB)");
  if (failures) console.log("web test: " + failures + " check(s) failed; page console in build-web/webtest-console.log");
  process.exit(failures ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
