// Links that leave the page open with the system's handler: a primary-button click, without
// Command (meta) or Option (alt), that the page has not cancelled, on the nearest link in the
// click's path, when the link targets "_blank" or Control or Shift is held, and its scheme is
// http:, https:, mailto: or tel:. Every other click stays with the page.
// The listener sits on window in the bubbling phase, the last stop of a click, so that the
// page's handlers on its elements and on the document run before it and may cancel.
(() => {
  'use strict';
  const bridge = window.__VANTLE_INTERNALS__;
  if (!bridge) return;
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  const linkIn = (event) => {
    for (const node of event.composedPath()) {
      if (node && node.localName === 'a' && typeof node.hasAttribute === 'function' && node.hasAttribute('href')) {
        return node;
      }
    }
    return null;
  };
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = linkIn(event);
    if (!link) return;
    const blank = (link.getAttribute('target') || '').toLowerCase() === '_blank';
    if (!blank && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      // HTML links give their resolved address; SVG links an animated string.
      const href = typeof link.href === 'string' ? link.href : link.getAttribute('href');
      url = new URL(href, document.baseURI);
    } catch (_) {
      return;
    }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    bridge.invoke('plugin:opener|open_url', { url: url.href }).catch((e) => console.error(e));
  });
})();
