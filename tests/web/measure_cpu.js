// Measures the CPU that Debian's headless Chromium spends on the intro's
// page over 20 seconds of the scroller (software compositing): every
// Chromium process, and within the page's renderer each busy thread (the
// Worker that runs the machine, the audio threads, the page's main thread).
// Not a test: a figure for the notes.
// Usage: node measure_cpu.js URL [SECONDS]   (the page already served)
'use strict';
const fs = require('fs');
const { launchChromium } = require('./chromium.js');

const url = process.argv[2];
const seconds = Number(process.argv[3] || 20);
const tick = 100; // clock ticks a second (USER_HZ on Linux)

function readStat(file) {
  const text = fs.readFileSync(file, 'utf8');
  const close = text.lastIndexOf(')');
  const fields = text.slice(close + 2).split(' ');
  return { name: text.slice(text.indexOf('(') + 1, close), ppid: Number(fields[1]), cpu: Number(fields[11]) + Number(fields[12]) };
}

function descendants(root) {
  const all = fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d));
  const parent = new Map();
  for (const pid of all) {
    try {
      parent.set(Number(pid), readStat(`/proc/${pid}/stat`).ppid);
    } catch (error) {
      // gone meanwhile
    }
  }
  const found = new Set([root]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, ppid] of parent) {
      if (!found.has(pid) && found.has(ppid)) {
        found.add(pid);
        grew = true;
      }
    }
  }
  return [...found];
}

function snapshot(pids) {
  const result = new Map();
  for (const pid of pids) {
    try {
      const stat = readStat(`/proc/${pid}/stat`);
      const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const type = (/--type=([a-z-]+)/.exec(cmdline) || [null, 'browser'])[1];
      const threads = new Map();
      for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
        const t = readStat(`/proc/${pid}/task/${tid}/stat`);
        threads.set(tid, t);
      }
      result.set(pid, { type, cpu: stat.cpu, threads });
    } catch (error) {
      // gone meanwhile
    }
  }
  return result;
}

(async () => {
  const { browser, close } = await launchChromium();
  const page = await browser.newPage();
  await page.setViewport({ width: 1440, height: 1120 });
  await page.goto(url);
  await new Promise((r) => setTimeout(r, 2500));
  await page.keyboard.press('Enter');
  await new Promise((r) => setTimeout(r, 9000)); // into the scroller
  const pids = descendants(browser.process().pid);
  const before = snapshot(pids);
  const start = process.hrtime.bigint();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const after = snapshot(pids);
  const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  let total = 0;
  for (const [pid, b] of before) {
    const a = after.get(pid);
    if (!a) continue;
    const share = (a.cpu - b.cpu) / tick / elapsed;
    total += share;
    console.log(`${b.type} (pid ${pid}): ${share.toFixed(4)} of a core`);
    const busy = [];
    for (const [tid, t] of b.threads) {
      const ta = a.threads.get(tid);
      if (ta && ta.cpu > t.cpu) busy.push([t.name, (ta.cpu - t.cpu) / tick / elapsed]);
    }
    busy.sort((x, y) => y[1] - x[1]);
    for (const [name, s] of busy.slice(0, 6)) console.log(`    thread ${name}: ${s.toFixed(4)}`);
  }
  console.log(`all Chromium processes: ${total.toFixed(4)} of a core over ${elapsed.toFixed(1)} s`);
  await close();
})();
