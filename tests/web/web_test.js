// The intro's page in Debian's headless Chromium, both routes: each scene
// screenshotted and compared with the headless recording's frames, the
// scroller's pace, the worklet's sound level against the card's recorded
// stream, the keys, the exit code and the settings byte across a reload; a
// hidden page, whose picture and sound stop and go on in step; and the page
// on an emulated phone (a Pixel 5, touch only, no key typed), tapped through.
// Run by tests/scripts/web_test.sh, which makes the recordings and serves
// the Worker route; see there for the arguments.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { KnownDevices } = require('puppeteer-core');
const { launchChromium } = require('./chromium.js');
const { readPng } = require('./png.js');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const kArguments = ['url', 'single', 'record', 'reload-record', 'final', 'break-final', 'escape-record', 'escape-final', 'ctrl-c-final', 'shots'];
for (const name of kArguments) {
  if (!args[name]) throw new Error('web_test: --' + name + ' is missing');
}

// The recording's moments (frame numbers at 70.086 a second), from the keys
// web_test.sh gave it: Right 2.5 s, Down 2.7 s, Down 2.9 s, Enter 3.5 s,
// Space 30 s.
const kFramesPerSecond = 25175000 / (800 * 449);
const kConfigFrames = [126, 175]; // faded in, nothing typed yet
const kLogoFrames = [380, 570]; // the logo held at full colour
const kScrollerFrames = [721, 2100]; // the scroller, until Space
const kLogoAfterEnter = 3.0; // seconds from Enter to the middle of the logo's hold
const kScrollerAfterEnter = 8.0; // and to a moment well into the scroller

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
let failures = 0;
let passes = 0;
function check(name, ok, detail) {
  console.log((ok ? 'PASS ' : 'FAIL ') + name + (detail ? ': ' + detail : ''));
  if (ok) passes += 1;
  else failures += 1;
}

// ---- The recordings ------------------------------------------------------

const frameCache = new Map();
function recordedFrame(dir, n) {
  const key = dir + '/' + n;
  if (!frameCache.has(key)) {
    const name = path.join(dir, 'frame-' + String(n).padStart(6, '0') + '.png');
    frameCache.set(key, readPng(fs.readFileSync(name)));
  }
  return frameCache.get(key);
}

// FNV-1a over the red, green and blue bytes; the page computes the same.
function hashRgb(rgb) {
  let h = 0x811c9dc5;
  for (let i = 0; i < rgb.length; ++i) h = Math.imul(h ^ rgb[i], 0x01000193);
  return h >>> 0;
}
const kPageHash = `(pixels) => {
  let h = 0x811c9dc5;
  for (let i = 0; i < pixels.length; i += 4) {
    h = Math.imul(h ^ pixels[i], 0x01000193);
    h = Math.imul(h ^ pixels[i + 1], 0x01000193);
    h = Math.imul(h ^ pixels[i + 2], 0x01000193);
  }
  return h >>> 0;
}`;

// The mean of the red, green and blue bytes; the page computes the same.
function brightness(rgb) {
  let sum = 0;
  for (let i = 0; i < rgb.length; ++i) sum += rgb[i];
  return sum / rgb.length;
}
const kPageBrightness = `(pixels) => {
  let sum = 0;
  for (let i = 0; i < pixels.length; i += 4) sum += pixels[i] + pixels[i + 1] + pixels[i + 2];
  return sum / ((pixels.length / 4) * 3);
}`;

// The recording's fade after the key that ends the show: how long the
// picture takes from its first darker frame to black.
function recordedFadeSeconds(dir) {
  const before = brightness(recordedFrame(dir, kScrollerFrames[1]).rgb);
  let first = null;
  for (let n = kScrollerFrames[1] + 1; ; ++n) {
    const level = brightness(recordedFrame(dir, n).rgb);
    if (first === null && level < 0.98 * before) first = n;
    if (first !== null && level === 0) return (n - first) / kFramesPerSecond;
  }
}

function scrollerHashes() {
  const byHash = new Map();
  for (let n = kScrollerFrames[0]; n <= kScrollerFrames[1]; ++n) {
    const h = hashRgb(recordedFrame(args.record, n).rgb);
    if (!byHash.has(h)) byHash.set(h, n);
  }
  return byHash;
}

// A WAV file's format and samples: sample(f, c) is frame f's channel c
// (full scale 1; frames outside the file read as its first or last).
function readWav(file) {
  const bytes = fs.readFileSync(file);
  let offset = 12;
  let format = null;
  while (offset + 8 <= bytes.length) {
    const id = bytes.toString('latin1', offset, offset + 4);
    const size = bytes.readUInt32LE(offset + 4);
    if (id === 'fmt ') {
      format = { channels: bytes.readUInt16LE(offset + 10), rate: bytes.readUInt32LE(offset + 12), bits: bytes.readUInt16LE(offset + 22) };
    } else if (id === 'data') {
      const frameBytes = (format.channels * format.bits) / 8;
      const frames = Math.floor(size / frameBytes);
      const data = offset + 8;
      const sample = (f, c) => {
        const at = data + Math.max(0, Math.min(f, frames - 1)) * frameBytes + ((c % format.channels) * format.bits) / 8;
        return format.bits === 16 ? bytes.readInt16LE(at) / 32768 : (bytes[at] - 128) / 128;
      };
      return { ...format, seconds: size / frameBytes / format.rate, sample };
    }
    offset += 8 + size + (size & 1);
  }
  throw new Error(file + ': no sound data');
}

// The card's recorded stream from `from` seconds on as the page plays it:
// brought to `rate` by linear interpolation, as the backend's resampler
// does, and cut into blocks of 128 frames: each block's sum of squares over
// both channels (full scale 1).
function recordedBlocks(wav, from, count, rate) {
  const blocks = new Float64Array(count);
  const first = Math.floor(from * rate);
  for (let n = 0; n < count * 128; ++n) {
    const position = ((first + n) * wav.rate) / rate;
    const f = Math.floor(position);
    const fraction = position - f;
    for (let c = 0; c < 2; ++c) {
      const v = wav.sample(f, c) + (wav.sample(f + 1, c) - wav.sample(f, c)) * fraction;
      blocks[n >> 7] += v * v;
    }
  }
  return blocks;
}

// The card's level over the second the tap heard, found by sliding the
// tap's envelope (block energies over 23 ms) along the whole recorded
// stream (which starts when the card's transfer did) to where they agree best;
// with `near`, only within near.seconds of near.at seconds into the stream.
function alignedLevel(file, tapBlocks, rate, near) {
  const wav = readWav(file);
  const recorded = recordedBlocks(wav, 0, Math.floor((wav.seconds * rate) / 128), rate);
  const group = 8;
  const envelope = (a, from) => Array.from({ length: Math.floor(tapBlocks.length / group) }, (_, k) => {
    let e = 0;
    for (let i = 0; i < group; ++i) e += a[from + group * k + i];
    return e;
  });
  const mean = (a) => a.reduce((x, y) => x + y, 0) / a.length;
  const tapEnvelope = envelope(tapBlocks, 0);
  const tapMean = mean(tapEnvelope);
  let best = null;
  for (let lag = 0; lag + tapBlocks.length <= recorded.length; ++lag) {
    if (near && Math.abs((lag * 128) / rate - near.at) > near.seconds) continue;
    const window = envelope(recorded, lag);
    const windowMean = mean(window);
    let product = 0;
    let tapSquares = 0;
    let windowSquares = 0;
    for (let i = 0; i < tapEnvelope.length; ++i) {
      product += (tapEnvelope[i] - tapMean) * (window[i] - windowMean);
      tapSquares += (tapEnvelope[i] - tapMean) ** 2;
      windowSquares += (window[i] - windowMean) ** 2;
    }
    const correlation = product / Math.sqrt(tapSquares * windowSquares || 1);
    if (!best || correlation > best.correlation) {
      const energy = mean(recorded.subarray(lag, lag + tapBlocks.length));
      best = { correlation, at: (lag * 128) / rate, level: 10 * Math.log10(energy / 256) };
    }
  }
  return best;
}

// ---- Screenshots ---------------------------------------------------------

// The view's screenshot brought back to the machine's pixels: the colour at
// the centre of each pixel's place on the page; and the screenshot itself.
async function machinePixels(page, name) {
  const box = await page.evaluate(() => {
    const r = document.getElementById('view').getBoundingClientRect();
    const p = window.bbsintro.picture;
    return { x: r.x, y: r.y, width: r.width, height: r.height, sourceWidth: p.width, sourceHeight: p.height };
  });
  const file = path.join(args.shots, name + '.png');
  const shot = readPng(
    Buffer.from(await page.screenshot({ path: file, clip: { x: box.x, y: box.y, width: box.width, height: box.height } })),
  );
  const w = box.sourceWidth;
  const h = box.sourceHeight;
  const rgb = new Uint8Array(w * h * 3);
  for (let y = 0; y < h; ++y) {
    const sy = Math.min(shot.height - 1, Math.floor(((y + 0.5) * shot.height) / h));
    for (let x = 0; x < w; ++x) {
      const sx = Math.min(shot.width - 1, Math.floor(((x + 0.5) * shot.width) / w));
      for (let c = 0; c < 3; ++c) rgb[3 * (y * w + x) + c] = shot.rgb[3 * (sy * shot.width + sx) + c];
    }
  }
  return { width: w, height: h, rgb, shot, shape: `${box.width}x${box.height} CSS px` };
}

// The machine's own picture as the page holds it (before any scaling).
async function machinePicture(page) {
  const picture = await page.evaluate(() => {
    const canvas = window.bbsintro.picture;
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const rgb = [];
    for (let i = 0; i < data.length; i += 4) rgb.push(data[i], data[i + 1], data[i + 2]);
    return { width: canvas.width, height: canvas.height, rgb };
  });
  return { ...picture, rgb: Uint8Array.from(picture.rgb), shape: 'the machine\'s own pixels' };
}

const kOff = 40; // a difference beyond a scaler's blending of neighbours

// How far a picture is from a frame: the share of pixels off, and the mean
// difference. With the screenshot, each pixel is compared at the best of the
// page's pixels whose centres lie in its place: smoothing blends a pixel's
// edges with its neighbours, never the whole of its place.
function difference(picture, frame, exact) {
  if (picture.width !== frame.width || picture.height !== frame.height) return { off: 1, mean: 255 };
  const { width: w, height: h } = frame;
  const shot = picture.shot;
  exact = exact && Boolean(shot); // the machine's own pixels have no places to look in
  let off = 0;
  let total = 0;
  const span = (i, n, size) => [Math.ceil((i * size) / n - 0.5), Math.max(Math.ceil((i * size) / n - 0.5), Math.ceil(((i + 1) * size) / n - 0.5) - 1)];
  for (let y = 0; y < h; ++y) {
    const [y0, y1] = exact ? span(y, h, shot.height) : [0, -1];
    for (let x = 0; x < w; ++x) {
      const i = 3 * (y * w + x);
      const r = frame.rgb[i];
      const g = frame.rgb[i + 1];
      const b = frame.rgb[i + 2];
      let d = Math.max(Math.abs(picture.rgb[i] - r), Math.abs(picture.rgb[i + 1] - g), Math.abs(picture.rgb[i + 2] - b));
      if (exact && d > 0) {
        const [x0, x1] = span(x, w, shot.width);
        for (let sy = y0; sy <= y1; ++sy) {
          for (let sx = x0; sx <= x1; ++sx) {
            const j = 3 * (sy * shot.width + sx);
            d = Math.min(d, Math.max(Math.abs(shot.rgb[j] - r), Math.abs(shot.rgb[j + 1] - g), Math.abs(shot.rgb[j + 2] - b)));
          }
        }
      }
      if (d > kOff) off += 1;
      total += d;
    }
  }
  return { off: off / (w * h), mean: total / (w * h) };
}

// The recorded frame of [first, last] closest to the picture: found at the
// pixels' centres, then measured over their places.
function closestFrame(picture, dir, first, last) {
  let best = null;
  for (let n = first; n <= last; ++n) {
    const d = difference(picture, recordedFrame(dir, n), false);
    if (!best || d.mean < best.mean) best = { frame: n, mean: d.mean };
  }
  return { frame: best.frame, ...difference(picture, recordedFrame(dir, best.frame), true) };
}

const describe = (picture, best) =>
  `${picture.width}x${picture.height} at ${picture.shape}: frame ${best.frame}, ${(100 * best.off).toFixed(3)}% of pixels off, mean difference ${best.mean.toFixed(2)}`;

// The machine's picture is one of the recording's frames of a scene, pixel
// for pixel but the text cursor (on a phone the page's scaling is its own; the desktop
// runs check it); `unlike` as in checkScene.
async function checkMachineScene(page, name, dir, range, unlike) {
  const picture = await machinePicture(page);
  const best = closestFrame(picture, dir, range[0], range[1]);
  check(`${name} as recorded`, best.off < 0.002 && best.mean < 2, describe(picture, best)); // the text cursor may blink
  if (unlike) {
    const other = closestFrame(picture, unlike.dir, unlike.range[0], unlike.range[1]);
    check(`${name} unlike ${unlike.name}`, other.off > 0.005, describe(picture, other));
  }
}

// A scene is shown when its picture matches one of the recording's frames
// of that scene pixel for pixel, but for a few where edges blend; `unlike`
// names frames it must not match (another speed row's highlight is 1% of
// the screen).
async function checkScene(page, route, scene, dir, range, unlike) {
  const picture = await machinePixels(page, `${route}-${scene}`);
  const best = closestFrame(picture, dir, range[0], range[1]);
  check(`${route}: ${scene} as recorded`, best.off < 0.002 && best.mean < 2, describe(picture, best));
  if (unlike) {
    const other = closestFrame(picture, unlike.dir, unlike.range[0], unlike.range[1]);
    check(`${route}: ${scene} unlike ${unlike.name}`, other.off > 0.005, describe(picture, other));
  }
}

// ---- The browser ---------------------------------------------------------

async function openPage(browser, url, requests) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log('page error: ' + e.message));
  page.on('request', (r) => requests.push(r.url()));
  page.on('requestfailed', (r) => console.log('request failed: ' + r.url()));
  page.on('response', (r) => r.status() >= 400 && console.log('request failed: ' + r.url() + ' ' + r.status()));
  await page.setViewport({ width: 1440, height: 1120 });
  await page.goto(url);
  return page;
}

// Waits until the machine shows `width` pixels across, then `settle` ms more.
async function waitForMode(page, width, settle, timeout = 15000) {
  await page.waitForFunction((w) => window.bbsintro && window.bbsintro.picture.width === w, { timeout, polling: 50 }, width);
  await sleep(settle);
}

// Samples the machine's picture at every display refresh for `ms`: the time
// and the measure (kPageHash, kPageBrightness) of each.
function samplePictures(page, ms, measureSource) {
  return page.evaluate(
    (source, duration) => {
      const measure = eval(source);
      const canvas = window.bbsintro.picture;
      const context = canvas.getContext('2d');
      const samples = [];
      return new Promise((resolve) => {
        const start = performance.now();
        function sample(now) {
          samples.push([now, measure(context.getImageData(0, 0, canvas.width, canvas.height).data)]);
          if (now - start < duration) requestAnimationFrame(sample);
          else resolve(samples);
        }
        requestAnimationFrame(sample);
      });
    },
    measureSource,
    ms
  );
}

// Taps the worklet's output for one second: its RMS level in dB of full
// scale, and the picture's hash when the tap began.
function tapSound(page) {
  return page.evaluate(async (hashSource) => {
    const hash = eval(hashSource);
    const audio = window.bbsintro.audio;
    const source = `class Tap extends AudioWorkletProcessor {
      process(inputs) {
        const input = inputs[0];
        if (input.length) this.port.postMessage([input[0].slice(), (input[1] || input[0]).slice()]);
        return true;
      }
    }
    registerProcessor('tap', Tap);`;
    await audio.context.audioWorklet.addModule('data:text/javascript,' + encodeURIComponent(source));
    const tap = new AudioWorkletNode(audio.context, 'tap', { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1] });
    const mute = audio.context.createGain();
    mute.gain.value = 0;
    audio.node.connect(tap);
    tap.connect(mute);
    mute.connect(audio.context.destination);
    const canvas = window.bbsintro.picture;
    const startHash = hash(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data);
    const rate = audio.context.sampleRate;
    return new Promise((resolve) => {
      let frames = 0;
      const blocks = [];
      tap.port.onmessage = (event) => {
        if (frames >= rate) return; // blocks already on their way when the tap came off
        const [left, right] = event.data;
        let sum = 0;
        for (let i = 0; i < left.length; ++i) sum += left[i] * left[i] + right[i] * right[i];
        blocks.push(sum);
        frames += left.length;
        if (frames >= rate) {
          tap.disconnect();
          audio.node.disconnect(tap);
          const total = blocks.reduce((x, y) => x + y, 0);
          resolve({ level: 10 * Math.log10(total / (2 * frames)), blocks, frames, rate, startHash });
        }
      };
    });
  }, kPageHash);
}

// The end as the page shows it: the exit code, the text screen's lines (as
// the desktop printed them) and its picture: one of `range`'s frames of the
// recording in `dir`, by default its last two.
async function checkEnd(page, route, scene, exitCode, desktopText, dir, range, machineOnly) {
  await page.waitForFunction(() => document.documentElement.dataset.exitCode !== undefined, { timeout: 15000 });
  const end = await page.evaluate(() => ({
    code: document.documentElement.dataset.exitCode,
    status: document.getElementById('status').textContent,
    text: document.getElementById('final').textContent,
  }));
  check(`${route}: ${scene}: exit code ${exitCode} shows`, end.code === String(exitCode) && end.status.includes('exit code ' + exitCode), end.status);
  const shown = end.text.replace(/\s+$/, '');
  check(`${route}: ${scene}: the text screen's lines show`, end.text === desktopText,
    `${end.text.split('\n').length - 1} lines, the last of them: ${JSON.stringify(shown.slice(shown.lastIndexOf('\n') + 1))}`);
  const last = fs.readdirSync(dir).filter((f) => f.startsWith('frame-')).length - 1;
  if (machineOnly) await checkMachineScene(page, `${route}: ${scene}`, dir, range || [last - 1, last]);
  else await checkScene(page, route, scene, dir, range || [last - 1, last]);
}

// ---- One route ----------------------------------------------------------

// The page's brightness at each refresh after the key: from the first
// darker picture to black, never brighter, as long as the recording's fade.
function checkFade(route, samples, recordedSeconds) {
  const before = samples[0][1];
  const start = samples.findIndex(([, level]) => level < 0.98 * before);
  const end = start < 0 ? -1 : samples.findIndex(([, level], i) => i > start && level === 0);
  let steady = start >= 0 && end > start;
  let darker = 0;
  for (let i = start + 1; steady && i <= end; ++i) {
    steady = samples[i][1] <= samples[i - 1][1];
    if (samples[i][1] < samples[i - 1][1]) darker += 1;
  }
  const seconds = steady ? (samples[end][0] - samples[start][0]) / 1000 : 0;
  check(
    `${route}: a key fades the show out`,
    steady && darker >= 0.8 * (end - start) && Math.abs(seconds - recordedSeconds) <= 0.1 * recordedSeconds,
    `darker at ${darker} of ${steady ? end - start : 0} refreshes, black after ${seconds.toFixed(3)} s; the recording's fade ${recordedSeconds.toFixed(3)} s`
  );
}

// How far the sound a tap heard is ahead of the picture shown when it began:
// where the tap's sound lies in the card's recorded stream, less the time of
// the recorded frame the picture is.
function soundLead(tapped, recorded, scrollerByHash) {
  const frame = scrollerByHash.get(tapped.startHash);
  return { frame, lead: frame === undefined ? NaN : recorded.at - frame / kFramesPerSecond, correlation: recorded.correlation };
}

const pictureHash = (page) =>
  page.evaluate((hashSource) => {
    const hash = eval(hashSource);
    const canvas = window.bbsintro.picture;
    return hash(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data);
  }, kPageHash);

// The page hidden behind another tab for 5 s, then shown again: picture and
// sound stop together (the picture shows on from the frame it left, not 5
// seconds later) and go on in step (the sound as far ahead of the picture as
// before, never a ring played over again).
async function checkHidden(browser, page, route, scrollerByHash, before) {
  const leadBefore = soundLead(before.sound, before.recorded, scrollerByHash);
  const left = scrollerByHash.get(await pictureHash(page));
  const other = await browser.newPage();
  await other.bringToFront();
  const hidden = await page.evaluate(() => document.visibilityState);
  await sleep(5000);
  await page.bringToFront();
  await other.close();
  const samples = await samplePictures(page, 200, kPageHash);
  const back = scrollerByHash.get(samples[0][1]);
  const tapped = await tapSound(page);
  // The song repeats its patterns (one lasts 7.68 s), so the tap is looked
  // for within 2 s of where the sound would be in step: a sound that jumped
  // further matches nothing there.
  const frameNow = scrollerByHash.get(tapped.startHash);
  const near = frameNow === undefined ? null : { at: leadBefore.lead + frameNow / kFramesPerSecond, seconds: 2 };
  const recorded = alignedLevel(path.join(args.record, 'audio.wav'), tapped.blocks, tapped.rate, near);
  const leadAfter = soundLead(tapped, recorded, scrollerByHash);
  const kept = back !== undefined && left !== undefined && back - left >= 0 && back - left <= 0.5 * kFramesPerSecond;
  const inStep = Math.abs(leadAfter.lead - leadBefore.lead) <= 0.06 && leadAfter.correlation > 0.8;
  check(
    `${route}: a hidden page stops picture and sound, and they go on in step`,
    hidden === 'hidden' && kept && inStep,
    `${hidden}: frame ${left} when hidden, ${back} when shown again; the sound ${leadBefore.lead.toFixed(3)} s ahead of the picture before, ` +
      `${leadAfter.lead.toFixed(3)} s after (frame ${leadAfter.frame}, envelopes correlate ${leadAfter.correlation.toFixed(3)})`
  );
}

// The page on an emulated phone, touch only: the PC's keys and the line for
// touch show, the arrows under the picture choose the speed row, a tap on
// the picture confirms and ends the show, a reload starts on the row, the
// Esc key under the picture quits; nothing scrolls sideways at 360 px, and a
// tap held sideways takes the whole screen.
async function runPhone(route, url, finalText) {
  const { browser, close } = await launchChromium();
  const name = `${route} on a phone`;
  try {
    const page = await browser.newPage();
    page.on('pageerror', (e) => console.log('page error: ' + e.message));
    await page.emulate(KnownDevices['Pixel 5']);
    await page.goto(url);
    await waitForMode(page, 720, 2400);
    const line = await page.evaluate(() => ({
      pad: !document.getElementById('pad').hidden,
      touch: !document.getElementById('touch').hidden,
      keys: !document.getElementById('keys').hidden,
      text: document.getElementById('touch').textContent,
    }));
    check(`${name}: the PC's keys and the line for touch show`, line.pad && line.touch && !line.keys, line.text);
    await checkMachineScene(page, `${name}: configuration`, args.record, kConfigFrames);
    await page.screenshot({ path: path.join(args.shots, `${route}-phone-configuration.png`) });

    const tap = async (selector) => {
      await page.tap(selector);
      await sleep(200);
    };
    for (const key of ['ArrowRight', 'ArrowDown', 'ArrowDown']) await tap(`#pad button[data-key="${key}"]`);
    await sleep(300);
    await tap('#view');
    await waitForMode(page, 320, kScrollerAfterEnter * 1000);
    await checkMachineScene(page, `${name}: scroller`, args.record, kScrollerFrames);
    await page.screenshot({ path: path.join(args.shots, `${route}-phone-scroller.png`) });
    await tap('#view');
    await checkEnd(page, route, 'end on a phone', 0, finalText, args.record, null, true);

    const sideways = async (what) => {
      const widths = await page.evaluate(() => ({
        page: document.documentElement.scrollWidth,
        window: window.innerWidth,
      }));
      check(`${name}: nothing scrolls sideways at 360 px (${what})`, widths.page <= widths.window, `${widths.page} px wide in ${widths.window}`);
    };
    const portrait = { width: 360, height: 740, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
    await page.setViewport(portrait);
    await sleep(300);
    await sideways('the end, with the text screen');
    await page.screenshot({ path: path.join(args.shots, `${route}-phone-end-360.png`), fullPage: true });

    await page.reload();
    await waitForMode(page, 720, 2400);
    await sideways('the configuration screen and its keys');
    await checkMachineScene(page, `${name}: configuration after reload`, args['reload-record'], kConfigFrames, {
      name: 'the first visit',
      dir: args.record,
      range: kConfigFrames,
    });
    await tap('#pad button[data-key="Escape"]');
    const escapeFinal = fs.readFileSync(args['escape-final'], 'utf8');
    await checkEnd(page, route, 'end by Esc on a phone', 0, escapeFinal, args['escape-record'], null, true);

    await page.reload();
    await waitForMode(page, 720, 1000);
    await page.setViewport({ ...portrait, width: 740, height: 360, isLandscape: true });
    await sleep(300);
    await tap('#view');
    await sleep(300);
    const full = await page.evaluate(() => (document.fullscreenElement ? document.fullscreenElement.id : ''));
    check(`${name}: held sideways, a tap takes the whole screen`, full === 'screen', `full screen: ${full || 'none'}`);
    await page.close();
  } finally {
    await close();
  }
}

async function runRoute(route, url, scrollerByHash, finalText, fadeSeconds) {
  const { browser, close } = await launchChromium();
  const requests = [];
  try {
    const page = await openPage(browser, url, requests);
    if (route === 'worker') check('worker: the page is cross-origin isolated', await page.evaluate(() => crossOriginIsolated));

    // The configuration screen, then the speed column's third row confirmed.
    await waitForMode(page, 720, 2400);
    await checkScene(page, route, 'configuration', args.record, kConfigFrames);

    // F11 and Alt+Enter toggle full screen and type nothing (the screen stays unconfirmed).
    const fullscreen = () => page.evaluate(() => (document.fullscreenElement ? document.fullscreenElement.id : ''));
    await page.keyboard.press('F11');
    await sleep(300);
    const afterF11 = await fullscreen();
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
    await sleep(300);
    check(`${route}: F11 and Alt+Enter toggle full screen`, afterF11 === 'screen' && (await fullscreen()) === '', `after F11: ${afterF11}`);

    for (const key of ['ArrowRight', 'ArrowDown', 'ArrowDown']) {
      await page.keyboard.press(key);
      await sleep(200);
    }
    await sleep(300);
    const enterAt = Date.now();
    await page.keyboard.press('Enter');

    await waitForMode(page, 320, 0);
    await sleep(Math.max(0, kLogoAfterEnter * 1000 - (Date.now() - enterAt)));
    await checkScene(page, route, 'logo', args.record, kLogoFrames);
    await sleep(Math.max(0, kScrollerAfterEnter * 1000 - (Date.now() - enterAt)));
    await checkScene(page, route, 'scroller', args.record, kScrollerFrames);

    // The pace: which recorded frame each refresh shows, over 6 seconds.
    const [samples, sound] = await Promise.all([samplePictures(page, 6000, kPageHash), tapSound(page)]);
    const matched = samples.map(([t, h]) => [t, scrollerByHash.get(h)]).filter(([, n]) => n !== undefined);
    const first = matched[0];
    const last = matched[matched.length - 1];
    const pace = ((last[1] - first[1]) * 1000) / (last[0] - first[0]);
    check(
      `${route}: the scroller's pace`,
      matched.length > 0.9 * samples.length && last[0] - first[0] >= 5000 && pace >= 0.99 * kFramesPerSecond,
      `${pace.toFixed(3)} steps a second over ${((last[0] - first[0]) / 1000).toFixed(2)} s (frames ${first[1]}-${last[1]}), ${matched.length} of ${samples.length} refreshes matched`
    );

    // The sound: one second of the worklet against the card's stream where
    // it played the same music.
    const recorded = alignedLevel(path.join(args.record, 'audio.wav'), sound.blocks, sound.rate);
    check(
      `${route}: the worklet's sound level`,
      sound.frames >= sound.rate && sound.level > -60 && recorded.correlation > 0.8 && Math.abs(sound.level - recorded.level) <= 1,
      `${sound.level.toFixed(2)} dBFS at ${sound.rate} Hz, the card's stream ${recorded.level.toFixed(2)} dBFS at ${recorded.at.toFixed(2)} s` +
        ` of its recording (envelopes correlate ${recorded.correlation.toFixed(3)})`
    );

    // Hidden for 5 s: the picture goes on from where it stopped, and the
    // sound as far ahead of it as before.
    await checkHidden(browser, page, route, scrollerByHash, { sound, recorded });

    // Any key fades the show out, darker at every refresh, in the
    // recording's time; then the exit code and the text screen show.
    const fading = samplePictures(page, 2000, kPageBrightness);
    await sleep(100);
    await page.keyboard.press('Space');
    checkFade(route, await fading, fadeSeconds);
    await checkEnd(page, route, 'end', 0, finalText, args.record);

    // A reload starts on the confirmed speed row.
    await page.reload();
    await waitForMode(page, 720, 2400);
    await checkScene(page, route, 'configuration-after-reload', args['reload-record'], kConfigFrames, {
      name: 'the first visit',
      dir: args.record,
      range: kConfigFrames,
    });

    // Ctrl+Break ends the program from there: ^C on the text screen, exit code 255.
    await page.keyboard.down('Control');
    await page.keyboard.press('Pause');
    await page.keyboard.up('Control');
    await checkEnd(page, route, 'end-by-break', 255, fs.readFileSync(args['break-final'], 'utf8'), args['reload-record']);

    // Escape on the configuration screen ends the program at once.
    await page.reload();
    await waitForMode(page, 720, 2400);
    await page.keyboard.press('Escape');
    await checkEnd(page, route, 'end-by-escape', 0, fs.readFileSync(args['escape-final'], 'utf8'), args['escape-record']);

    // Ctrl+C in the scroller is DOS's break: exit code 255, the picture left on the screen.
    await page.reload();
    await waitForMode(page, 720, 2400);
    await page.keyboard.press('Enter');
    await waitForMode(page, 320, kScrollerAfterEnter * 1000);
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyC');
    await page.keyboard.up('Control');
    const ctrlC = fs.readFileSync(args['ctrl-c-final'], 'utf8');
    await checkEnd(page, route, 'end-by-ctrl-c', 255, ctrlC, args.record, kScrollerFrames);
    await page.close();

    if (route === 'asyncify') {
      const outside = requests.filter((u) => u !== url && !/^(data|blob):/.test(u));
      check('asyncify: the single file loads nothing else', outside.length === 0, outside.join(' '));
    }
  } finally {
    await close();
  }
}

(async () => {
  fs.mkdirSync(args.shots, { recursive: true });
  const scrollerByHash = scrollerHashes();
  const fadeSeconds = recordedFadeSeconds(args.record);
  const finalText = fs.readFileSync(args.final, 'utf8');
  try {
    await runRoute('worker', args.url, scrollerByHash, finalText, fadeSeconds);
    await runRoute('asyncify', args.single, scrollerByHash, finalText, fadeSeconds);
    await runPhone('worker', args.url, finalText);
    await runPhone('asyncify', args.single, finalText);
  } catch (error) {
    check('the page test ran to its end', false, error.stack);
  }
  console.log(`web_test: ${passes} passed, ${failures} failed`);
  process.exit(failures ? 1 : 0);
})();
