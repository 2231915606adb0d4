// The machine's calls to the page (host_calls.h), linked into the module's
// JavaScript. Each forwards to Module.host, which the Worker (worker.js) or
// the page itself (page.js, on its own thread) provides before the program
// starts; on the page's own thread the wait returns to the browser's event
// loop through Asyncify and resumes the program when it ends.
mergeInto(LibraryManager.library, {
  web_now_ms: function () {
    return Module.host.now();
  },
#if ASYNCIFY
  web_wait: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.host.wait(ms, wakeUp);
    });
  },
#else
  web_wait: function (ms) {
    Module.host.wait(ms);
  },
#endif
  web_take_key: function () {
    return Module.host.takeKey();
  },
  web_present: function (rgba, width, height, firstRow, endRow) {
    Module.host.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, firstRow, endRow);
  },
  web_audio_rate: function () {
    return Module.host.audioRate();
  },
  web_audio_consumed: function () {
    return Module.host.audioConsumed() >>> 0;
  },
  web_audio_write: function (samples, frames) {
    Module.host.audioWrite(HEAP16.subarray(samples >> 1, (samples >> 1) + frames * 2), frames);
  },
  web_settings_byte: function (value) {
    Module.host.settingsByte(value);
  },
  web_program_end: function (exitCode, textLines, error) {
    Module.host.programEnd(exitCode, UTF8ToString(textLines), UTF8ToString(error));
  },
});
