// mp3enc for the web: the fixed-point MP3 encoder compiled to WebAssembly.
// Works in browsers, Web Workers and Node (an ES module; see index.d.ts).
// The module is built for the web; under Node it is given the .wasm bytes.

// A setting left at the stream interface's default.
const DEFAULT = -2147483648;
const RATE_MODES = { cbr: 0, vbr: 1, abr: 2 };
const CHANNEL_MODES = { auto: -1, stereo: 0, joint: 1, dual: 2, mono: 3 };
// Samples per channel copied into the module per call: the input area's size.
const CHUNK_FRAMES = 4608;

let modulePromise = null;

const isNode = typeof process === 'object' && typeof process.versions === 'object' && !!process.versions.node;

// The smallest module with a SIMD128 instruction (i8x16.splat): engines
// that validate it run the SIMD128 build.
const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0,
  65, 0, 253, 15, 253, 98, 11]);

/** Whether this engine runs the SIMD128 build. */
export function hasSimd() {
  return typeof WebAssembly === 'object' && WebAssembly.validate(SIMD_PROBE);
}

/**
 * Loads (once) and returns the WebAssembly module: the SIMD128 build where
 * the engine has SIMD128 (or as `options.simd` says), else the plain one.
 */
export function loadModule(options = {}) {
  if (!modulePromise) {
    modulePromise = (async () => {
      const name = (options.simd ?? hasSimd()) ? 'mp3enc_wasm_simd' : 'mp3enc_wasm';
      const { default: createModule } = await import(`../dist/${name}.mjs`);
      const settings = { locateFile: (path) => new URL('../dist/' + path, import.meta.url).href };
      if (isNode) {
        // Node's fetch cannot read file URLs: hand the module its bytes.
        const { readFile } = await import('node:fs/promises');
        settings.wasmBinary = await readFile(new URL(`../dist/${name}.wasm`, import.meta.url));
      }
      return createModule(settings);
    })();
  }
  return modulePromise;
}

function settingValue(value, table, name) {
  if (value === undefined || value === null) return DEFAULT;
  if (table && typeof value === 'string') {
    if (!(value in table)) throw new RangeError(`mp3enc: unknown ${name} "${value}"`);
    return table[value];
  }
  if (typeof value === 'boolean') return value ? 1 : 0;
  if (!Number.isInteger(value)) throw new TypeError(`mp3enc: ${name} must be an integer`);
  return value;
}

export class EncoderError extends Error {
  constructor(m, code) {
    super(`mp3enc: ${m.UTF8ToString(m._web_strerror(code))}`);
    this.name = 'EncoderError';
    this.code = code;
  }
}

function concat(parts, total) {
  if (parts.length === 1) return parts[0];
  const out = new Uint8Array(total);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/**
 * One MP3 stream.  encode() takes samples of any count and returns the
 * frames ready; finish() returns the last frames; header() then gives the
 * Info/Xing frame that goes in front of all of them for a complete file.
 */
export class Mp3Encoder {
  /** Creates an encoder: `options` as in index.d.ts, defaults where left out. */
  static async create(options = {}) {
    return new Mp3Encoder(await loadModule({ simd: options.simd }), options);
  }

  /** For a module already loaded (loadModule()): creates an encoder at once. */
  constructor(module, options = {}) {
    const m = module;
    this._m = m;
    const result = m._malloc(4);
    const quality = options.quality === 'default' ? m._web_default_quality() : options.quality;
    const handle = m._web_open(
      settingValue(options.sampleRate, null, 'sampleRate'),
      settingValue(options.channels, null, 'channels'),
      settingValue(options.mode, CHANNEL_MODES, 'mode'),
      settingValue(options.rateMode, RATE_MODES, 'rateMode'),
      settingValue(options.bitrate, null, 'bitrate'),
      settingValue(options.vbrQuality, null, 'vbrQuality'),
      settingValue(quality, null, 'quality'),
      settingValue(options.headerFrame, null, 'headerFrame'),
      result);
    const code = m.HEAP32[result >> 2];
    m._free(result);
    if (!handle) throw new EncoderError(m, code);
    this._h = handle;
    this.channels = options.channels ?? 2;
    this._input = m._malloc(CHUNK_FRAMES * this.channels * 4);
    this._finished = false;
  }

  _check(code) {
    if (code !== 0) throw new EncoderError(this._m, code);
  }

  _live() {
    if (!this._h) throw new Error('mp3enc: the encoder is closed');
  }

  _take(parts) {
    const m = this._m;
    const n = m._web_output_length(this._h);
    if (n > 0) {
      const at = m._web_output(this._h);
      parts.push(m.HEAPU8.slice(at, at + n));
      m._web_take(this._h);
    }
    return n;
  }

  /**
   * Encodes samples: an Int16Array or Float32Array of interleaved samples,
   * or an array with one such array per channel (of equal length).  Float
   * samples are full scale at ±1.  Returns the encoded bytes now ready.
   */
  encode(samples) {
    this._live();
    const m = this._m;
    const ch = this.channels;
    const planar = Array.isArray(samples);
    if (planar && samples.length !== ch) throw new RangeError(`mp3enc: ${samples.length} channel arrays for ${ch} channels`);
    const first = planar ? samples[0] : samples;
    const isFloat = first instanceof Float32Array;
    if (!isFloat && !(first instanceof Int16Array)) throw new TypeError('mp3enc: samples must be Int16Array or Float32Array');
    if (planar && samples.some((s) => s.constructor !== first.constructor || s.length !== first.length))
      throw new RangeError('mp3enc: channel arrays differ in type or length');
    const frames = planar ? first.length : Math.floor(samples.length / ch);
    if (!planar && samples.length % ch !== 0) throw new RangeError('mp3enc: interleaved samples not a multiple of the channel count');
    const parts = [];
    let total = 0;
    for (let done = 0; done < frames; done += CHUNK_FRAMES) {
      const n = Math.min(CHUNK_FRAMES, frames - done);
      // The heap's views are fetched after every call: the heap may grow.
      const heap = isFloat ? m.HEAPF32 : m.HEAP16;
      const base = this._input / (isFloat ? 4 : 2);
      if (!planar) {
        heap.set(samples.subarray(done * ch, (done + n) * ch), base);
      } else {
        for (let c = 0; c < ch; ++c) {
          const src = samples[c];
          for (let i = 0; i < n; ++i) heap[base + i * ch + c] = src[done + i];
        }
      }
      this._check(isFloat ? m._web_push_float(this._h, this._input, n) : m._web_push_s16(this._h, this._input, n));
      total += this._take(parts);
    }
    return concat(parts, total);
  }

  /** Encodes what remains and the frames that flush the encoder delay. */
  finish() {
    this._live();
    this._check(this._m._web_finish(this._h));
    this._finished = true;
    const parts = [];
    const total = this._take(parts);
    return total ? concat(parts, total) : new Uint8Array(0);
  }

  /**
   * The Info/Xing header frame (frame and byte counts, seek table, encoder
   * delay and padding), after finish(): it goes in front of every byte the
   * encoder returned.  Empty for a stream made with headerFrame: false.
   */
  header() {
    this._live();
    const m = this._m;
    const size = m._web_header_size(this._h);
    if (size === 0) return new Uint8Array(0);
    const at = m._malloc(size);
    try {
      const n = m._web_header_frame(this._h, at, size);
      if (n < 0) throw new EncoderError(m, n);
      return m.HEAPU8.slice(at, at + n);
    } finally {
      m._free(at);
    }
  }

  /** Encoder delay and (after finish) end padding, in samples per channel. */
  get delay() {
    this._live();
    return this._m._web_delay(this._h);
  }

  get padding() {
    this._live();
    return this._m._web_padding(this._h);
  }

  /** Frees the encoder's memory; the object cannot be used afterwards. */
  close() {
    if (!this._h) return;
    this._m._web_close(this._h);
    this._m._free(this._input);
    this._h = 0;
  }
}

/** A complete file: the header frame, then the frames of encode() and finish(). */
export function assembleFile(header, parts) {
  const total = header.length + parts.reduce((a, p) => a + p.length, 0);
  const out = new Uint8Array(total);
  out.set(header, 0);
  let at = header.length;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/** Encodes all of `samples` (as encode() takes them) into a complete MP3 file. */
export async function encodeToFile(samples, options = {}) {
  const enc = await Mp3Encoder.create(options);
  try {
    const parts = [enc.encode(samples), enc.finish()];
    return assembleFile(enc.header(), parts);
  } finally {
    enc.close();
  }
}
