// Drives the host from inside the window for the window tests. The scenario
// and a scratch folder arrive through the self-test variable: "SCENARIO DIR".
const host = window.__quillbarHost;
const [scenario, dir] = String(await host.invoke('selftest_keys')).split(' ');
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const attempt = async (name, args) => {
  try {
    const value = await host.invoke(name, args);
    return value instanceof ArrayBuffer ? { buffer: Array.from(new Uint8Array(value)) } : { value };
  } catch (error) {
    return { error, type: typeof error };
  }
};
const mark = (name, text = name) => host.invoke('write_text', { path: `${dir}/${name}`, contents: text });
const waitFor = async (name) => {
  for (;;) {
    try {
      return await host.invoke('read_text', { path: `${dir}/${name}` });
    } catch {
      await sleep(50);
    }
  }
};

async function served() {
  const worker = new Worker('/worker.mjs', { type: 'module' });
  const fromWorker = await new Promise((done) => {
    worker.onmessage = (e) => done(e.data);
    worker.onerror = () => done('failed');
  });
  return {
    mark: document.getElementById('mark').textContent,
    json: await (await fetch('/data.json')).json(),
    unknown: (await (await fetch('/no/such/file.js')).text()).includes('quillbar-test-page'),
    folder: (await (await fetch('/sub')).text()).includes('sub-page'),
    worker: fromWorker,
  };
}

async function commands() {
  const out = { served: await served() };
  out.read_settings_first = await attempt('read_settings');
  out.write_settings = await attempt('write_settings', { json: '{\n  "stringModifiers": {}\n}' });
  out.read_settings = await attempt('read_settings');
  out.write_text = await attempt('write_text', { path: `${dir}/a.txt`, contents: 'caf\u00e9 \u25cf' });
  out.read_text = await attempt('read_text', { path: `${dir}/a.txt` });
  out.read_text_missing = await attempt('read_text', { path: `${dir}/missing.txt` });
  out.write_bytes = await attempt('write_bytes', { path: `${dir}/b.bin`, contents: new Uint8Array([0, 1, 254, 255]) });
  out.read_bytes = await attempt('read_bytes', { path: `${dir}/b.bin` });
  await attempt('write_bytes', { path: `${dir}/c.bin`, contents: [7, 8] });
  out.read_bytes_list = await attempt('read_bytes', { path: `${dir}/c.bin` });
  out.missing_argument = await attempt('read_text', {});
  out.unknown_command = await attempt('format_disk');
  out.selftest_keys = await attempt('selftest_keys');
  out.set_title = await attempt('set_title', { title: 'Untitled \u2014 Quillbar' });
  await mark('wants-caps');
  await waitFor('caps-on');
  out.caps_lock_state = await attempt('caps_lock_state');
  out.print_page = await attempt('print_page');
  out.set_dirty = await attempt('set_dirty', { dirty: true });
  out.save_results = await attempt('save_results', { json: '{}' });
  await host.invoke('save_results', { json: JSON.stringify(out) });
  await mark('finished');
  await waitFor('done');
  await host.invoke('quit');
}

async function dialogs() {
  const out = {};
  const cancel = async (name, args) => {
    const answer = attempt(name, args);
    await mark('dialog', name);
    out[`${name}_meanwhile`] = await attempt('caps_lock_state');
    out[name] = await answer;
    await mark(`answered-${name}`);
  };
  await cancel('pick_open');
  await cancel('pick_save', { suggested: 'Untitled.mid', kind: 'MIDI', extension: 'mid', title: 'Export MIDI' });
  await cancel('pick_audio');
  await cancel('confirm_discard', { message: '"Untitled" has unsaved changes. Discard them?' });
  await cancel('confirm_close', { message: 'Save changes to "Untitled" before closing?' });
  await host.invoke('save_results', { json: JSON.stringify(out) });
  await host.invoke('quit');
}

async function closing(dirty) {
  let events = 0;
  window.addEventListener('close-requested', async (event) => {
    events += 1;
    await mark('events', `${events} ${JSON.stringify(event.detail)}`);
    if (events === 2) await host.invoke('force_quit');
  });
  await host.invoke('set_dirty', { dirty });
  await mark('ready');
}

// Counts the host's reports of audio outputs that came or went.
async function devices() {
  let events = 0;
  window.addEventListener('audio-devices-changed', async () => {
    events += 1;
    await mark('device-events', String(events));
  });
  await mark('ready');
  await waitFor('done');
  await host.invoke('quit');
}

if (scenario === 'commands') await commands();
else if (scenario === 'devices') await devices();
else if (scenario === 'dialogs') await dialogs();
else if (scenario === 'clean') await closing(false);
else if (scenario === 'dirty') await closing(true);
