// The Tells panel: shows the list its plugin sends, asks for it when the session connects (the panel
// may open after tells came in), and asks the plugin to clear it. Game text goes in as text only.
(function () {
  'use strict';
  var client = window.client;
  var list = document.getElementById('list');
  var status = document.getElementById('status');
  var clear = document.getElementById('clear');

  function show(tells) {
    list.textContent = '';
    tells.forEach(function (tell) {
      var item = document.createElement('li');
      var who = document.createElement('b');
      who.textContent = String(tell.who);
      item.appendChild(who);
      item.appendChild(document.createTextNode(' ' + String(tell.said)));
      list.appendChild(item);
    });
    client.text(status, tells.length ? '' : client.t('empty'));
  }

  client.plugin.onMessage(function (message) {
    if (!message || typeof message !== 'object') return;
    // An empty Lua table arrives as {} rather than [].
    show(Array.isArray(message.tells) ? message.tells : []);
  });

  client.onConnection(function (connected) {
    if (connected) client.plugin.send({ refresh: true });
  });

  clear.addEventListener('click', function () {
    client.plugin.send({ clear: true });
  });

  client.text(clear, client.t('clear'));
  show([]);
})();
