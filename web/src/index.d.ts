/** Settings of a stream; each left out takes the stream interface's default. */
export interface Mp3EncoderOptions {
  /** Hz: 32000, 44100 (default) or 48000. */
  sampleRate?: number;
  /** Interleaved input channels: 1 or 2 (default). */
  channels?: 1 | 2;
  /** Channel mode; 'auto' (default) is joint stereo for two channels, mono for one. */
  mode?: 'auto' | 'stereo' | 'joint' | 'dual' | 'mono';
  /** 'cbr' (default), 'vbr' (by vbrQuality at levels 0..8) or 'abr' (average bitrate). */
  rateMode?: 'cbr' | 'vbr' | 'abr';
  /** kbit/s: one of the 14 Layer III bitrates for CBR (default 128), 32..320 for ABR. */
  bitrate?: number;
  /** 0 (best) .. 9 (smallest), for rateMode 'vbr' (default 4). */
  vbrQuality?: number;
  /** Algorithm level 0 (best) .. 9 (the reference encoder), or 'default' for the perceptual default. */
  quality?: number | 'default';
  /** Whether the stream has the Info/Xing header frame (default true). */
  headerFrame?: boolean;
  /** The module to load, when none is loaded yet: the SIMD128 build or the plain one (default: as the engine allows). */
  simd?: boolean;
}

export type Samples = Int16Array | Float32Array | Int16Array[] | Float32Array[];

/** Whether this engine runs the SIMD128 build. */
export function hasSimd(): boolean;
/** Loads the WebAssembly module (once): the SIMD128 build where the engine has it, unless `simd` says otherwise. */
export function loadModule(options?: { simd?: boolean }): Promise<unknown>;

export class EncoderError extends Error {
  code: number;
}

export class Mp3Encoder {
  static create(options?: Mp3EncoderOptions): Promise<Mp3Encoder>;
  /** With a module from loadModule(): synchronous creation. */
  constructor(module: unknown, options?: Mp3EncoderOptions);
  readonly channels: number;
  /** Encodes samples (interleaved, or one array per channel); returns the bytes ready. */
  encode(samples: Samples): Uint8Array;
  /** Encodes the rest and the delay flush; returns the last bytes. */
  finish(): Uint8Array;
  /** After finish(): the Info/Xing frame that goes first in a complete file. */
  header(): Uint8Array;
  /** Encoder delay in samples per channel. */
  readonly delay: number;
  /** After finish(): end padding in samples per channel. */
  readonly padding: number;
  close(): void;
}

/** header followed by every part: a complete file. */
export function assembleFile(header: Uint8Array, parts: Uint8Array[]): Uint8Array;
/** Encodes all samples into a complete MP3 file. */
export function encodeToFile(samples: Samples, options?: Mp3EncoderOptions): Promise<Uint8Array>;
