// Opened from a file: address the browser will not start the page's module
// or its worker, and the page would sit there without a word. This plain
// script still runs there, and says how to serve the folder instead.
if (location.protocol === 'file:') {
  const status = document.getElementById('status');
  const message = document.createElement('p');
  message.className = 'message';
  const command = document.createElement('code');
  command.textContent = 'python3 -m http.server';
  const address = document.createElement('code');
  address.textContent = 'http://localhost:8000/';
  message.append(
    'This page cannot work when opened as a file: browsers do not start its condenser from a file: address. ',
    'Serve the folder that holds it instead, for example by running ',
    command,
    ' in that folder and opening ',
    address,
    ' (any static web server will do).',
  );
  status.className = 'status bad';
  status.dataset.state = 'unserved';
  status.replaceChildren(message);
  for (const control of document.querySelectorAll('#job input, #job select, #job button')) control.disabled = true;
}
