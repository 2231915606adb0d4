// The shared memory between the page and the Worker that runs the machine:
// the Worker sleeps in Atomics.wait and cannot take messages, so keys,
// frames and sound all pass through these buffers. Loaded by the page and the
// Worker; the audio worklet gets the indices it needs from the page.
'use strict';
const Layout = {
  // Int32 words of the control buffer.
  kKeyWrite: 0, // keys the page has queued; the Worker waits on this word
  kKeyRead: 1, // keys the Worker has taken
  kFrameSeq: 2, // odd while the Worker writes the frame
  kFrameWidth: 3,
  kFrameHeight: 4,
  kAudioRate: 5, // the audio context's rate once it runs, else 0
  kAudioWrite: 6, // frames the Worker has put in the ring (wraps)
  kAudioRead: 7, // frames the worklet has taken (wraps)
  kPaused: 8, // 1 while the page is hidden: the Worker's machine waits, its clock stopped
  kControlWords: 9,
  kKeySlots: 64,
  kMaxWidth: 720,
  kMaxHeight: 400,
  kRingFrames: 16384, // stereo float frames, far more than the queue the machine keeps
};
