// The admin endpoint's page in a real headless browser, against real
// servers with real bots: one server without a token file (no actions) and
// one with one (a kick from the page drops the slot).
//   node page_test.mjs BIN_DIR GAME_DIR
// CHROMIUM names the browser (default: chromium on PATH); RTS_WEB_SCREENS a
// folder for screenshots of the page.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync, rmSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import puppeteer from "puppeteer-core";

const [binDir, gameDir] = process.argv.slice(2);
const chromium = process.env.CHROMIUM || execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();
const work = mkdtempSync(join(tmpdir(), "rts-web-"));
const children = [];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const TOKEN = "web-test-" + Math.random().toString(36).slice(2);

async function until(what, test, ms = 15000, every = 100) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await sleep(every);
  }
}

function start(program, args) {
  const child = spawn(join(binDir, program), args, { cwd: gameDir, stdio: ["ignore", "pipe", "pipe"] });
  child.out = "";
  child.stdout.on("data", (d) => { child.out += d; });
  child.stderr.on("data", (d) => { child.out += d; });
  children.push(child);
  return child;
}

// A server with two bots; resolves once both bots hold a slot.
async function serverWithBots(extra) {
  const server = start("rts-server", ["--port", "0", "--admin", "127.0.0.1:0", ...extra, "arena"]);
  const ports = await until("the server's ports", () => {
    const game = /network: listening on [\d.]+:(\d+)/.exec(server.out);
    const admin = /admin: listening on (http:\/\/[\d.]+:\d+\/)/.exec(server.out);
    return game && admin && { game: game[1], admin: admin[1] };
  });
  start("rts-bot", ["--port", ports.game, "--count", "2", "--max-seconds", "60"]);
  const s = { server, url: ports.admin, status: async () => (await fetch(ports.admin + "status")).json() };
  await until("two bots in a running match", async () => {
    const st = await s.status();
    return st.phase === "running" && st.players.length === 2 && st.unitsAlive > 0;
  }, 40000);
  return s;
}

async function open(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(url, { waitUntil: "load" });
  await page.waitForFunction(() => window.rtsPage.live() && window.rtsPage.live().phase === "running");
  return page;
}

const rows = (page) => page.$$eval("#players tr", (trs) => trs.map((tr) => {
  const text = (c) => tr.querySelector("." + c).textContent;
  return [Number(tr.dataset.slot), text("name"), text("ready") === "yes", Number(text("units")),
          Number(text("resources"))];
}));

// The page's rows and drawn units match /status read at the same moment
// (both change under a battle, so a few readings may be needed).
async function checkRowsAndUnits(s, page) {
  await until("page rows equal to /status", async () => {
    const st = await s.status();
    const shown = await rows(page);
    const expected = st.players.map((p) => [p.slot, p.name, p.ready, p.units, p.balance]);
    return JSON.stringify(shown) === JSON.stringify(expected);
  }, 20000, 50);
  await until("as many units drawn as alive", async () => {
    const st = await s.status();
    const drawn = Number(await page.$eval("#units-drawn", (e) => e.dataset.count));
    return drawn === st.unitsAlive && drawn > 0;
  }, 20000, 50);
}

// Moving units: the page shows a cell the unit held at most a second ago
// (the server is read for 1.5 s, the page at the end), three times.
async function checkFollowsMoves(s, page) {
  const misses = [];
  let hits = 0;
  for (let attempt = 0; attempt < 12; ++attempt) {
    const st = await s.status();
    const moving = st.units.find((u) => u.moveState === "moving");
    if (!moving) { await sleep(200); continue; }
    const seen = [];
    const t0 = Date.now();
    while (Date.now() - t0 < 1500) {
      const u = (await s.status()).units.find((v) => v.index === moving.index);
      if (u) seen.push({ at: Date.now() - t0, cell: u.x + "," + u.y });
      await sleep(30);
    }
    const shown = await page.evaluate((i) => window.rtsPage.unit(i), moving.index);
    const late = new Set(seen.filter((v) => v.at >= 500).map((v) => v.cell));
    if (!shown || late.size < 2) continue;  // it died or stood still in that second: try another
    // Three hits are needed; a loaded machine may hold up one poll, but a
    // second miss is a fault.
    if (late.has(shown.x + "," + shown.y)) {
      if (++hits === 3) return;
      continue;
    }
    misses.push(`page shows unit ${moving.index} at ${shown.x},${shown.y}; the server had ${[...late]}`);
    if (misses.length === 2) assert.fail(misses.join("\n"));
  }
  throw new Error("no unit moved for a whole second");
}

async function checkHover(page) {
  await until("hit points on hover", async () => {
    const target = await page.evaluate(() => {
      const live = window.rtsPage.live(), scale = window.rtsPage.scale();
      const box = document.getElementById("map").getBoundingClientRect();
      if (!live.units || live.units.length < 6) return null;
      return { x: box.left + (live.units[3] + 0.5) * scale, y: box.top + (live.units[4] + 0.5) * scale };
    });
    if (!target) return false;
    await page.mouse.move(target.x, target.y);
    return page.$eval("#tip", (t) => t.style.display === "block" && /hit points/.test(t.textContent));
  }, 8000, 150);
}

const post = (url, action, form, token) => fetch(url + "action/" + action, {
  method: "POST",
  headers: { "Content-Type": "application/x-www-form-urlencoded",
             ...(token ? { Authorization: "Bearer " + token } : {}) },
  body: form,
});

let browser;
try {
  const tokenFile = join(work, "token");
  writeFileSync(tokenFile, TOKEN + "\n", { mode: 0o600 });
  const [open_, guarded] = await Promise.all([serverWithBots([]), serverWithBots(["--admin-token-file", tokenFile, "--records", join(work, "records"),
                                                   "--keyframe-ticks", "20"])]);

  const flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync"];
  if (process.getuid?.() === 0) flags.push("--no-sandbox");
  browser = await puppeteer.launch({ executablePath: chromium, headless: true, args: flags,
                                     userDataDir: join(work, "profile") });

  // Without a token file: the page shows the match and offers no actions.
  const page = await open(browser, open_.url);
  await checkRowsAndUnits(open_, page);
  await checkFollowsMoves(open_, page);
  await checkHover(page);
  assert.equal(await page.$$eval("button[data-action]", (b) => b.length), 0, "action buttons without a token");
  assert.equal(await page.$eval("#actions", (a) => a.hidden), true);
  assert.equal((await post(open_.url, "kick", "slot=0")).status, 401);
  assert.equal((await post(open_.url, "kick", "slot=0", "guess")).status, 403);
  assert.equal((await open_.status()).players.length, 2, "a refused kick dropped a slot");

  // With it: a wrong token is refused, the right one typed into the page
  // kicks a bot out of its slot.
  const guardedPage = await open(browser, guarded.url);
  assert.equal((await post(guarded.url, "kick", "slot=1")).status, 401);
  assert.equal((await post(guarded.url, "kick", "slot=1", TOKEN + "x")).status, 403);
  assert.equal((await guarded.status()).players.length, 2);
  await guardedPage.waitForSelector('#players tr[data-slot="1"] button[data-action="kick"]');
  if (process.env.RTS_WEB_SCREENS) {
    mkdirSync(process.env.RTS_WEB_SCREENS, { recursive: true });
    await page.screenshot({ path: join(process.env.RTS_WEB_SCREENS, "page-spectator.png"), fullPage: true });
    await guardedPage.screenshot({ path: join(process.env.RTS_WEB_SCREENS, "page-with-actions.png"),
                                   fullPage: true });
  }
  await guardedPage.type("#token", TOKEN);
  // Clicked inside the page: the rows are rebuilt at every poll.
  await guardedPage.evaluate(() => document.querySelector('#players tr[data-slot="1"] button[data-action="kick"]').click());
  await until("the kicked slot to be free", async () => {
    const st = await guarded.status();
    return st.players.length === 1 && st.players[0].slot === 0;
  }, 5000);
  await guardedPage.waitForFunction(() => /200 OK/.test(document.getElementById("answer").textContent));
  assert.match(guarded.server.out, /admin: \/kick 1/);
  assert.ok(!guarded.server.out.includes(TOKEN), "the token reached the log");

  // The match's record replays in the page: a seek to a keyframe shows its
  // units, one between two keyframes replays the events after the first.
  await guardedPage.waitForSelector("#record-list a[data-record]", { timeout: 15000 });
  const replayed = await until("a record with keyframes of units", async () => {
    await guardedPage.evaluate(() => document.querySelector("#record-list a[data-record]").click());  // the record grows
    await sleep(300);
    const r = await guardedPage.evaluate(() => window.rtsPage.replayed());
    return r && r.keyframes.filter(([, n]) => n > 0).length >= 2 && r;
  }, 20000, 700);
  const frames = replayed.keyframes.filter(([, n]) => n > 0);
  for (const [ms, count] of frames) {
    const units = await guardedPage.evaluate((m) => { window.rtsPage.seek(m); return window.rtsPage.replayed().units; },
                                              ms);
    assert.equal(units, count, `units at the keyframe of ${ms} ms`);
    assert.equal(Number(await guardedPage.$eval("#replay-time", (e) => e.dataset.ms)), ms);
  }
  for (let k = 1; k < replayed.keyframes.length; ++k)
    assert.equal(await guardedPage.evaluate((i) => window.rtsPage.unitsBeforeKeyframe(i), k),
                 replayed.keyframes[k][1], `events replayed up to keyframe ${k}`);
  const between = Math.floor((frames[0][0] + frames[1][0]) / 2);
  const units = await guardedPage.evaluate((m) => { window.rtsPage.seek(m); return window.rtsPage.drawn(); }, between);
  assert.ok(units > 0, "no unit drawn between two keyframes");
  console.log("1 passed, 0 failed");
} finally {
  if (browser) await browser.close();
  for (const c of children) c.kill("SIGTERM");
  rmSync(work, { recursive: true, force: true });
}
