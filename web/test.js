// Browser tests of the page in headless Chromium (Debian's, driven by playwright-core):
//   node web/test.js --page DIR --native RAGSLICE [--shots DIR] [--only NAME,...]
// Each case opens the page, reads its console and fails on a page error, a WebGL error, an abort, a
// problem shown on the page or no summary in time. The native runs' summaries are what the page must match.
// Ends with "N passed, N failed"; exit status 1 when a case failed.
"use strict";
const fs = require("fs");
const path = require("path");
const zlib = require("zlib");
const { execFileSync, spawn } = require("child_process");
const { chromium } = require("playwright-core");
const { serve } = require("./server.js");

const kWidth = 540;
const kHeight = 960;
// The built-in match's strokes (scenes/MatchWatch.cpp), on the 1080 x 1920 headless screen, bottom-left origin.
const kStrokes = [
  { frame: 60, frames: 30, points: [[725, 1034], [540, 1034], [355, 1034]] },
  { frame: 240, frames: 30, points: [[355, 1034], [540, 1034], [725, 1034]] },
];
// Lines that mean the page went wrong, whatever else it prints. (Not emscripten's "Blocking on the main
// thread" warning: any briefly contended lock prints it, and the shatter's parallel loop joins its helpers.)
const kBad = /WebGL|GL_INVALID|GL ERROR|Aborted\(|thread pool is exhausted|RuntimeError/i;

function options(argv) {
  const o = { shots: "", only: [] };
  for (let i = 0; i < argv.length; i += 2) {
    const [k, v] = [argv[i], argv[i + 1]];
    if (v === undefined) throw new Error(`${k} needs a value`);
    if (k === "--page") o.page = v;
    else if (k === "--native") o.native = v;
    else if (k === "--shots") o.shots = v;
    else if (k === "--only") o.only = v.split(",");
    else throw new Error(`unknown option ${k}`);
  }
  if (!o.page || !o.native) throw new Error("usage: test.js --page DIR --native RAGSLICE [--shots DIR] [--only NAMES]");
  return o;
}

// --- PNG pictures (8-bit RGB or RGBA, not interlaced: what Chromium and stb write) -------------------------
function readPng(buffer) {
  let at = 8, width = 0, height = 0, channels = 0;
  const data = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at), type = buffer.toString("ascii", at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, color, , , interlace] = body.subarray(8, 13);
      channels = { 2: 3, 6: 4 }[color];
      if (depth !== 8 || !channels || interlace) throw new Error("unsupported PNG");
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels, rgba = Buffer.alloc(width * height * 4);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)], line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? line[x - channels] : 0, b = prev[x], c = x >= channels ? prev[x - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const add = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      line[x] = (line[x] + add) & 255;
    }
    for (let x = 0; x < width; ++x)
      for (let k = 0; k < 4; ++k) rgba[(y * width + x) * 4 + k] = k < channels ? line[x * channels + k] : 255;
    prev = line;
  }
  return { width, height, at: (x, y) => { const i = (y * width + x) * 4; return [rgba[i], rgba[i + 1], rgba[i + 2]]; } };
}
const kReddish = ([r, g, b]) => r > 110 && r > g + 45 && r > b + 45;  // the enemy's skin
const kSkin = ([r, g, b]) => r > 140 && r > b + 25 && g > b && r < g + 60;  // the player's
// The centre of the pixels that pass `test`, and how many.
function centre(picture, test) {
  let n = 0, sx = 0, sy = 0;
  for (let y = 0; y < picture.height; y += 2)
    for (let x = 0; x < picture.width; x += 2)
      if (test(picture.at(x, y))) ++n, (sx += x), (sy += y);
  return n ? { x: Math.round(sx / n), y: Math.round(sy / n), n } : null;
}
function share(picture, at, radius, test) {
  let hits = 0, all = 0;
  for (let dy = -radius; dy <= radius; ++dy)
    for (let dx = -radius; dx <= radius; ++dx, ++all) hits += test(picture.at(at.x + dx, at.y + dy)) ? 1 : 0;
  return hits / all;
}

// --- the native runs -------------------------------------------------------------------------------------------
function runNative(exe, args) {
  return new Promise((resolve) => {
    const child = spawn(exe, args, { stdio: ["ignore", "pipe", "ignore"] });
    let out = "";
    child.stdout.on("data", (d) => (out += d));
    child.on("close", (code) => resolve({ summary: out.trim().split("\n").pop() || "", ok: code === 0, code }));
  });
}

// --- the page ---------------------------------------------------------------------------------------------------
// Opens `query` in a new page of `context`; `act(page, run)` drives it once its first frame is drawn. Resolves
// when a summary and its outcome are printed (`until` summaries), or rejects with the reason it failed.
async function openPage(context, base, query, { timeout = 60000, until = 1, act } = {}) {
  const page = await context.newPage();
  const run = { lines: [], summaries: [], outcomes: [], problems: [], firstFrame: null, stats: null, page };
  let wake = () => {};
  const changed = () => wake();
  page.on("console", (m) => {
    const text = m.text();
    run.lines.push(text);
    if (kBad.test(text)) run.problems.push(`console: ${text}`);
    const first = /^page: first frame at (\d+) ms/.exec(text);
    if (first) run.firstFrame = Number(first[1]);
    const outcome = /^page: outcome (ok|failed)$/.exec(text);
    if (outcome) {
      run.outcomes.push(outcome[1] === "ok");
      // The summary is the last line the program printed to stdout before its outcome.
      run.summaries.push(run.lastLog || "");
    } else if (m.type() === "log" && !text.startsWith("page: ")) {
      run.lastLog = text;
    }
    if (/^page: \d+ frames in/.test(text)) run.stats = text.slice(6);
    changed();
  });
  page.on("pageerror", (e) => { run.problems.push(`page error: ${e.message}`); changed(); });
  page.on("crash", () => { run.problems.push("the page crashed"); changed(); });
  const waitFor = async (what, test, ms) => {
    const end = Date.now() + ms;
    while (!test()) {
      if (run.problems.length) throw new Error(run.problems.join("; "));
      const shown = await page.evaluate(() => {
        const s = document.getElementById("status");
        return s && s.classList.contains("problem") ? s.textContent : "";
      }).catch(() => "");
      if (shown) throw new Error(`the page shows: ${shown}`);
      if (Date.now() > end) throw new Error(`no ${what} within ${ms / 1000} s`);
      await new Promise((r) => { wake = r; setTimeout(r, 100); });
    }
  };
  run.waitFor = waitFor;
  run.waitLine = (re, ms = 20000) => waitFor(`line matching ${re}`, () => run.lines.some((l) => re.test(l)), ms);
  try {
    await page.goto(`${base}/index.html${query}`);
    await waitFor("first frame", () => run.firstFrame !== null, 30000);
    if (act) await act(page, run);
    await waitFor("summary", () => run.outcomes.length >= until, timeout);
    if (run.problems.length) throw new Error(run.problems.join("; "));
  } catch (e) {
    // What the page said last tells why.
    e.message += "\n  " + run.lines.slice(-25).join("\n  ");
    throw e;
  }
  return run;
}

// A touch stroke through `points` (canvas pixels, top-left origin), one step per 1/60 s as the game's frames.
async function touchStroke(cdp, points, frames) {
  const dispatch = (type, [x, y]) =>
    cdp.send("Input.dispatchTouchEvent", { type, touchPoints: type === "touchEnd" ? [] : [{ x, y, id: 1 }] });
  const lengths = points.slice(1).map((p, i) => Math.hypot(p[0] - points[i][0], p[1] - points[i][1]));
  const total = lengths.reduce((a, b) => a + b, 0);
  const along = (d) => {
    for (let i = 0; i < lengths.length; ++i) {
      if (d <= lengths[i] || i === lengths.length - 1) {
        const t = lengths[i] ? Math.min(1, d / lengths[i]) : 1;
        return [points[i][0] + (points[i + 1][0] - points[i][0]) * t, points[i][1] + (points[i + 1][1] - points[i][1]) * t];
      }
      d -= lengths[i];
    }
  };
  await dispatch("touchStart", points[0]);
  for (let f = 1; f <= frames; ++f) {
    await new Promise((r) => setTimeout(r, 1000 / 60));
    await dispatch("touchMove", along((total * f) / frames));
  }
  await dispatch("touchEnd", points[points.length - 1]);
}
const toCanvas = ([x, y]) => [(x * kWidth) / 1080, kHeight - (y * kHeight) / 1920];

async function main() {
  const o = options(process.argv.slice(2));
  const results = [];
  const report = [];
  const check = async (name, body) => {
    if (o.only.length && !o.only.includes(name)) return;
    const started = Date.now();
    try {
      const note = await body();
      results.push(true);
      console.log(`ok   ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)${note ? ": " + note : ""}`);
    } catch (e) {
      results.push(false);
      console.log(`FAIL ${name}: ${e.message}`);
    }
  };
  if (o.shots) fs.mkdirSync(o.shots, { recursive: true });

  // What the native program says for the same runs.
  const scenes = execFileSync(o.native, ["--list-scenes"]).toString().trim().split("\n")
    .map((l) => l.split(/\s+/)[0]).filter((s) => s && s !== "intro");
  const native = { intro: await runNative(o.native, []) };
  await Promise.all(scenes.map(async (s) => (native[s] = await runNative(o.native, ["--scene", s]))));
  const picture = path.join(o.shots || fs.mkdtempSync("/tmp/ragslice-web-"), "native-40.png");
  execFileSync(o.native, ["--size", `${kWidth}x${kHeight}`, "--frames", "41", "--screenshot-at", `40:${picture}`],
    { stdio: "ignore" });
  const expected = readPng(fs.readFileSync(picture));

  const server = await new Promise((r) => serve(o.page, 0, r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const exe = process.env.CHROMIUM || "/usr/bin/chromium";
  const browser = await chromium.launch({
    executablePath: exe, headless: true,
    args: ["--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-renderer-backgrounding",
      "--disable-background-timer-throttling", "--disable-backgrounding-occluded-windows"],
  });
  const newContext = () => browser.newContext({ viewport: { width: kWidth, height: kHeight }, hasTouch: true,
    deviceScaleFactor: 1 });
  const compare = (name, run) => {
    const same = run.summaries[0] === native[name].summary;
    report.push(`${name}: ${same ? "same summary as native" : `native "${native[name].summary}" / page "${run.summaries[0]}"`}`);
  };

  await check("match demo", async () => {
    const context = await newContext();
    let shot = null;
    const run = await openPage(context, base, "?demo", {
      act: async (page) => {
        // Before the first stroke (frame 60), both bodies stand where the camera puts them.
        await page.waitForTimeout(400);
        shot = await page.screenshot();
      },
    });
    // The page keeps the match's last frame: the halves, dressed.
    if (o.shots) await run.page.screenshot({ path: path.join(o.shots, "match-end.png") });
    await context.close();
    if (o.shots) fs.writeFileSync(path.join(o.shots, "match.png"), shot);
    if (!run.outcomes[0] || !/sliced/.test(run.summaries[0])) throw new Error(`not sliced: ${run.summaries[0]}`);
    compare("intro", run);
    report.push(`match demo: first frame ${run.firstFrame} ms after navigation; ${run.stats}`);
    const page = readPng(shot);
    for (const [body, test] of [["enemy", kReddish], ["player", kSkin]]) {
      const at = centre(expected, test);
      if (!at || at.n < 200) throw new Error(`the native picture shows no ${body}`);
      const s = share(page, at, 6, test);
      if (s < 0.6) throw new Error(`the ${body} is not at (${at.x}, ${at.y}) on the page (${(s * 100).toFixed(0)} %)`);
    }
    return run.summaries[0];
  });

  for (const scene of scenes) {
    await check(`scene ${scene}`, async () => {
      const context = await newContext();
      const run = await openPage(context, base, `?demo&scene=${scene}`, { timeout: 90000 });
      await context.close();
      compare(scene, run);
      if (run.outcomes[0] !== native[scene].ok)
        throw new Error(`outcome ${run.outcomes[0] ? "ok" : "failed"}, native ${native[scene].ok ? "ok" : "failed"}: ` +
          `${run.summaries[0]}`);
      return run.summaries[0];
    });
  }

  await check("touch play and the consent answer kept across a reload", async () => {
    const context = await newContext();
    const run = await openPage(context, base, "", {
      timeout: 30000,
      act: async (page, r) => {
        const cdp = await context.newCDPSession(page);
        await r.waitLine(/\[consent\] prompt shown/);
        // The prompt's Accept button: the left half of its panel's lower part.
        const tap = [0.293 * kWidth, (1 - 0.408) * kHeight];
        await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x: tap[0], y: tap[1], id: 1 }] });
        await page.waitForTimeout(50);
        await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
        await r.waitLine(/\[consent\] accepted/);
        await r.waitLine(/\[consent\] leading on to/);
        // The strokes at the built-in script's times, counted from the game's start.
        let at = 0;
        for (const s of kStrokes) {
          await page.waitForTimeout(((s.frame - at) * 1000) / 60);
          await touchStroke(cdp, s.points.map(toCanvas), s.frames);
          at = s.frame + s.frames;
          if (r.outcomes.length) break;
        }
      },
    });
    if (!run.outcomes[0] || !/sliced/.test(run.summaries[0])) throw new Error(`not sliced: ${run.summaries[0]}`);
    await run.page.close();
    const again = await openPage(context, base, "", {
      timeout: 5000, until: 0,
      act: async (page, r) => r.waitLine(/\[consent\] (answered before|prompt shown)/),
    });
    await context.close();
    if (!again.lines.some((l) => /\[consent\] answered before/.test(l)))
      throw new Error("after a reload the prompt asked again: the answer was not kept");
    return run.summaries[0];
  });

  await check("the canvas follows the page's size and pixel ratio", async () => {
    // A phone held upright (390 x 844 points, 2 pixels a point), then turned.
    const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2,
      hasTouch: true, isMobile: true });
    const page = await context.newPage();
    const problems = [];
    page.on("pageerror", (e) => problems.push(e.message));
    let first = false;
    page.on("console", (m) => { if (/^page: first frame/.test(m.text())) first = true; });
    await page.goto(`${base}/index.html?demo`);
    const size = () => page.evaluate(() => [Module.canvas.width, Module.canvas.height]);
    for (let i = 0; i < 300 && !first; ++i) await page.waitForTimeout(100);
    if (!first) throw new Error("no first frame");
    const upright = await size();
    await page.setViewportSize({ width: 844, height: 390 });
    await page.waitForTimeout(500);
    const turned = await size();
    const shot = readPng(await page.screenshot());
    await context.close();
    if (problems.length) throw new Error(problems.join("; "));
    if (upright[0] !== 780 || upright[1] !== 1688) throw new Error(`upright canvas ${upright.join("x")}, not 780x1688`);
    // Turned, the portrait canvas takes the full height at 9:16.
    const wide = Math.round((390 * 9) / 16) * 2;
    if (Math.abs(turned[0] - wide) > 2 || turned[1] !== 780) throw new Error(`turned canvas ${turned.join("x")}`);
    const sky = shot.at(Math.floor(shot.width / 2), 100);
    if (!(sky[2] > 150 && sky[2] > sky[0])) throw new Error(`the turned page is not drawn (${sky})`);
    return `${upright.join("x")}, then ${turned.join("x")}`;
  });

  await check("without the browser's store the page plays on in memory and says so once", async () => {
    const context = await newContext();
    await context.addInitScript(() => Object.defineProperty(window, "indexedDB", { get: () => undefined }));
    const run = await openPage(context, base, "?demo&scene=wall");
    await context.close();
    const said = run.lines.filter((l) => /^(\[error\] )?could not open preferences \/store\/prefs\.db: .*using defaults in memory$/.test(l));
    if (said.length !== 1)
      throw new Error(`reported ${said.length} times: ${run.lines.filter((l) => /preferences|store/.test(l)).join(" / ")}`);
    if (!run.outcomes[0]) throw new Error(`the scene failed: ${run.summaries[0]}`);
  });

  await check("an unknown scene is named on screen", async () => {
    const context = await newContext();
    const page = await context.newPage();
    await page.goto(`${base}/index.html?scene=nope`);
    const shown = await page.waitForFunction(() => {
      const s = document.getElementById("status");
      return s.classList.contains("problem") && s.textContent;
    }, null, { timeout: 20000 }).then((h) => h.jsonValue());
    await context.close();
    if (!/unknown scene 'nope'/.test(shown)) throw new Error(`the page shows: ${shown}`);
  });

  await check("a page served without isolation says so on screen", async () => {
    const context = await newContext();
    const page = await context.newPage();
    // Same files, from a server without the isolation headers: the page's own script must refuse politely.
    await page.route("**/*", async (route) => {
      const response = await route.fetch();
      const headers = response.headers();
      delete headers["cross-origin-opener-policy"];
      delete headers["cross-origin-embedder-policy"];
      await route.fulfill({ response, headers });
    });
    await page.goto(`${base}/index.html?demo`);
    const shown = await page.waitForFunction(() => {
      const s = document.getElementById("status");
      return s.classList.contains("problem") && s.textContent;
    }, null, { timeout: 10000 }).then((h) => h.jsonValue());
    await context.close();
    if (!/isolation/.test(shown)) throw new Error(`the page shows: ${shown}`);
  });

  await browser.close();
  server.close();
  let raw = 0, gz = 0;
  for (const f of fs.readdirSync(o.page)) {
    const bytes = fs.readFileSync(path.join(o.page, f));
    const packed = zlib.gzipSync(bytes, { level: 9 }).length;
    raw += bytes.length;
    gz += packed;
    if (f.endsWith(".wasm")) report.push(`${f}: ${bytes.length} bytes, ${packed} gzipped`);
  }
  report.push(`download: ${raw} bytes, ${gz} gzipped`);
  for (const line of report) console.log(`report: ${line}`);
  const passed = results.filter((r) => r).length;
  console.log(`${passed} passed, ${results.length - passed} failed`);
  process.exit(passed === results.length ? 0 : 1);
}

main().catch((e) => {
  console.log(`FAIL the browser tests could not run: ${e.stack || e.message}`);
  console.log("0 passed, 1 failed");
  process.exit(1);
});
