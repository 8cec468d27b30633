(function () {
  'use strict';
  var host = window.__KAVIX_HOST__;
  if (!host) return;
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var path = e.composedPath ? e.composedPath() : [];
    var link = null;
    for (var i = 0; i < path.length; i++) {
      var el = path[i];
      if ((el instanceof HTMLAnchorElement || el instanceof HTMLAreaElement) && el.href) { link = el; break; }
    }
    if (!link) return;
    var base = document.querySelector('base[target]');
    var target = link.target || (base ? base.target : '');
    if (!(target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(link.href); } catch (_) { return; }
    if (schemes.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    host.invoke('plugin:opener|open_url', { url: url.href }).catch(function () {});
  });
})();
