(function () {
  'use strict';
  var key = window.__KAVIX_KEY__;
  delete window.__KAVIX_KEY__;
  if (typeof key !== 'string') return;
  // Taken before any page script runs, so a later replacement of these cannot see the key. (The
  // engine's fetch() does not reach the application's own scheme; XMLHttpRequest does.)
  var Request = XMLHttpRequest;
  var open = Request.prototype.open, setHeader = Request.prototype.setRequestHeader, post = Request.prototype.send;
  var stringify = JSON.stringify, parse = JSON.parse;
  var encode = encodeURIComponent;
  var address = location.origin + '/__kavix_ipc__?';
  function send(message) {
    return new Promise(function (ok, fail) {
      var r = new Request();
      open.call(r, 'GET', address + encode(message));
      setHeader.call(r, 'X-Kavix-Key', key);
      r.onload = function () {
        try { ok(parse(r.responseText)); } catch (e) { fail(new Error('invalid answer from the host')); }
      };
      r.onerror = function () { fail(new Error('the host did not answer')); };
      post.call(r);
    });
  }
  var callbacks = new Map();
  var next = 1;
  var host = {
    invoke: function (cmd, args) {
      var message = stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
      return send(message)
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
