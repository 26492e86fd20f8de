// What open pages of the admin endpoint cost the server, in one run: the
// server's processor time over a window with no page open and with N pages
// open (same match, same bots), the bytes the pages fetched a second, and
// the ratio of the two CPU figures.
//
//   unshare -n bash -c 'ip link set lo up; node bench/web_pages.mjs --build build'
//   options: --pages 10 --seconds 15 --bots 2 --map arena
// Needs chromium and tests/web/node_modules (scripts/setup.sh).
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const puppeteer = createRequire(join(root, "tests/web/package.json"))("puppeteer-core");
const { values: o } = parseArgs({ options: {
  build: { type: "string", default: "build" }, pages: { type: "string", default: "10" },
  seconds: { type: "string", default: "15" }, bots: { type: "string", default: "2" },
  map: { type: "string", default: "arena" } } });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"]).toString());
const cpuSeconds = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;  // utime + stime
};

const work = mkdtempSync(join(tmpdir(), "rts-web-bench-"));
o.build = resolve(o.build);
const gameDir = join(o.build, "game");
const server = spawn(join(o.build, "bin/rts-server"), ["--port", "0", "--admin", "127.0.0.1:0", o.map],
                     { cwd: gameDir, stdio: ["ignore", "pipe", "inherit"] });
let out = "";
server.stdout.on("data", (d) => { out += d; });
const children = [server];
let browser;
try {
  while (!/admin: listening on/.test(out)) await sleep(50);
  const port = /network: listening on [\d.]+:(\d+)/.exec(out)[1];
  const url = /admin: listening on (http:\S+)/.exec(out)[1];
  children.push(spawn(join(o.build, "bin/rts-bot"), ["--port", port, "--count", o.bots, "--max-seconds", "600"],
                      { cwd: gameDir, stdio: "ignore" }));
  for (;;) {
    const st = await (await fetch(url + "status")).json();
    if (st.phase === "running" && st.unitsAlive > 0) break;
    await sleep(200);
  }
  const window = Number(o.seconds) * 1000;
  const measure = async () => {
    const before = cpuSeconds(server.pid);
    await sleep(window);
    return (cpuSeconds(server.pid) - before) / (window / 1000);
  };
  const idle = await measure();

  const flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync"];
  if (process.getuid?.() === 0) flags.push("--no-sandbox");
  browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || execFileSync("sh", ["-c", "command -v chromium"]).toString().trim(), headless: true,
                                     args: flags, userDataDir: join(work, "profile") });
  let bytes = 0;
  let counting = false;
  for (let i = 0; i < Number(o.pages); ++i) {
    const page = await browser.newPage();
    // Background tabs poll less often; count every page as one in view.
    await page.evaluateOnNewDocument(() => Object.defineProperty(document, "hidden", { get: () => false }));
    page.on("response", (r) => {
      // What crossed the socket: the head as sent and the body.
      if (!counting) return;
      const head = Object.entries(r.headers()).reduce((n, [k, v]) => n + k.length + v.length + 4, 17);
      bytes += head + Number(r.headers()["content-length"] || 0);
    });
    await page.goto(url);
  }
  await sleep(2000);  // every page past its first fetches
  counting = true;
  const withPages = await measure();
  counting = false;
  const units = (await (await fetch(url + "status")).json()).unitsAlive;
  console.log(`map ${o.map}, ${o.bots} bots, about ${units} units, ${o.seconds} s windows`);
  console.log(`server CPU, no page:      ${(idle * 100).toFixed(2)} % of one core`);
  console.log(`server CPU, ${o.pages} pages:     ${(withPages * 100).toFixed(2)} % of one core`);
  console.log(`ratio (pages / none):     ${(withPages / Math.max(idle, 1e-6)).toFixed(2)}`);
  console.log(`bytes to the pages:       ${(bytes / (window / 1000)).toFixed(0)} B/s, ` +
              `${(bytes / (window / 1000) / Number(o.pages)).toFixed(0)} B/s per page`);
} finally {
  if (browser) await browser.close();
  for (const c of children) c.kill("SIGTERM");
  rmSync(work, { recursive: true, force: true });
}
