export class Mp3Encoder {
  constructor(channels: 1 | 2, samplerate: number, kbps: number);
  encodeBuffer(left: Int16Array, right?: Int16Array): Int8Array;
  flush(): Int8Array;
}
declare const lamejs: { Mp3Encoder: typeof Mp3Encoder };
export default lamejs;
