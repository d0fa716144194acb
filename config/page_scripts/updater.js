// Updates: the module "updater" of window.__VANTLE__. check() resolves with null when the
// program is up to date, or with an Update that can be downloaded and installed.
(() => {
  'use strict';
  const shell = typeof window === 'object' && window ? window.__VANTLE__ : undefined;
  if (!shell || !Object.isExtensible(shell) || 'updater' in shell) return;
  const { invoke, Channel, Resource } = shell.core;
  // onEvent receives the progress messages in order.
  const channelOf = (onEvent) => new Channel(typeof onEvent === 'function' ? onEvent : () => {});
  class Update extends Resource {
    constructor(info) {
      super(info.rid);
      this.available = true;
      this.currentVersion = info.currentVersion;
      this.version = info.version;
      this.date = info.date;
      this.body = info.body;
    }
    download(onEvent) {
      return invoke('plugin:updater|download', { rid: this.rid, onEvent: channelOf(onEvent) });
    }
    install() {
      return invoke('plugin:updater|install', { rid: this.rid });
    }
    // A successful install restarts the program, so this call is usually never answered.
    downloadAndInstall(onEvent) {
      return invoke('plugin:updater|download_and_install', { rid: this.rid, onEvent: channelOf(onEvent) });
    }
  }
  Object.defineProperty(shell, 'updater', {
    enumerable: true,
    value: Object.freeze({
      Update,
      async check(options) {
        const info = await invoke('plugin:updater|check', Object.assign({}, options));
        return info ? new Update(info) : null;
      },
    }),
  });
})();
