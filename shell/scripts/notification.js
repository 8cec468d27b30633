(function () {
  'use strict';
  var host = window.__KAVIX_HOST__;
  if (!host) return;
  var permission = 'granted';
  function HostNotification(title, options) {
    if (!(this instanceof HostNotification)) throw new TypeError("Failed to construct 'Notification'");
    var opts = Object.assign({}, options || {});
    opts.title = String(title);
    this.title = opts.title;
    this.body = opts.body === undefined ? '' : String(opts.body);
    host.invoke('plugin:notification|notify', { options: opts }).catch(function () {});
  }
  Object.defineProperty(HostNotification, 'permission', {
    enumerable: true,
    get: function () { return permission; },
    set: function () { throw new Error('Readonly property'); }
  });
  HostNotification.requestPermission = function (legacyCallback) {
    return host.invoke('plugin:notification|request_permission').then(function (answer) {
      permission = answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : String(answer);
      if (typeof legacyCallback === 'function') legacyCallback(permission);
      return permission;
    });
  };
  HostNotification.prototype.close = function () {};
  Object.defineProperty(window, 'Notification', { value: HostNotification, writable: false, configurable: true });
})();
