// The page's alert and confirm, shown as native message boxes.
// alert hands its message to the host and returns at once: the box does not block the page.
// confirm cannot stay synchronous: it returns a promise of the answer, so a page must write
// `if (await confirm(text))`; a plain `if (confirm(text))` would always be taken.
(() => {
  'use strict';
  const bridge = window.__VANTLE_INTERNALS__;
  if (!bridge) return;
  const text = (args) => (args.length ? String(args[0]) : '');
  window.alert = function alert(...args) {
    bridge.invoke('plugin:dialog|message', { message: text(args) }).catch((e) => console.error(e));
  };
  window.confirm = async function confirm(...args) {
    return await bridge.invoke('plugin:dialog|confirm', { message: text(args) });
  };
})();
