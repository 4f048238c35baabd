// The package and the demo page in headless Chromium (Debian's, found on
// PATH or in CHROMIUM): the package on the main thread and in a worker, and
// the demo end to end, each result byte-identical to the Node build's (which
// the Node tests hold equal to the native one).  Run: npm run test:browser
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { encodeToFile } from '../src/index.js';
import { serve } from './serve.mjs';
import { testSignal, wavFile } from './signal.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
let server, browser, base, dir;

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

before(async () => {
  server = await serve(root);
  base = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  dir = mkdtempSync(join(tmpdir(), 'mp3enc-browser-'));
});

after(async () => {
  await browser?.close();
  server?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const signal = testSignal(44100 * 3);
// The build under test (MP3ENC_WEB_SIMD 1 or 0; else the engine's choice).
const simdEnv = process.env.MP3ENC_WEB_SIMD;
const simd = simdEnv === undefined ? undefined : simdEnv === '1';
const settings = { sampleRate: 44100, channels: 2, quality: 3, bitrate: 128, simd };

test('the package on the main thread and in a worker', async () => {
  const want = Buffer.from(await encodeToFile(signal, settings));
  const page = await browser.newPage();
  await page.goto(`${base}/demo/index.html${simd === undefined ? '' : `?simd=${simd ? 1 : 0}`}`);
  const [main, worker] = await page.evaluate(async ({ samples, settings }) => {
    const { encodeToFile, assembleFile } = await import('/src/index.js');
    const { Mp3EncoderWorker } = await import('/src/worker-client.js');
    const pcm = Int16Array.from(samples);
    const main = await encodeToFile(pcm, settings);
    const w = await Mp3EncoderWorker.create(settings);
    const parts = [];
    for (let at = 0; at < pcm.length; at += 20000) parts.push(await w.encode(pcm.slice(at, at + 20000)));
    const { last, header } = await w.finish();
    await w.close();
    return [Array.from(main), Array.from(assembleFile(header, [...parts, last]))];
  }, { samples: Array.from(signal), settings });
  assert.ok(Buffer.from(main).equals(want), `main thread: ${main.length} against ${want.length} bytes`);
  assert.ok(Buffer.from(worker).equals(want), `worker: ${worker.length} against ${want.length} bytes`);
  await page.close();
});

test('the demo page encodes a chosen file', async () => {
  // Chromium decodes 16-bit WAV samples as s / 32767 above zero: below
  // 16384 the encoder's rounding of s / 32767 * 32768 still gives s, so the
  // demo's stream is the stream of the samples themselves.
  const quiet = signal.map((v) => v >> 1);
  const wav = join(dir, 'in.wav');
  writeFileSync(wav, wavFile(quiet, 2, 44100));
  const want = Buffer.from(await encodeToFile(quiet, settings));
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${base}/demo/index.html${simd === undefined ? '' : `?simd=${simd ? 1 : 0}`}`);
  await page.setInputFiles('#file', wav);
  await page.click('#encode');
  await page.waitForFunction(() => window.mp3encDemo.done, null, { timeout: 60000 });
  const r = await page.evaluate(() => ({ error: window.mp3encDemo.error, bytes: Array.from(window.mp3encDemo.result || []) }));
  assert.equal(r.error, null);
  assert.deepEqual(errors, []);
  assert.ok(Buffer.from(r.bytes).equals(want), `demo: ${r.bytes.length} against ${want.length} bytes`);
  assert.ok(await page.isVisible('#download'));
  if (process.env.MP3ENC_SCREENSHOT) await page.screenshot({ path: process.env.MP3ENC_SCREENSHOT, fullPage: true });
  await page.close();
});
