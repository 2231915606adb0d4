// The Worker that runs the machine: it blocks in Atomics.wait between the
// machine's events, so the page reaches it only through shared memory
// (layout.js): keys in, frames and sound out. Its messages to the page (the
// settings byte, the end) need no answer.
'use strict';
importScripts('layout.js');

self.onmessage = (start) => {
  self.onmessage = null;
  const { control, keys, frame, dirty, ring, imagePath, settingsByte } = start.data;
  let keysTaken = 0;
  let pausedMs = 0; // the time the page was hidden, which the machine's clock leaves out

  const host = {
    now: () => performance.now() - pausedMs,
    wait: (ms) => {
      if (Atomics.load(control, Layout.kPaused)) {
        const from = performance.now();
        while (Atomics.load(control, Layout.kPaused)) Atomics.wait(control, Layout.kPaused, 1);
        pausedMs += performance.now() - from;
        return;
      }
      const written = Atomics.load(control, Layout.kKeyWrite);
      if (written === keysTaken) Atomics.wait(control, Layout.kKeyWrite, written, ms);
    },
    takeKey: () => {
      if (keysTaken === Atomics.load(control, Layout.kKeyWrite)) return -1;
      const word = keys[keysTaken % Layout.kKeySlots];
      keysTaken += 1;
      Atomics.store(control, Layout.kKeyRead, keysTaken);
      return word;
    },
    // Rows go in while the sequence word is odd, each marked for the page
    // (a new size comes with every row).
    present: (rgba, width, height, first, end) => {
      Atomics.add(control, Layout.kFrameSeq, 1);
      control[Layout.kFrameWidth] = width;
      control[Layout.kFrameHeight] = height;
      frame.set(rgba.subarray(first * width * 4, end * width * 4), first * width * 4);
      for (let y = first; y < end; ++y) Atomics.store(dirty, y, 1);
      Atomics.add(control, Layout.kFrameSeq, 1);
    },
    audioRate: () => Atomics.load(control, Layout.kAudioRate),
    audioConsumed: () => Atomics.load(control, Layout.kAudioRead),
    audioWrite: (samples, frames) => {
      let at = Atomics.load(control, Layout.kAudioWrite);
      for (let i = 0; i < frames; ++i, ++at) {
        const slot = (at >>> 0) % Layout.kRingFrames;
        ring[2 * slot] = samples[2 * i] / 32768;
        ring[2 * slot + 1] = samples[2 * i + 1] / 32768;
      }
      Atomics.store(control, Layout.kAudioWrite, at | 0);
    },
    settingsByte: (value) => self.postMessage({ settingsByte: value }),
    programEnd: (exitCode, text, error) => self.postMessage({ end: { exitCode, text, error } }),
  };

  fetch('bbsintro.wasm')
    .then((response) => {
      if (!response.ok) throw new Error('bbsintro.wasm: ' + response.status + ' ' + response.statusText);
      return response.arrayBuffer();
    })
    .then((bytes) => {
      const binary = new Uint8Array(bytes);
      self.Module = {
        wasmBinary: binary,
        thisProgram: imagePath,
        host,
        preRun: [
          () => {
            const image = new Uint8Array(binary);
            if (settingsByte !== null) image[image.length - 1] = settingsByte;
            self.Module.FS.mkdir('/intro');
            self.Module.FS.writeFile(imagePath, image);
          },
        ],
        onAbort: (what) => self.postMessage({ failed: 'The machine stopped: ' + what }),
      };
      importScripts('bbsintro.js');
    })
    .catch((error) => self.postMessage({ failed: 'The intro cannot start: ' + error.message }));
};
