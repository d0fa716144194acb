// Launch at login: the module "autostart" of window.__VANTLE__.
(() => {
  'use strict';
  const shell = typeof window === 'object' && window ? window.__VANTLE__ : undefined;
  if (!shell || !Object.isExtensible(shell) || 'autostart' in shell) return;
  const invoke = (cmd) => shell.core.invoke(cmd, {});
  Object.defineProperty(shell, 'autostart', {
    enumerable: true,
    value: Object.freeze({
      enable: () => invoke('plugin:autostart|enable'),
      disable: () => invoke('plugin:autostart|disable'),
      isEnabled: () => invoke('plugin:autostart|is_enabled'),
    }),
  });
})();
