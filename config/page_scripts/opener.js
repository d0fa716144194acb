// Opening with the system's handlers: the module "opener" of window.__VANTLE__.
(() => {
  'use strict';
  const shell = typeof window === 'object' && window ? window.__VANTLE__ : undefined;
  if (!shell || !Object.isExtensible(shell) || 'opener' in shell) return;
  const invoke = (cmd, args) => shell.core.invoke(cmd, args);
  // openWith names the application to use instead of the default one.
  const withApp = (args, openWith) => (openWith === undefined ? args : Object.assign(args, { with: openWith }));
  Object.defineProperty(shell, 'opener', {
    enumerable: true,
    value: Object.freeze({
      openUrl: (url, openWith) => invoke('plugin:opener|open_url', withApp({ url: String(url) }, openWith)),
      openPath: (path, openWith) => invoke('plugin:opener|open_path', withApp({ path }, openWith)),
      // Shows the item (or the items of a list) selected in the file manager.
      revealItemInDir: (paths) => invoke('plugin:opener|reveal_item_in_dir', { paths: [].concat(paths) }),
    }),
  });
})();
