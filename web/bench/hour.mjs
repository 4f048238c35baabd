// The demo page with a long file in headless Chromium: decode and encode
// times, and the longest gap between the page's timer ticks while it
// encodes (a frozen page shows as a long gap).
//   node bench/hour.mjs IN.wav
import { execFileSync } from 'node:child_process';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serve } from '../test/serve.mjs';

const input = resolve(process.argv[2]);
const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const server = await serve(root);
const path = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const browser = await chromium.launch({ executablePath: path, args: ['--disable-gpu', '--no-first-run', '--disable-background-networking'] });
const page = await browser.newPage();
await page.goto(`http://127.0.0.1:${server.address().port}/demo/index.html`);
await page.evaluate(() => {
  window.gaps = { last: performance.now(), max: 0, encoding: false };
  setInterval(() => {
    const now = performance.now();
    if (document.getElementById('status').textContent.startsWith('encoding')) window.gaps.max = Math.max(window.gaps.max, now - window.gaps.last);
    window.gaps.last = now;
  }, 10);
});
await page.setInputFiles('#file', input);
const t0 = Date.now();
await page.click('#encode');
await page.waitForFunction(() => window.mp3encDemo.done, null, { timeout: 1800000, polling: 1000 });
const r = await page.evaluate(() => ({ error: window.mp3encDemo.error, bytes: window.mp3encDemo.result?.length, seconds: window.mp3encDemo.seconds,
  status: document.getElementById('status').textContent, gap: window.gaps.max }));
console.log(`total ${((Date.now() - t0) / 1000).toFixed(1)} s; encode ${r.seconds.toFixed(1)} s; ${r.bytes} bytes; ` +
  `longest timer gap while encoding ${r.gap.toFixed(0)} ms; status: ${r.status}; error: ${r.error}`);
await browser.close();
server.close();
