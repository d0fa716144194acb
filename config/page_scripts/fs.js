// The file system: the module "fs" of window.__VANTLE__. Paths are absolute, or relative to
// one of the user's folders named by options.baseDir (a name of __VANTLE__.path.BaseDirectory).
// Bytes are Uint8Arrays on the page and Base64 text on the way to the host.
(() => {
  'use strict';
  const shell = typeof window === 'object' && window ? window.__VANTLE__ : undefined;
  if (!shell || !Object.isExtensible(shell) || 'fs' in shell) return;
  const { invoke, Resource } = shell.core;
  const cmd = (name, args) => invoke('plugin:fs|' + name, args);

  async function where(path, options) {
    const baseDir = options && options.baseDir;
    return baseDir ? invoke('plugin:path|resolve_directory', { directory: baseDir, path }) : path;
  }
  // Only the keys the host knows, so a stray option is not sent along.
  const pick = (options, keys) => {
    const out = {};
    for (const k of keys) if (options && options[k] !== undefined) out[k] = options[k];
    return out;
  };
  const CHUNK = 0x8000;
  function toBase64(data) {
    const bytes = data instanceof Uint8Array ? data
      : data instanceof ArrayBuffer ? new Uint8Array(data)
        : ArrayBuffer.isView(data) ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength)
          : Uint8Array.from(data);
    let text = '';
    for (let i = 0; i < bytes.length; i += CHUNK) text += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK));
    return window.btoa(text);
  }
  function fromBase64(text) {
    const raw = window.atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  // An open file; write(data) resolves with the number of bytes written.
  class FileHandle extends Resource {
    write(data) {
      return cmd('write', { rid: this.rid, data: toBase64(data) });
    }
  }
  const OPEN_KEYS = ['read', 'write', 'append', 'truncate', 'create', 'createNew', 'mode'];
  async function open(path, options) {
    const rid = await cmd('open', { path: await where(path, options), options: pick(options, OPEN_KEYS) });
    return new FileHandle(rid);
  }

  // An async iterator over the lines of a text file; leaving the loop early releases the reader.
  async function readTextFileLines(path, options) {
    const rid = await cmd('read_text_file_lines', { path: await where(path, options) });
    let done = false;
    return {
      [Symbol.asyncIterator]() { return this; },
      async next() {
        if (done) return { done: true, value: undefined };
        const [line, end] = await cmd('read_text_file_lines_next', { rid });
        if (end) done = true;
        return end ? { done: true, value: undefined } : { done: false, value: line };
      },
      async return() {
        if (!done) {
          done = true;
          await invoke('plugin:resources|close', { rid });
        }
        return { done: true, value: undefined };
      },
    };
  }

  const WRITE_KEYS = ['append', 'create'];
  Object.defineProperty(shell, 'fs', {
    enumerable: true,
    value: Object.freeze({
      FileHandle,
      exists: async (path, options) => cmd('exists', { path: await where(path, options) }),
      mkdir: async (path, options) =>
        cmd('mkdir', { path: await where(path, options), options: pick(options, ['recursive']) }),
      // [{name, isDirectory, isFile, isSymlink}], sorted by name.
      readDir: async (path, options) => cmd('read_dir', { path: await where(path, options) }),
      readFile: async (path, options) => fromBase64(await cmd('read_file', { path: await where(path, options) })),
      readTextFile: async (path, options) => cmd('read_text_file', { path: await where(path, options) }),
      readTextFileLines,
      open,
      // A new, empty file to write to.
      create: (path, options) => open(path, Object.assign({}, options, { write: true, create: true, truncate: true })),
      remove: async (path, options) =>
        cmd('remove', { path: await where(path, options), options: pick(options, ['recursive']) }),
      writeFile: async (path, data, options) =>
        cmd('write_file', { path: await where(path, options), data: toBase64(data), options: pick(options, WRITE_KEYS) }),
      writeTextFile: async (path, text, options) =>
        cmd('write_text_file', { path: await where(path, options), data: String(text), options: pick(options, WRITE_KEYS) }),
    }),
  });
})();
