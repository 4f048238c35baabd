// Node: the whole encode of one WAV by two builds of the module side by side
// (e.g. the plain and the SIMD128 one), alternating runs.
//   node bench/kernels.mjs IN.wav A.mjs B.mjs [runs]
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { Mp3Encoder, assembleFile } from '../src/index.js';

const [input, a, b, runsArg] = process.argv.slice(2);
const runs = Number(runsArg || 5);
const wav = readFileSync(input);
const v = new DataView(wav.buffer, wav.byteOffset, wav.length);
let at = 12, rate = 0, ch = 0, pcm = null;
while (at + 8 <= wav.length) {
  const id = wav.toString('latin1', at, at + 4), size = v.getUint32(at + 4, true);
  if (id === 'fmt ') { ch = v.getUint16(at + 10, true); rate = v.getUint32(at + 12, true); }
  if (id === 'data') { pcm = new Int16Array(wav.buffer.slice(wav.byteOffset + at + 8, wav.byteOffset + at + 8 + size)); break; }
  at += 8 + size + (size & 1);
}
async function load(path) {
  const factory = (await import(pathToFileURL(path).href)).default;
  return factory({ wasmBinary: readFileSync(path.replace(/\.mjs$/, '.wasm')) });
}
const mods = [await load(a), await load(b)];
const times = [[], []];
const files = [];
for (let k = 0; k < runs; ++k) {
  mods.forEach((m, i) => {
    const t = performance.now();
    const e = new Mp3Encoder(m, { sampleRate: rate, channels: ch, quality: 'default', bitrate: 128 });
    const parts = [e.encode(pcm), e.finish()];
    files[i] = assembleFile(e.header(), parts);
    e.close();
    times[i].push(performance.now() - t);
  });
}
const med = (x) => [...x].sort((p, q) => p - q)[x.length >> 1];
console.log(`median ms: ${a} ${med(times[0]).toFixed(0)}, ${b} ${med(times[1]).toFixed(0)}; ratio ${(med(times[0]) / med(times[1])).toFixed(2)}; same bytes: ${Buffer.from(files[0]).equals(Buffer.from(files[1]))}`);
