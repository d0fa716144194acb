// Native dialogs: the module "dialog" of window.__VANTLE__.
(() => {
  'use strict';
  const shell = typeof window === 'object' && window ? window.__VANTLE__ : undefined;
  if (!shell || !Object.isExtensible(shell) || 'dialog' in shell) return;
  const invoke = (cmd, args) => shell.core.invoke(cmd, args);
  // options: a title, or {title, kind: "info" | "warning" | "error", okLabel, cancelLabel}.
  const box = (cmd, message, options) => {
    const o = typeof options === 'string' ? { title: options } : options || {};
    return invoke(cmd, {
      message: String(message), title: o.title, kind: o.kind, okLabel: o.okLabel, cancelLabel: o.cancelLabel,
    });
  };
  const pick = (o, keys) => {
    const out = {};
    for (const k of keys) if (o && o[k] !== undefined) out[k] = o[k];
    return out;
  };
  Object.defineProperty(shell, 'dialog', {
    enumerable: true,
    value: Object.freeze({
      // Resolves when the message box is closed.
      message: (message, options) => box('plugin:dialog|message', message, options),
      // Resolve with true for yes / ok, false otherwise.
      ask: (message, options) => box('plugin:dialog|ask', message, options),
      confirm: (message, options) => box('plugin:dialog|confirm', message, options),
      // Resolves with a path, a list of paths (multiple) or null when cancelled.
      open: (options) => invoke('plugin:dialog|open',
        pick(options, ['title', 'multiple', 'directory', 'defaultPath', 'filters'])),
      // Resolves with the chosen path or null.
      save: (options) => invoke('plugin:dialog|save', pick(options, ['title', 'defaultPath', 'filters'])),
    }),
  });
})();
