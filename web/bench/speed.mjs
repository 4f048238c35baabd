// Encoding speed in headless Chromium, side by side in one page: this
// package (main thread, CBR at the default perceptual level) against lamejs
// (from npm, its default), on the same WAV, alternating runs; writes both
// files for grading.
//   node bench/speed.mjs IN.wav OUTDIR [runs] [kbps]
import { readFileSync, writeFileSync } from 'node:fs';
import { resolve, join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';
import { serve } from '../test/serve.mjs';

const [input, outdir, runsArg, kbpsArg] = process.argv.slice(2);
if (!input || !outdir) {
  console.error('usage: node bench/speed.mjs IN.wav OUTDIR [runs] [kbps]');
  process.exit(2);
}
const runs = Number(runsArg || 5), kbps = Number(kbpsArg || 128);
const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const server = await serve(root, { '/bench/input.wav': resolve(input), '/bench/lame.all.js': join(root, 'node_modules/lamejs/lame.all.js') });
const chromiumPath = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const browser = await chromium.launch({ executablePath: chromiumPath, args: ['--disable-gpu', '--no-first-run', '--disable-background-networking'] });
const page = await browser.newPage();
await page.goto(`http://127.0.0.1:${server.address().port}/demo/index.html`);
await page.addScriptTag({ url: '/bench/lame.all.js' });
const r = await page.evaluate(async ({ runs, kbps }) => {
  const { Mp3Encoder, assembleFile, loadModule } = await import('/src/index.js');
  await loadModule();
  const wav = await (await fetch('/bench/input.wav')).arrayBuffer();
  const v = new DataView(wav);
  let at = 12, rate = 0, ch = 0, pcm = null;
  while (at + 8 <= wav.byteLength) {
    const id = String.fromCharCode(...new Uint8Array(wav, at, 4)), size = v.getUint32(at + 4, true);
    if (id === 'fmt ') { ch = v.getUint16(at + 10, true); rate = v.getUint32(at + 12, true); }
    if (id === 'data') { pcm = new Int16Array(wav.slice(at + 8, at + 8 + size)); break; }
    at += 8 + size + (size & 1);
  }
  const frames = pcm.length / ch;
  const planes = [...Array(ch)].map((_, c) => Int16Array.from({ length: frames }, (_, i) => pcm[i * ch + c]));
  const mod = await loadModule();
  const runOurs = () => {
    const e = new Mp3Encoder(mod, { sampleRate: rate, channels: ch, bitrate: kbps, quality: 'default' });
    const parts = [e.encode(pcm), e.finish()];
    const f = assembleFile(e.header(), parts);
    e.close();
    return f;
  };
  const runLame = () => {
    const e = new lamejs.Mp3Encoder(ch, rate, kbps);
    const parts = [];
    for (let i = 0; i < frames; i += 1152) {
      parts.push(ch === 2 ? e.encodeBuffer(planes[0].subarray(i, i + 1152), planes[1].subarray(i, i + 1152))
                          : e.encodeBuffer(planes[0].subarray(i, i + 1152)));
    }
    parts.push(e.flush());
    return assembleFile(new Uint8Array(0), parts.map((p) => new Uint8Array(p.buffer, p.byteOffset, p.length)));
  };
  const times = { ours: [], lame: [] };
  let fo, fl;
  for (let k = 0; k < runs; ++k) {
    let t = performance.now(); fo = runOurs(); times.ours.push(performance.now() - t);
    t = performance.now(); fl = runLame(); times.lame.push(performance.now() - t);
  }
  return { seconds: frames / rate, times, ours: Array.from(fo), lame: Array.from(fl) };
}, { runs, kbps });
await browser.close();
server.close();
const median = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
writeFileSync(join(outdir, 'web_ours.mp3'), Buffer.from(r.ours));
writeFileSync(join(outdir, 'web_lamejs.mp3'), Buffer.from(r.lame));
const mo = median(r.times.ours), ml = median(r.times.lame);
console.log(`${r.seconds.toFixed(1)} s of audio, ${runs} runs each, median ms: mp3enc ${mo.toFixed(0)} (${(r.seconds * 1000 / mo).toFixed(0)}x real time), ` +
  `lamejs ${ml.toFixed(0)} (${(r.seconds * 1000 / ml).toFixed(0)}x); mp3enc is ${(ml / mo).toFixed(2)}x as fast`);
console.log(`ratios per run: ${r.times.ours.map((t, i) => (r.times.lame[i] / t).toFixed(2)).join(' ')}`);
