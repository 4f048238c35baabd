import type { Mp3EncoderOptions, Samples } from './index.js';

export class Mp3EncoderWorker {
  static create(options?: Mp3EncoderOptions, workerUrl?: string | URL): Promise<Mp3EncoderWorker>;
  readonly delay: number;
  readonly padding: number;
  encode(samples: Samples, opts?: { transfer?: boolean }): Promise<Uint8Array>;
  finish(): Promise<{ last: Uint8Array; header: Uint8Array }>;
  close(): Promise<void>;
}
