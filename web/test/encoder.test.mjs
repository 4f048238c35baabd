// The package under Node: its input forms, its errors, the lamejs front and
// byte identity with the native command line (MP3ENC_NATIVE, or the native
// preset's build of mp3enc).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Mp3Encoder, EncoderError, encodeToFile, loadModule } from '../src/index.js';
import { testSignal, wavFile } from './signal.mjs';

// The build under test (MP3ENC_WEB_SIMD 1 or 0), loaded before the lamejs
// front loads the engine's choice.
const simdEnv = process.env.MP3ENC_WEB_SIMD;
await loadModule({ simd: simdEnv === undefined ? undefined : simdEnv === '1' });
const { default: lamejs } = await import('../src/lamejs.js');

const here = dirname(fileURLToPath(import.meta.url));
const native = process.env.MP3ENC_NATIVE || join(here, '../../build/native/apps/mp3enc');

const eq = (a, b) => assert.ok(Buffer.from(a).equals(Buffer.from(b)), `streams differ (${a.length} and ${b.length} bytes)`);

async function encodeIn(samples, options, sizes) {
  const enc = await Mp3Encoder.create(options);
  const parts = [];
  const ch = enc.channels;
  const frames = samples.length / ch;
  let at = 0;
  for (let i = 0; at < frames; ++i) {
    const n = Math.min(sizes[i % sizes.length], frames - at);
    parts.push(enc.encode(samples.subarray(at * ch, (at + n) * ch)));
    at += n;
  }
  parts.push(enc.finish());
  const header = enc.header();
  enc.close();
  return Buffer.concat([header, ...parts]);
}

test('every input form and push size gives the same stream', async () => {
  const s = testSignal(44100 * 2);
  const opts = { sampleRate: 44100, channels: 2, quality: 3 };
  const whole = await encodeToFile(s, opts);
  eq(await encodeIn(s, opts, [1, 1151, 7000, 0, 333]), whole);
  const left = new Int16Array(s.length / 2), right = new Int16Array(s.length / 2);
  for (let i = 0; i < left.length; ++i) { left[i] = s[2 * i]; right[i] = s[2 * i + 1]; }
  eq(await encodeToFile([left, right], opts), whole);
  const f = Float32Array.from(s, (v) => v / 32768);
  eq(await encodeToFile(f, opts), whole);
  eq(await encodeToFile([Float32Array.from(left, (v) => v / 32768), Float32Array.from(right, (v) => v / 32768)], opts), whole);
});

test('errors are reported, never silently encoded', async () => {
  await assert.rejects(Mp3Encoder.create({ sampleRate: 44000 }), (e) => e instanceof EncoderError && e.code < 0);
  await assert.rejects(Mp3Encoder.create({ rateMode: 'fast' }), RangeError);
  await assert.rejects(Mp3Encoder.create({ bitrate: 128.5 }), TypeError);
  const enc = await Mp3Encoder.create({ channels: 2 });
  assert.throws(() => enc.encode(new Int32Array(4)), TypeError);
  assert.throws(() => enc.encode(new Int16Array(3)), RangeError);
  assert.throws(() => enc.encode([new Int16Array(4)]), RangeError);
  assert.throws(() => enc.header(), EncoderError);  // before finish
  enc.finish();
  assert.throws(() => enc.encode(new Int16Array(4)), EncoderError);
  enc.close();
  assert.throws(() => enc.finish(), /closed/);
});

test('the lamejs front gives the plain frames of the default level', async () => {
  const s = testSignal(44100);
  const left = new Int16Array(s.length / 2), right = new Int16Array(s.length / 2);
  for (let i = 0; i < left.length; ++i) { left[i] = s[2 * i]; right[i] = s[2 * i + 1]; }
  const lame = new lamejs.Mp3Encoder(2, 44100, 128);
  const parts = [];
  for (let at = 0; at < left.length; at += 1152) parts.push(lame.encodeBuffer(left.subarray(at, at + 1152), right.subarray(at, at + 1152)));
  parts.push(lame.flush());
  const got = Buffer.concat(parts.map((p) => Buffer.from(p.buffer, p.byteOffset, p.length)));
  eq(got, await encodeToFile(s, { sampleRate: 44100, channels: 2, bitrate: 128, quality: 'default', headerFrame: false }));
  assert.equal(got[0], 0xff);
});

// The command line's settings for each case, and the package's.
const cases = [
  [['-q', '9', '-b', '128'], { quality: 9, bitrate: 128 }],
  [['-q', '9', '--vbr', '-b', '192'], { quality: 9, rateMode: 'vbr', bitrate: 192 }],
  [['-q', '0', '-b', '320'], { quality: 0, bitrate: 320 }],
  [['-q', '3', '-b', '128'], { quality: 3, bitrate: 128 }],
  [['-q', '8', '-b', '64', '-m', 'm'], { quality: 8, bitrate: 64, mode: 'mono' }],
  [['-q', '3', '-V', '2'], { quality: 3, rateMode: 'vbr', vbrQuality: 2 }],
  [['-q', '3', '--abr', '160'], { quality: 3, rateMode: 'abr', bitrate: 160 }],
];

// Skipped only when nobody named a native build: ctest names the native
// preset's, which must then exist.
test('streams equal the native command line\'s', { skip: !process.env.MP3ENC_NATIVE && !existsSync(native) && 'no native mp3enc' }, async () => {
  assert.ok(existsSync(native), `${native} missing: build the native preset first`);
  const dir = mkdtempSync(join(tmpdir(), 'mp3enc-web-'));
  try {
    for (const [rate, ch] of [[44100, 2], [48000, 1], [32000, 2]]) {
      const s = testSignal(rate * 2, ch, rate);
      const wav = join(dir, 'in.wav');
      writeFileSync(wav, wavFile(s, ch, rate));
      for (const [args, opts] of cases) {
        const out = join(dir, 'out.mp3');
        // The package measures no loudness: neither does the command line here.
        execFileSync(native, ['-S', '--noreplaygain', ...args, wav, out]);
        let want = readFileSync(out);
        if (want.subarray(0, 3).toString() === 'ID3') {
          const size = ((want[6] & 127) << 21) | ((want[7] & 127) << 14) | ((want[8] & 127) << 7) | (want[9] & 127);
          want = want.subarray(10 + size);
        }
        // The command line's default bitrate (64 kbit/s for one channel) is
        // part of its -V settings too.
        const bitrate = opts.bitrate ?? (ch === 1 ? 64 : 128);
        const got = await encodeToFile(s, { sampleRate: rate, channels: ch, ...opts, bitrate });
        assert.ok(Buffer.from(got).equals(want), `${rate} Hz ${ch} ch ${args.join(' ')}: ${got.length} against ${want.length} bytes`);
      }
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
