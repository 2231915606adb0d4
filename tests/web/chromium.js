// Debian's Chromium, headless, as the page's test and measurements start it:
// software compositing, no background traffic, a fresh profile, sound
// allowed without a gesture; the sandbox only when not root (it cannot
// start as root).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

async function launchChromium() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'bbsintro-chromium-'));
  const executable = ['/usr/bin/chromium', '/usr/lib/chromium/chromium'].find((p) => fs.existsSync(p));
  const flags = [
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--autoplay-policy=no-user-gesture-required',
  ];
  if (process.getuid() === 0) flags.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: executable, headless: true, args: flags, userDataDir: profile });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

module.exports = { launchChromium };
