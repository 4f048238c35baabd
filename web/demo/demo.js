// The demo page: decodes the chosen file with the browser's decodeAudioData,
// encodes it in a worker one second at a time (so the page stays responsive
// and the progress bar moves), then offers the result to play and download.
import { Mp3EncoderWorker } from '../src/worker-client.js';
import { assembleFile } from '../src/index.js';

const $ = (id) => document.getElementById(id);
const RATES = [32000, 44100, 48000];
const BITRATES = [32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320];
for (const b of BITRATES) $('bitrate').add(new Option(String(b), String(b), b === 128, b === 128));
for (let q = 0; q <= 9; ++q) $('vbrQuality').add(new Option(String(q), String(q), q === 2, q === 2));
for (let q = 0; q <= 9; ++q) $('quality').add(new Option(q === 9 ? '9 (reference)' : String(q), String(q), q === 3, q === 3));

// ?simd=0 or ?simd=1 picks the module; by default the engine's best.
const simdParam = new URLSearchParams(location.search).get('simd');
const simd = simdParam === null ? undefined : simdParam === '1';
let chosen = null;
// For tests: the last result and the time it took.
window.mp3encDemo = { result: null, seconds: 0, done: false, error: null };

function status(text, isError = false) {
  $('status').textContent = text;
  $('status').className = isError ? 'error' : '';
}

function choose(file) {
  chosen = file;
  $('encode').disabled = !file;
  status(file ? `${file.name}: ${(file.size / 1e6).toFixed(1)} MB` : '');
}

$('file').addEventListener('change', (e) => choose(e.target.files[0] || null));
const drop = $('drop');
drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (e) => { e.preventDefault(); drop.classList.remove('over'); choose(e.dataTransfer.files[0] || null); });

// The file's own sample rate from its header (WAV fmt chunk, FLAC STREAMINFO),
// so that decoding does not resample when the encoder takes that rate.
function fileRate(bytes) {
  const v = new DataView(bytes);
  const tag = String.fromCharCode(...new Uint8Array(bytes, 0, 4));
  if (tag === 'RIFF') {
    for (let at = 12; at + 8 <= bytes.byteLength; at += 8 + v.getUint32(at + 4, true) + (v.getUint32(at + 4, true) & 1)) {
      if (String.fromCharCode(...new Uint8Array(bytes, at, 4)) === 'fmt ') return v.getUint32(at + 12, true);
    }
  } else if (tag === 'fLaC' && bytes.byteLength >= 21) {
    return (v.getUint16(18) << 4) | (v.getUint8(20) >> 4);
  }
  return 0;
}

async function encode() {
  const settings = {
    rateMode: $('rateMode').value,
    bitrate: Number($('bitrate').value),
    vbrQuality: Number($('vbrQuality').value),
    quality: Number($('quality').value),
  };
  if (settings.rateMode === 'vbr' || settings.rateMode === 'abr') settings.quality = Math.min(settings.quality, 8);
  $('encode').disabled = true;
  window.mp3encDemo.done = false;
  window.mp3encDemo.error = null;
  let worker = null;
  try {
    status('decoding…');
    const bytes = await chosen.arrayBuffer();
    const own = fileRate(bytes);
    const rate = RATES.includes(own) ? own : own > 44100 ? 48000 : 44100;
    const audio = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes);
    const channels = Math.min(audio.numberOfChannels, 2);
    const planes = [];
    for (let c = 0; c < channels; ++c) planes.push(audio.getChannelData(c));
    worker = await Mp3EncoderWorker.create({ sampleRate: rate, channels, simd, ...settings });
    const parts = [];
    const start = performance.now();
    const step = rate;  // one second per message
    for (let at = 0; at < audio.length; at += step) {
      const n = Math.min(step, audio.length - at);
      parts.push(await worker.encode(planes.map((p) => p.slice(at, at + n)), { transfer: true }));
      $('progress').value = (at + n) / audio.length;
      status(`encoding… ${Math.round((100 * (at + n)) / audio.length)} %`);
    }
    const { last, header } = await worker.finish();
    parts.push(last);
    const seconds = (performance.now() - start) / 1000;
    const file = assembleFile(header, parts);
    window.mp3encDemo.result = file;
    window.mp3encDemo.seconds = seconds;
    const blob = new Blob([file], { type: 'audio/mpeg' });
    const url = URL.createObjectURL(blob);
    $('player').src = url;
    $('player').hidden = false;
    $('download').href = url;
    $('download').download = chosen.name.replace(/\.[^.]*$/, '') + '.mp3';
    $('download').hidden = false;
    const speed = audio.duration / seconds;
    status(`${(file.length / 1e6).toFixed(2)} MB in ${seconds.toFixed(2)} s: ${speed.toFixed(0)}× real time ` +
           `(${((8 * file.length) / audio.duration / 1000).toFixed(0)} kbit/s)`);
  } catch (e) {
    window.mp3encDemo.error = String(e.message || e);
    status(`failed: ${e.message || e}`, true);
  } finally {
    if (worker) await worker.close();
    $('encode').disabled = !chosen;
    window.mp3encDemo.done = true;
  }
}

$('encode').addEventListener('click', encode);
