// The encoder in a Web Worker (new Worker(url, { type: 'module' })), driven by
// Mp3EncoderWorker of worker-client.js: one encoder per worker.  Messages are
// { id, op, arg }; every reply is { id, result } or { id, error }.
import { Mp3Encoder } from './index.js';

let encoder = null;

const ops = {
  async create(options) {
    if (encoder) encoder.close();
    encoder = await Mp3Encoder.create(options);
    return { delay: encoder.delay };
  },
  encode: (samples) => encoder.encode(samples),
  finish: () => ({ last: encoder.finish(), header: encoder.header(), padding: encoder.padding }),
  close() {
    if (encoder) encoder.close();
    encoder = null;
  },
};

function transferables(result) {
  if (result instanceof Uint8Array) return [result.buffer];
  if (result && result.last) return [result.last.buffer, result.header.buffer];
  return [];
}

self.onmessage = async (event) => {
  const { id, op, arg } = event.data;
  try {
    if (!(op in ops)) throw new Error(`mp3enc worker: unknown operation ${op}`);
    if (op !== 'create' && op !== 'close' && !encoder) throw new Error('mp3enc worker: no encoder (create first)');
    const result = await ops[op](arg);
    self.postMessage({ id, result }, transferables(result));
  } catch (e) {
    self.postMessage({ id, error: String(e && e.message ? e.message : e) });
  }
};
