// A client of WebKitGTK's remote inspector as its HTTP server offers it (the engine starts one on
// the address in WEBKIT_INSPECTOR_HTTP_SERVER): the page at "/" lists the inspectable pages, and
// each is reached by a WebSocket at "/socket/CONNECTION/TARGET/WebPage". That socket speaks the
// inspector's JSON protocol to the page's own target ("Target.targetCreated" names it), each
// message wrapped in Target.sendMessageToTarget and each answer or event in
// Target.dispatchMessageFromTarget.

// The target list is a small HTML page; a protocol message may carry a page's timeline records.
const MAX_LIST_BYTES = 1 << 20;
const MAX_MESSAGE_BYTES = 64 << 20;
const ANSWER_TIMEOUT_MS = 60_000;

/** Reads the body of `response` as text, failing past `cap` bytes. */
async function cappedText(response, cap) {
  const reader = response.body.getReader();
  const parts = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > cap) {
      await reader.cancel();
      throw new Error(`the inspector's target list is larger than ${cap} bytes`);
    }
    parts.push(value);
  }
  return Buffer.concat(parts).toString("utf8");
}

/** The inspectable pages the server at `address` ("127.0.0.1:PORT") lists: { name, url, socket }. */
export async function inspectorTargets(address) {
  const response = await fetch(`http://${address}/`);
  if (!response.ok) throw new Error(`the inspector at ${address} answered ${response.status}`);
  const html = await cappedText(response, MAX_LIST_BYTES);
  const targets = [];
  const row = /class="targetname">([^<]*)<\/div><div class="targeturl">([^<]*)<\/div>.*?(\/socket\/\d+\/\d+\/WebPage)/g;
  for (const m of html.matchAll(row)) targets.push({ name: m[1], url: m[2], socket: m[3] });
  return targets;
}

/** One inspected page: `send` a protocol command to it, `on` its events, `evaluate` in it. */
export class InspectedPage {
  static async connect(address, socket) {
    const page = new InspectedPage(new WebSocket(`ws://${address}${socket}`));
    await page.opened;
    return page;
  }

  constructor(ws) {
    this.ws = ws;
    this.target = null;
    this.nextId = 1;
    this.answers = new Map();
    this.listeners = new Map();
    this.fault = null;
    let targetKnown;
    const knowsTarget = new Promise((resolve) => (targetKnown = resolve));
    this.opened = new Promise((resolve, reject) => {
      ws.onerror = () => reject(new Error(`the inspector socket ${ws.url} failed`));
      ws.onopen = () => knowsTarget.then(resolve);
    });
    ws.onclose = () => this.fail(new Error("the inspector socket closed"));
    ws.onmessage = (e) => {
      const text = String(e.data);
      if (text.length > MAX_MESSAGE_BYTES) return this.fail(new Error(`an inspector message of ${text.length} bytes`));
      const outer = JSON.parse(text);
      if (outer.method === "Target.targetCreated" && this.target === null) {
        this.target = outer.params.targetInfo.targetId;
        targetKnown();
      } else if (outer.method === "Target.dispatchMessageFromTarget") {
        this.take(JSON.parse(outer.params.message));
      } else if (outer.error) {
        this.fail(new Error(`the inspector refused a message: ${JSON.stringify(outer.error)}`));
      }
    };
  }

  take(m) {
    if (m.id !== undefined) {
      const waiting = this.answers.get(m.id);
      if (!waiting) return;
      this.answers.delete(m.id);
      if (m.error) waiting.reject(new Error(`${waiting.method}: ${m.error.message}`));
      else waiting.resolve(m.result);
      return;
    }
    for (const f of this.listeners.get(m.method) ?? []) f(m.params);
  }

  fail(error) {
    this.fault ??= error;
    for (const w of this.answers.values()) w.reject(error);
    this.answers.clear();
  }

  /** Sends a protocol command to the page; resolves with its result. */
  send(method, params = {}) {
    if (this.fault) return Promise.reject(this.fault);
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.answers.delete(id);
        reject(new Error(`no answer to ${method} in ${ANSWER_TIMEOUT_MS} ms`));
      }, ANSWER_TIMEOUT_MS);
      const done = (f) => (v) => (clearTimeout(timer), f(v));
      this.answers.set(id, { method, resolve: done(resolve), reject: done(reject) });
      const message = JSON.stringify({ id, method, params });
      this.ws.send(JSON.stringify({ id, method: "Target.sendMessageToTarget", params: { targetId: this.target, message } }));
    });
  }

  /** Calls `f(params)` on each `method` event of the page; returns the removal. */
  on(method, f) {
    if (!this.listeners.has(method)) this.listeners.set(method, new Set());
    this.listeners.get(method).add(f);
    return () => this.listeners.get(method).delete(f);
  }

  /** Resolves with the params of the next `method` event. */
  next(method) {
    return new Promise((resolve) => {
      const off = this.on(method, (p) => {
        off();
        resolve(p);
      });
    });
  }

  /** The value of `expression` in the page (awaited when it is a promise), as JSON. */
  async evaluate(expression) {
    // The engine's evaluate does not wait for a promise; its awaitPromise does, given the object.
    const threw = (r) => new Error(`the page threw: ${r.result.description ?? JSON.stringify(r.result)}`);
    const p = await this.send("Runtime.evaluate", { expression: `Promise.resolve(${expression})`, objectGroup: "vo-bench" });
    if (p.wasThrown) throw threw(p);
    try {
      const r = await this.send("Runtime.awaitPromise", { promiseObjectId: p.result.objectId, returnByValue: true });
      if (r.wasThrown) throw threw(r);
      return r.result.value;
    } finally {
      await this.send("Runtime.releaseObjectGroup", { objectGroup: "vo-bench" }).catch(() => {});
    }
  }

  close() {
    this.ws.onclose = null;
    this.ws.close();
  }
}
