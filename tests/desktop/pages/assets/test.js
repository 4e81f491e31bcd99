// Checks what the page may and may not do in the program's window, and reports every finding to the test
// dispatcher through the command "report".
const internals = window.__BRONDAL_INTERNALS__;
const invoke = (name, args) => internals.invoke(name, args);
const report = (name, value) => invoke('report', { name, value });
const outcome = (promise) => promise.then((value) => ({ ok: value }), (error) => ({ error, type: typeof error }));

const violations = [];
document.addEventListener('securitypolicyviolation', (e) => {
  violations.push({ directive: e.effectiveDirective, policy: e.originalPolicy, blocked: e.blockedURI });
});
const nextTick = () => new Promise((resolve) => setTimeout(resolve, 0));

async function checkPolicy() {
  const descriptor = Object.getOwnPropertyDescriptor(window, '__BRONDAL_INTERNALS__');
  await report('internals', {
    writable: descriptor.writable, configurable: descriptor.configurable, frozen: Object.isFrozen(internals),
    keys: Object.keys(internals),
  });
  await report('inline-script-ran', window.inlineScriptRan === true);
  await report('inline-style-applied', getComputedStyle(document.getElementById('inline-style')).color === 'rgb(255, 0, 0)');
  await report('stylesheet-applied', getComputedStyle(document.getElementById('heading')).color === 'rgb(0, 128, 0)');

  const added = document.createElement('script');
  added.textContent = 'window.addedScriptRan = true;';
  document.body.append(added);
  document.getElementById('inline-style').setAttribute('style', 'color: rgb(0, 0, 255)');
  await nextTick();
  await report('added-script-ran', window.addedScriptRan === true);
  await report('violations', violations);

  const fetched = async (address) => fetch(address).then((r) => `fetched ${r.status}`, (e) => `refused: ${e.name}`);
  await report('fetch-web', await fetched('http://127.0.0.1:9/'));
  await report('fetch-own-file', await fetched('/index.html'));
  await report('fetch-own-origin', await fetched('brondal://app/assets/test.css'));

  for (const id of ['data-image', 'own-image']) {
    const image = document.getElementById(id);
    const loaded = await image.decode().then(() => image.naturalWidth, () => 0);
    await report(id, loaded);
  }
}

async function checkBuiltIns() {
  for (const name of ['app|version', 'app|name', 'app|identifier', 'window|is_visible', 'window|title']) {
    await report(name, await outcome(invoke(name, {})));
  }
  const refused = ['notification|notify', 'opener|open_url', 'autostart|enable', 'autostart|is_enabled', 'updater|check',
    'dialog|message', 'dialog|save', 'window|hide', 'window|set_size', 'window|close', 'app|exit', 'bogus|thing'];
  const answers = {};
  for (const name of refused) {
    answers[name] = await outcome(invoke(name, { title: 'Refused', body: 'Refused', url: 'https://example.com/' }));
  }
  await report('refused', answers);
  await report('badly-typed-dialog', [
    await outcome(invoke('dialog|open', { options: 'folder' })),
    await outcome(invoke('dialog|open', { options: { directory: 'yes' } })),
    await outcome(invoke('dialog|open', { options: { multiple: 1 } })),
  ]);
  await report('badly-typed-announce', [
    await outcome(invoke('window|announce', {})),
    await outcome(invoke('window|announce', { text: 7 })),
  ]);
  await report('visible-after-refused-hide', await outcome(invoke('window|is_visible', {})));
  await report('unknown-command', await outcome(invoke('no_such_command', {})));
  await report('command-error', await outcome(invoke('fail_with', { text: 'The site is busy. Try again in a minute.' })));
  await report('bytes', await outcome(invoke('echo_bytes', new Uint8Array([1, 2, 250]))));
}

async function checkEvents() {
  const received = [];
  const listen = (event) => invoke('event|listen',
    { event, target: { kind: 'Any' }, handler: internals.transformCallback((record) => received.push(record)) });
  const tricky = { text: '</script>"\'`${x}\\\u2028', list: [1, null, true] };
  const page = await listen('page-event');
  const gone = await listen('gone-event');
  const program = await listen('auto-upload-queued');
  await invoke('event|unlisten', { event: 'gone-event', eventId: gone });
  await invoke('event|emit', { event: 'gone-event', payload: 'not delivered' });
  await invoke('event|emit', { event: 'page-event', payload: tricky });
  await invoke('emit_from_task', { event: 'auto-upload-queued', payload: 42 });
  while (received.length < 2) await new Promise((resolve) => setTimeout(resolve, 10));
  await report('listener-ids', [page, program]);
  await report('events', received);
}

async function startUp() {
  await invoke('get_overview', {});
  await invoke('get_background', {});
  await invoke('get_account', {});
  await invoke('preview', {});
}

(async () => {
  try {
    await checkPolicy();
    await checkBuiltIns();
    await checkEvents();
    await startUp();
    // Ready once the page has been painted, not merely run.
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    await invoke('ready', {});
  } catch (error) {
    await report('page-failure', String(error));
  }
})();
