// A lamejs-compatible front: code written for lamejs's Mp3Encoder switches by
// changing its import to 'mp3enc/lamejs'.  The module is loaded by a
// top-level await, so the constructor is synchronous as in lamejs.  Streams
// are plain frames as lamejs writes them (no Info/Xing frame), constant
// bitrate at the perceptual encoder's default level.
import { loadModule, Mp3Encoder as StreamEncoder } from './index.js';

const module = await loadModule();

export class Mp3Encoder {
  constructor(channels, samplerate, kbps) {
    this._enc = new StreamEncoder(module, {
      sampleRate: samplerate,
      channels,
      bitrate: kbps,
      quality: 'default',
      headerFrame: false,
    });
    this._channels = channels;
  }

  /** Encodes Int16Array samples: left, and right for two channels. */
  encodeBuffer(left, right) {
    const bytes = this._channels === 2 ? this._enc.encode([left, right ?? left]) : this._enc.encode([left]);
    return new Int8Array(bytes.buffer, bytes.byteOffset, bytes.length);
  }

  /** The last frames; the encoder is finished afterwards. */
  flush() {
    const bytes = this._enc.finish();
    this._enc.close();
    return new Int8Array(bytes.buffer, bytes.byteOffset, bytes.length);
  }
}

export default { Mp3Encoder };
