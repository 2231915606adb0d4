// The audio worklet: plays the machine's sound card as the backend queued
// it (audio.cpp), stereo frames at the context's rate. In the Worker route
// they come through a ring in shared memory; on the single-file page as
// messages, and the worklet reports back how many it has taken.
'use strict';
class IntroOutput extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const shared = options.processorOptions || {};
    if (shared.control) {
      this.control = new Int32Array(shared.control);
      this.ring = new Float32Array(shared.ring);
      this.readIndex = shared.readIndex;
      this.writeIndex = shared.writeIndex;
      this.ringFrames = this.ring.length / 2;
    } else {
      this.blocks = [];
      this.offset = 0; // frames of blocks[0] already played
      this.taken = 0;
      this.reportIn = 0;
      this.port.onmessage = (event) => this.blocks.push(event.data);
    }
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    if (this.control) this.fromRing(left, right);
    else this.fromBlocks(left, right);
    return true;
  }

  fromRing(left, right) {
    const read = Atomics.load(this.control, this.readIndex);
    const available = (Atomics.load(this.control, this.writeIndex) - read) | 0;
    const count = Math.min(left.length, Math.max(0, available));
    for (let i = 0; i < count; ++i) {
      const slot = ((read + i) >>> 0) % this.ringFrames;
      left[i] = this.ring[2 * slot];
      right[i] = this.ring[2 * slot + 1];
    }
    left.fill(0, count);
    if (right !== left) right.fill(0, count);
    Atomics.store(this.control, this.readIndex, (read + count) | 0);
  }

  fromBlocks(left, right) {
    let i = 0;
    while (i < left.length && this.blocks.length) {
      const block = this.blocks[0];
      const frames = block.length / 2;
      const count = Math.min(left.length - i, frames - this.offset);
      for (let k = 0; k < count; ++k) {
        left[i + k] = block[2 * (this.offset + k)];
        right[i + k] = block[2 * (this.offset + k) + 1];
      }
      i += count;
      this.offset += count;
      this.taken += count;
      if (this.offset === frames) {
        this.blocks.shift();
        this.offset = 0;
      }
    }
    left.fill(0, i);
    if (right !== left) right.fill(0, i);
    // Eight blocks of 128 frames between reports: about 40 a second.
    if (++this.reportIn >= 8) {
      this.reportIn = 0;
      this.port.postMessage({ taken: this.taken, frame: currentFrame + left.length });
    }
  }
}
registerProcessor('intro-output', IntroOutput);
