// The page around the intro: it puts the executable's image on the machine's
// virtual disk, runs the machine (in a Worker by default, or on this thread
// through Asyncify in the single-file page), draws its frames on the canvas
// at 4:3, types the browser's keys at it (a tap or click on the picture is
// Enter; on a touch screen the PC's keys appear under it), plays its sound
// card through an AudioWorklet from the first key, tap or click on, pauses
// picture and sound together while the page is hidden, keeps the settings
// byte in the browser's storage, and shows how the program ended.
'use strict';
(function () {
  const kImagePath = '/intro/bbsintro';
  const kSettingsKey = 'bbsintro.settings-byte';
  const route = document.documentElement.dataset.route;

  const stage = document.getElementById('stage');
  const screenBox = document.getElementById('screen');
  const view = document.getElementById('view');
  const viewContext = view.getContext('2d');
  const line = document.getElementById('line');
  const pad = document.getElementById('pad');
  const status = document.getElementById('status');
  // The machine's picture at its own size (320 x 200 or 720 x 400).
  const source = document.createElement('canvas');
  const sourceContext = source.getContext('2d');
  let picture = null;
  let scaleX = 1;
  let scaleY = 1;

  // ---- The picture -------------------------------------------------------

  // The 4:3 box that fits the stage (or the whole screen), and the canvas
  // inside it: as in the window, each axis enlarged without smoothing by
  // the whole factor nearest its scale, so every pixel keeps an equal width
  // and height; the browser draws that into the box, pixel for pixel when
  // the factors fill it exactly, else filtered linearly the rest of the way
  // ("sharp bilinear").
  // With the PC's keys shown on a screen wider than high (a phone held
  // sideways, or full screen), they stand beside the picture in the bar the
  // 4:3 picture leaves, and the picture takes the whole height.
  function layout() {
    if (!picture) return;
    const full = document.fullscreenElement === screenBox;
    const landscape = window.innerWidth > window.innerHeight;
    const side = !pad.hidden && landscape && (full || touchMode);
    screenBox.classList.toggle('side', side);
    const below = pad.hidden || side ? 0 : pad.offsetHeight;
    const beside = side ? pad.offsetWidth : 0;
    stage.style.height = Math.max(0, window.innerHeight - (side ? 0 : line.offsetHeight)) + 'px';
    const width = (full ? window.innerWidth : stage.clientWidth) - beside;
    const height = (full ? window.innerHeight : stage.clientHeight) - below;
    const unit = Math.max(1, Math.floor(Math.min(width / 4, height / 3)));
    const boxWidth = 4 * unit;
    const boxHeight = 3 * unit;
    const ratio = window.devicePixelRatio || 1;
    const deviceWidth = Math.round(boxWidth * ratio);
    const deviceHeight = Math.round(boxHeight * ratio);
    scaleX = Math.max(1, Math.round(deviceWidth / picture.width));
    scaleY = Math.max(1, Math.round(deviceHeight / picture.height));
    view.width = picture.width * scaleX;
    view.height = picture.height * scaleY;
    view.style.width = boxWidth + 'px';
    view.style.height = boxHeight + 'px';
    view.classList.toggle('smooth', view.width !== deviceWidth || view.height !== deviceHeight);
    viewContext.imageSmoothingEnabled = false;
    viewContext.drawImage(source, 0, 0, picture.width, picture.height, 0, 0, view.width, view.height);
  }

  function usePictureSize(width, height) {
    if (picture && picture.width === width && picture.height === height) return;
    source.width = width;
    source.height = height;
    picture = new ImageData(width, height);
    layout();
  }

  // Rows [first, end) of `picture` changed.
  function showRows(first, end) {
    const width = picture.width;
    sourceContext.putImageData(picture, 0, 0, 0, first, width, end - first);
    viewContext.drawImage(source, 0, first, width, end - first, 0, first * scaleY, width * scaleX, (end - first) * scaleY);
  }

  // A frame handed over whole (the machine on this thread).
  function present(rgba, width, height, first, end) {
    usePictureSize(width, height);
    picture.data.set(rgba.subarray(first * width * 4, end * width * 4), first * width * 4);
    showRows(first, end);
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (screenBox.requestFullscreen) screenBox.requestFullscreen().catch(() => {});
  }

  window.addEventListener('resize', () => {
    fullscreenInLandscape();
    layout();
  });
  document.addEventListener('fullscreenchange', layout);
  document.getElementById('fullscreen').addEventListener('click', (event) => {
    toggleFullscreen();
    event.currentTarget.blur();
  });

  // ---- Keys -------------------------------------------------------------

  // The page's key words (keys.h): kind << 16 | a << 8 | b. The PC's keys by
  // name come from the machine's key table (keymap.js, PcKeys).
  const kCharacter = 1;
  const kControl = 2;
  const kAlt = 3;
  const kBreak = 4;

  // A key press as the PC's keyboard gives it, 'fullscreen', or null.
  function classify(event) {
    const key = event.key;
    if (key === 'Enter') return event.altKey ? 'fullscreen' : PcKeys.Enter;
    if (key === 'F11') return 'fullscreen';
    // Ctrl+Pause is the PC's Ctrl+Break; browsers name it Cancel or Pause.
    if (event.code === 'Pause' || key === 'Cancel') return event.ctrlKey ? kBreak << 16 : null;
    if (key === 'Tab') return event.shiftKey ? PcKeys['Shift+Tab'] : PcKeys.Tab;
    if (Object.hasOwn(PcKeys, key)) return PcKeys[key];
    const letter = /^Key([A-Z])$/.exec(event.code);
    const altGraph = event.getModifierState && event.getModifierState('AltGraph');
    if (letter && event.ctrlKey && !altGraph) return (kControl << 16) | letter[1].toLowerCase().charCodeAt(0);
    if (letter && event.altKey && !altGraph) return (kAlt << 16) | letter[1].toLowerCase().charCodeAt(0);
    if (key.length === 1 && !event.ctrlKey && (!event.altKey || altGraph)) {
      const c = key.charCodeAt(0);
      if (c >= 0x20 && c < 0x7f) return (kCharacter << 16) | c;
    }
    return null;
  }

  let typeKey = () => {};
  window.addEventListener('keydown', (event) => {
    startAudio();
    const word = classify(event);
    if (word === null) return;
    event.preventDefault();
    if (word === 'fullscreen') {
      if (!event.repeat) toggleFullscreen();
      return;
    }
    typeKey(word);
  });
  window.addEventListener('pointerdown', (event) => {
    if (event.pointerType === 'touch') showPad();
    startAudio();
  });
  // Browsers let a touch start the sound only when it ends.
  window.addEventListener('click', () => startAudio());

  // A tap or click on the picture types Enter: it confirms the configuration
  // screen and ends the show.
  view.addEventListener('click', () => {
    fullscreenInLandscape();
    typeKey(PcKeys.Enter);
  });

  // ---- Touch ------------------------------------------------------------

  // The PC's keys for a visitor without a keyboard: shown on a touch
  // screen, or after the first touch on any other.
  let touchMode = false;
  function showPad() {
    if (touchMode) return;
    touchMode = true;
    const ended = document.documentElement.dataset.exitCode !== undefined;
    pad.hidden = ended;
    document.getElementById('keys').hidden = true;
    document.getElementById('touch').hidden = ended;
    layout();
  }
  for (const button of pad.querySelectorAll('button')) {
    button.addEventListener('click', (event) => {
      typeKey(PcKeys[button.dataset.key]);
      event.currentTarget.blur(); // a key typed later must not press the button again
    });
  }

  // A phone held sideways shows the intro on the whole screen, as far as the
  // browser lets a page (only while a tap is fresh).
  function fullscreenInLandscape() {
    const fresh = !navigator.userActivation || navigator.userActivation.isActive;
    const landscape = window.innerWidth > window.innerHeight;
    if (touchMode && fresh && landscape && !document.fullscreenElement && screenBox.requestFullscreen) {
      screenBox.requestFullscreen().catch(() => {});
    }
  }

  // ---- Sound ------------------------------------------------------------

  // Browsers let a page start its audio only from a key press or a click:
  // the first one starts it; until then the machine plays its card by the clock.
  let audio = null;
  let audioSetup = null; // the route's: connects the worklet to the machine
  function startAudio() {
    if (audio || !audioSetup) return;
    if (typeof AudioWorkletNode === 'undefined') {
      // Audio worklets exist only on secure pages (https, localhost, a file).
      audio = { context: null, node: null };
      status.textContent = 'No sound on this page: browsers play it on https pages only.';
      return;
    }
    const context = new AudioContext();
    audio = { context, node: null };
    const worklet = document.getElementById('audio-worklet');
    // A data: address works on every origin, a file's too, where a blob's does not.
    const url = worklet ? 'data:text/javascript,' + encodeURIComponent(worklet.textContent) : 'audio.js';
    context.audioWorklet
      .addModule(url)
      .then(() => {
        audio.node = new AudioWorkletNode(context, 'intro-output', {
          numberOfInputs: 0,
          outputChannelCount: [2],
          processorOptions: audioSetup.options(),
        });
        audio.node.connect(context.destination);
        return context.resume();
      })
      .then(() => audioSetup.started(audio))
      .catch((error) => {
        status.textContent = 'No sound: ' + error.message;
      });
  }

  // ---- A hidden page -------------------------------------------------------

  // While the page is hidden, the browser stops drawing it and slows its
  // timers; rather than let the machine fall behind and the card replay its
  // ring, the machine and the sound both stop, and go on together from the
  // same moment when it shows again. The route's pauseMachine holds the machine.
  let pauseMachine = () => {};
  document.addEventListener('visibilitychange', () => {
    const hidden = document.visibilityState === 'hidden';
    document.documentElement.dataset.paused = hidden ? '1' : '';
    pauseMachine(hidden);
    if (audio && audio.context) {
      if (hidden) audio.context.suspend().catch(() => {});
      else audio.context.resume().catch(() => {});
    }
  });

  // ---- The settings byte ------------------------------------------------

  function storedSettingsByte() {
    try {
      const value = window.localStorage.getItem(kSettingsKey);
      return value === null ? null : Number(value) & 0xff;
    } catch (error) {
      return null; // storage refused (a private window's rules): the shipped byte holds
    }
  }

  function keepSettingsByte(value) {
    try {
      window.localStorage.setItem(kSettingsKey, String(value));
    } catch (error) {
      console.warn('bbsintro: the speed row cannot be kept:', error);
    }
  }

  // The executable's image as the page's disk holds it: the module's bytes
  // with the last visit's settings byte at the end.
  function diskImage(bytes) {
    const image = new Uint8Array(bytes);
    const stored = storedSettingsByte();
    if (stored !== null) image[image.length - 1] = stored;
    return image;
  }

  // ---- The end ----------------------------------------------------------

  // The line under the intro says how it ended, in place of the keys.
  function showEnd(exitCode, text, error) {
    document.documentElement.dataset.exitCode = String(exitCode);
    document.getElementById('keys').hidden = true;
    document.getElementById('touch').hidden = true;
    pad.hidden = true;
    status.textContent = error
      ? 'The machine stopped: ' + error
      : 'The intro ended with exit code ' + exitCode + '. Reload the page to run it again.';
    const final = document.getElementById('final');
    final.textContent = text;
    final.hidden = text.length === 0;
    layout();
  }

  function fail(message) {
    status.textContent = message;
    document.documentElement.dataset.failed = message;
  }

  // ---- The machine in a Worker -------------------------------------------

  function runInWorker() {
    if (!window.crossOriginIsolated) {
      fail('This page needs cross-origin isolation: serve it with scripts/serve-web.sh, or open bbsintro.html.');
      return;
    }
    const control = new Int32Array(new SharedArrayBuffer(4 * Layout.kControlWords));
    const keys = new Int32Array(new SharedArrayBuffer(4 * Layout.kKeySlots));
    const frame = new Uint8Array(new SharedArrayBuffer(Layout.kMaxWidth * Layout.kMaxHeight * 4));
    const dirty = new Int32Array(new SharedArrayBuffer(4 * Layout.kMaxHeight));
    const ring = new Float32Array(new SharedArrayBuffer(4 * 2 * Layout.kRingFrames));

    pauseMachine = (paused) => {
      Atomics.store(control, Layout.kPaused, paused ? 1 : 0);
      Atomics.notify(control, Layout.kPaused);
      Atomics.notify(control, Layout.kKeyWrite); // a wait for keys ends and finds the pause
    };
    typeKey = (word) => {
      const written = Atomics.load(control, Layout.kKeyWrite);
      if (written - Atomics.load(control, Layout.kKeyRead) >= Layout.kKeySlots) return; // the queue is full
      keys[written % Layout.kKeySlots] = word;
      Atomics.store(control, Layout.kKeyWrite, written + 1);
      Atomics.notify(control, Layout.kKeyWrite);
    };
    audioSetup = {
      options: () => ({
        control: control.buffer,
        ring: ring.buffer,
        readIndex: Layout.kAudioRead,
        writeIndex: Layout.kAudioWrite,
      }),
      started: (a) => Atomics.store(control, Layout.kAudioRate, a.context.sampleRate),
    };

    // Each display refresh takes the rows the Worker marked; a frame that
    // the Worker was writing meanwhile is taken again at the next refresh.
    // Nothing to do while the sequence word is the one last taken whole.
    let takenSequence = -1;
    function refresh() {
      requestAnimationFrame(refresh);
      const sequence = Atomics.load(control, Layout.kFrameSeq);
      const width = control[Layout.kFrameWidth];
      const height = control[Layout.kFrameHeight];
      if (sequence & 1 || width === 0 || sequence === takenSequence) return;
      if (!picture || picture.width !== width || picture.height !== height) {
        usePictureSize(width, height);
        for (let y = 0; y < height; ++y) dirty[y] = 1;
      }
      const rowBytes = width * 4;
      let first = height;
      let end = 0;
      for (let y = 0; y < height; ++y) {
        if (Atomics.exchange(dirty, y, 0) === 0) continue;
        picture.data.set(frame.subarray(y * rowBytes, (y + 1) * rowBytes), y * rowBytes);
        if (y < first) first = y;
        end = y + 1;
      }
      if (Atomics.load(control, Layout.kFrameSeq) !== sequence) {
        for (let y = first; y < end; ++y) Atomics.store(dirty, y, 1);
        return;
      }
      takenSequence = sequence;
      if (first < end) showRows(first, end);
    }
    requestAnimationFrame(refresh);

    const worker = new Worker('worker.js');
    worker.onmessage = (event) => {
      const message = event.data;
      if ('settingsByte' in message) keepSettingsByte(message.settingsByte);
      if ('end' in message) showEnd(message.end.exitCode, message.end.text, message.end.error);
      if ('failed' in message) fail(message.failed);
    };
    worker.onerror = (event) => fail('The machine stopped: ' + event.message);
    worker.postMessage({
      control,
      keys,
      frame,
      dirty,
      ring,
      imagePath: kImagePath,
      settingsByte: storedSettingsByte(),
    });
  }

  // ---- The machine on this thread (Asyncify) -----------------------------

  function runOnPage() {
    const inlined = document.getElementById('wasm');
    const binary = Uint8Array.from(atob(inlined.textContent.trim()), (c) => c.charCodeAt(0));
    const queued = [];
    let wake = null;
    function wakeNow() {
      if (!wake) return;
      const resume = wake;
      wake = null;
      resume();
    }
    typeKey = (word) => {
      if (queued.length < Layout.kKeySlots) queued.push(word);
      wakeNow();
    };

    // The worklet reports what it took every few blocks, with the audio
    // clock's frame at that moment; in between, the clock says how much more.
    let sound = null;
    audioSetup = {
      options: () => ({}),
      started: (a) => {
        sound = { context: a.context, node: a.node, written: 0, taken: 0, frame: a.context.currentTime * a.context.sampleRate };
        a.node.port.onmessage = (event) => {
          sound.taken = event.data.taken;
          sound.frame = event.data.frame;
        };
      },
    };

    // The machine's clock leaves out the time the page was hidden.
    let pausedMs = 0;
    let pausedSince = null;
    pauseMachine = (paused) => {
      if (paused && pausedSince === null) {
        pausedSince = performance.now();
      } else if (!paused && pausedSince !== null) {
        pausedMs += performance.now() - pausedSince;
        pausedSince = null;
        wakeNow();
      }
    };

    let timer = 0;
    const host = {
      now: () => (pausedSince === null ? performance.now() : pausedSince) - pausedMs,
      wait: (ms, resume) => {
        wake = () => {
          clearTimeout(timer);
          resume();
        };
        if (pausedSince !== null) return; // woken when the page shows again
        if (queued.length) wakeNow();
        else timer = setTimeout(wakeNow, ms);
      },
      takeKey: () => (queued.length ? queued.shift() : -1),
      present,
      audioRate: () => (sound ? sound.context.sampleRate : 0),
      audioConsumed: () => {
        const sinceReport = Math.max(0, Math.round(sound.context.currentTime * sound.context.sampleRate - sound.frame));
        return Math.min(sound.written, sound.taken + sinceReport);
      },
      audioWrite: (samples, frames) => {
        const block = new Float32Array(frames * 2);
        for (let i = 0; i < block.length; ++i) block[i] = samples[i] / 32768;
        sound.node.port.postMessage(block, [block.buffer]);
        sound.written += frames;
      },
      settingsByte: keepSettingsByte,
      programEnd: showEnd,
    };
    window.Module = {
      wasmBinary: binary,
      thisProgram: kImagePath,
      host,
      preRun: [
        () => {
          window.Module.FS.mkdir('/intro');
          window.Module.FS.writeFile(kImagePath, diskImage(binary));
        },
      ],
      onAbort: (what) => fail('The machine stopped: ' + what),
    };
  }

  // For the browser's console and the page's tests: the machine's picture
  // at its own size, and the sound once it runs.
  window.bbsintro = {
    picture: source,
    get audio() {
      return audio;
    },
  };

  if ((window.matchMedia && window.matchMedia('(pointer: coarse)').matches) || navigator.maxTouchPoints > 0) {
    showPad();
  }
  if (route === 'asyncify') runOnPage();
  else runInWorker();
})();
