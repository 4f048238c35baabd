// Mp3EncoderWorker: the encoder of index.js running in a Web Worker, so that
// encoding never blocks the page.  Each call returns a promise; calls are
// answered in order.
export class Mp3EncoderWorker {
  /**
   * Starts a worker and creates its encoder.  `workerUrl` defaults to this
   * package's worker.js (bundlers may need it given explicitly).
   */
  static async create(options = {}, workerUrl = new URL('./worker.js', import.meta.url)) {
    const w = new Mp3EncoderWorker(new Worker(workerUrl, { type: 'module' }));
    const { delay } = await w._call('create', options);
    w.delay = delay;
    return w;
  }

  constructor(worker) {
    this._worker = worker;
    this._next = 1;
    this._pending = new Map();
    this.padding = 0;
    worker.onmessage = (event) => {
      const { id, result, error } = event.data;
      const p = this._pending.get(id);
      if (!p) return;
      this._pending.delete(id);
      if (error !== undefined) p.reject(new Error(error));
      else p.resolve(result);
    };
    worker.onerror = (event) => {
      const e = new Error(`mp3enc worker: ${event.message || 'failed'}`);
      for (const p of this._pending.values()) p.reject(e);
      this._pending.clear();
    };
  }

  _call(op, arg, transfer = []) {
    const id = this._next++;
    return new Promise((resolve, reject) => {
      this._pending.set(id, { resolve, reject });
      this._worker.postMessage({ id, op, arg }, transfer);
    });
  }

  /** As Mp3Encoder.encode; `transfer: true` hands the sample buffers over. */
  encode(samples, { transfer = false } = {}) {
    const list = Array.isArray(samples) ? samples : [samples];
    return this._call('encode', samples, transfer ? list.map((s) => s.buffer) : []);
  }

  /** Resolves to { last, header }: the last frames and the Info/Xing frame. */
  async finish() {
    const r = await this._call('finish');
    this.padding = r.padding;
    return { last: r.last, header: r.header };
  }

  /** Ends the worker. */
  async close() {
    try {
      await this._call('close');
    } finally {
      this._worker.terminate();
    }
  }
}
