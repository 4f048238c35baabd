// Test signals and WAV files shared by the Node and browser tests.
/** Deterministic stereo test signal: tones, noise and an onset, as Int16Array interleaved. */
export function testSignal(frames, channels = 2, rate = 44100) {
  const s = new Int16Array(frames * channels);
  let x = 1;
  for (let i = 0; i < frames; ++i) {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    const noise = (x >>> 20) - 2048;
    const tone = Math.round(7000 * Math.sin((2 * Math.PI * 440 * i) / rate));
    const onset = i > frames / 2 && i % 4410 < 400 ? ((i % 97) - 48) * 250 : 0;
    s[i * channels] = tone + noise + onset;
    if (channels === 2) s[i * channels + 1] = Math.round(5000 * Math.sin((2 * Math.PI * 660 * i) / rate)) - noise;
  }
  return s;
}

/** A 16-bit PCM WAV file of interleaved samples. */
export function wavFile(samples, channels, rate) {
  const data = samples.length * 2;
  const b = new DataView(new ArrayBuffer(44 + data));
  const str = (at, t) => [...t].forEach((c, i) => b.setUint8(at + i, c.charCodeAt(0)));
  str(0, 'RIFF'); b.setUint32(4, 36 + data, true); str(8, 'WAVE'); str(12, 'fmt ');
  b.setUint32(16, 16, true); b.setUint16(20, 1, true); b.setUint16(22, channels, true);
  b.setUint32(24, rate, true); b.setUint32(28, rate * channels * 2, true);
  b.setUint16(32, channels * 2, true); b.setUint16(34, 16, true); str(36, 'data'); b.setUint32(40, data, true);
  new Int16Array(b.buffer, 44).set(samples);
  return new Uint8Array(b.buffer);
}
