// The page's side of the command bridge: invoke, callbacks and channels. Runs in the page's
// own world at the start of every load of the main frame, before the page's scripts.
(() => {
  if (window.__VANTLE_INTERNALS__) return;
  const pending = new Map();
  const callbacks = new Map();
  let nextId = 1;

  function transformCallback(callback, once = false) {
    const id = nextId++;
    callbacks.set(id, { callback, once });
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function runCallback(id, data) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    try {
      entry.callback(data);
    } catch (e) {
      console.error(e);
    }
  }

  // Messages a channel receives arrive numbered; they are handed on in that order.
  class Channel {
    constructor(onmessage) {
      this.onmessage = onmessage || (() => {});
      this.next = 0;
      this.early = new Map();
      this.id = transformCallback((m) => {
        this.early.set(m.index, m.message);
        while (this.early.has(this.next)) {
          const message = this.early.get(this.next);
          this.early.delete(this.next);
          this.next++;
          this.onmessage(message);
        }
      });
    }
    toJSON() {
      return '__CHANNEL__:' + this.id;
    }
  }

  function invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      let body;
      try {
        body = JSON.stringify({ id, cmd, args });
      } catch (e) {
        reject(String(e));
        return;
      }
      pending.set(id, { resolve, reject });
      document.dispatchEvent(new CustomEvent('vantle:invoke', { detail: body }));
    });
  }

  document.addEventListener('vantle:reply', (e) => {
    if (typeof e.detail !== 'string') return;
    const reply = JSON.parse(e.detail);
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.value);
    else call.reject(reply.value);
  });
  document.addEventListener('vantle:callback', (e) => {
    if (typeof e.detail !== 'string') return;
    const m = JSON.parse(e.detail);
    runCallback(m.id, m.data);
  });

  Object.defineProperty(window, '__VANTLE_INTERNALS__', {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, Channel }),
    writable: false,
    configurable: false,
  });
})();
