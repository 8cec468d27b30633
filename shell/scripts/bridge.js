(function () {
  'use strict';
  var key = window.__KAVIX_KEY__;
  delete window.__KAVIX_KEY__;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kavix;
  if (!channel || typeof key !== 'string') return;
  var callbacks = new Map();
  var next = 1;
  var host = {
    invoke: function (cmd, args) {
      return channel.postMessage({ cmd: String(cmd), args: args === undefined ? {} : args, key: key })
        .then(function (answer) {
          if (answer && answer.ok === true) return answer.value;
          throw answer && typeof answer.error === 'string' ? answer.error : 'invalid answer from the host';
        }, function (e) {
          throw e && e.message !== undefined ? String(e.message) : String(e);
        });
    },
    callback: function (fn) {
      var id = next++;
      callbacks.set(id, fn);
      return id;
    },
    dropCallback: function (handler) {
      callbacks.delete(handler);
    },
    dispatch: function (handler, event) {
      var fn = callbacks.get(handler);
      if (fn) fn(event);
    }
  };
  Object.defineProperty(window, '__KAVIX_HOST__', { value: Object.freeze(host), writable: false, configurable: false });
})();
