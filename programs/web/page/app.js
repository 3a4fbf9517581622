// The panel's page: signs in if a password is set, then shows the panel's state (polled every
// few seconds, cheaply: the server answers 304 while nothing changed), makes previews of
// pictures and texts on the server, sends a preview to the panel, and sets the watcher's
// schedule: quiet hours and a playlist, each change one POST that the server checks whole.
'use strict';

const POLL_MS = 3000;
const page = {
  csrf: '',
  server: null,    // the panel the server was started for
  panel: null,     // the panel the watcher drives
  statusTag: '',   // status.json's last text, to tell a change
  digest: null,    // of the planes shown
  waitingFor: '',  // a message until the panel changes after a send
  schedule: null,  // as the server last gave it
  labels: {},      // a few words for each section's preview, for the playlist
};

const $ = (selector, root = document) => root.querySelector(selector);

class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// A request of the page's own: the session's cookie goes with it, and a POST carries the form
// token that the server checks.
async function api(path, { method = 'GET', body, type } = {}) {
  const headers = {};
  if (method === 'POST') {
    headers['X-CSRF-Token'] = page.csrf;
    if (type) {
      headers['Content-Type'] = type;
    }
  }
  let response;
  try {
    response = await fetch(path, { method, body, headers, credentials: 'same-origin',
                                   cache: 'no-cache' });
  } catch (error) {
    throw new ApiError(0, 'the page cannot reach the server');
  }
  const text = await response.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch (error) {
    json = null;
  }
  if (!response.ok) {
    throw new ApiError(response.status, (json && json.error) || `the server answered ${response.status}`);
  }
  return json;
}

function form(fields) {
  return new URLSearchParams(fields).toString();
}

// "14:03", with the day before it when it is not today.
function clock(unix) {
  const at = new Date(unix * 1000);
  const time = at.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
  if (at.toDateString() === new Date().toDateString()) {
    return time;
  }
  return `${at.toLocaleDateString([], { day: 'numeric', month: 'short' })} ${time}`;
}

function say(section, text, failed = false) {
  const message = $('.message', section);
  // The server's messages are phrases: "wrong password", "the picture is larger than 20 MB".
  message.textContent = text ? text.charAt(0).toUpperCase() + text.slice(1) : '';
  message.classList.toggle('failed', failed);
}

function setAspect(img) {
  if (page.panel) {
    img.width = page.panel.width;
    img.height = page.panel.height;
    img.style.aspectRatio = `${page.panel.width} / ${page.panel.height}`;
  }
}

// ---- the panel now ------------------------------------------------------------------------

function describeWhen(status) {
  if (!status.running) {
    return 'The watcher is not running: nothing sent now is shown until it starts.';
  }
  if (status.refreshing) {
    return 'Refreshing now.';
  }
  if (status.pending && status.pending_at_unix && status.waiting_for === 'quiet_hours') {
    return `Waiting for the quiet hours to end: shown at ${clock(status.pending_at_unix)}.`;
  }
  if (status.pending && status.pending_at_unix) {
    return `Waiting: the panel may refresh again at ${clock(status.pending_at_unix)}.`;
  }
  if (status.last_refresh_unix) {
    return `Shown at ${clock(status.last_refresh_unix)}.`;
  }
  return 'Nothing shown yet.';
}

// The panel as the watcher that drives it says: its size sets the pictures' aspect, its colours
// whether red is offered.
function usePanel(panel) {
  const colours = panel.colours || [];
  $('#kind').textContent = `${panel.name}: ${panel.width} × ${panel.height} pixels, ${colours.join(', ')}`;
  if (panel.name !== page.server.name) {
    $('#kind').textContent += ` (this page was started for ${page.server.name}: start it with --panel ${panel.name})`;
  }
  page.panel = { name: panel.name, width: panel.width, height: panel.height,
                 red: colours.includes('red') };
  document.querySelectorAll('.red-only').forEach((element) => { element.hidden = !page.panel.red; });
  document.querySelectorAll('.panel-frame img').forEach(setAspect);
}

function showStatus(status) {
  if (status.panel && status.panel.width > 0 && status.panel.height > 0) {
    usePanel(status.panel);
  }
  let when = describeWhen(status);
  if (page.waitingFor && status.digest === page.digest && !status.pending) {
    when = `${page.waitingFor} ${when}`;
  }
  if (status.digest !== page.digest) {
    page.digest = status.digest;
    page.waitingFor = '';
    if (status.digest) {
      // The digest names the picture: a new one is fetched once, when it changes.
      $('#shown').src = `/api/shown.png?digest=${encodeURIComponent(status.digest)}`;
    }
    loadHistory();
  }
  $('#when').textContent = when;
  showScheduleNow(status.schedule);
  const error = $('#last-error');
  error.hidden = !status.last_error;
  error.textContent = status.last_error ? `Last error: ${status.last_error}` : '';
}

async function poll() {
  try {
    const response = await fetch('/api/status', { credentials: 'same-origin', cache: 'no-cache' });
    if (response.status === 401) {
      started = false;  // signed out (the server restarted, say): polling starts again after
      return start();
    }
    const text = await response.text();
    if (!response.ok) {
      let message = `the server answered ${response.status}`;
      try {
        message = JSON.parse(text).error;
      } catch (error) {
        // the status code says it
      }
      $('#when').textContent = message;
    } else if (text !== page.statusTag) {
      page.statusTag = text;
      showStatus(JSON.parse(text));
      loadEvents();
    }
  } catch (error) {
    $('#when').textContent = 'The page cannot reach the server.';
  }
  setTimeout(poll, POLL_MS);
}

// ---- the schedule -------------------------------------------------------------------------

// What the watcher's schedule does now, as its status says: the quiet hours, the playlist.
function showScheduleNow(schedule) {
  const line = $('#schedule-now');
  const parts = [];
  if (schedule && schedule.error) {
    parts.push(`The schedule cannot be used: ${schedule.error}.`);
  }
  if (schedule && schedule.quiet_now && schedule.quiet_until_unix) {
    parts.push(`Quiet hours until ${clock(schedule.quiet_until_unix)}: no refresh till then.`);
  }
  const playlist = schedule && schedule.playlist;
  if (playlist && playlist.on && playlist.pictures > 0) {
    let text = `Playlist of ${playlist.pictures}`;
    if (playlist.showing && playlist.picture) {
      text += `, showing ${playlist.picture}${playlist.label ? ` (${playlist.label})` : ''}`;
    }
    if (playlist.next_unix) {
      text += `; the next at ${clock(playlist.next_unix)}`;
    }
    parts.push(`${text}.`);
  }
  line.textContent = parts.join(' ');
  line.hidden = parts.length === 0;
  // What is set here is the watcher's only where it follows the file.
  const unfollowed = $('#schedule-unfollowed');
  unfollowed.hidden = Boolean(schedule && schedule.file);
  unfollowed.textContent = page.scheduleFile
    ? `The watcher follows no schedule: what is set here holds once it runs with --schedule ${page.scheduleFile}.`
    : 'The watcher follows no schedule.';
  if (schedule && page.schedule && playlist && page.schedule.playlist &&
      playlist.pictures !== page.schedule.playlist.items.length) {
    loadSchedule();  // changed elsewhere: epdkit-schedule, another page
  }
}

function spanText(span) {
  return span.replace('-', ' to ');
}

function scheduleButton(text, action) {
  const button = document.createElement('button');
  button.type = 'button';
  button.textContent = text;
  button.classList.add('small');
  button.addEventListener('click', action);
  return button;
}

function showSchedule(schedule) {
  page.schedule = schedule.error ? null : schedule;
  page.scheduleFile = schedule.file;
  const section = $('#schedule');
  $('#schedule-error').hidden = !schedule.error;
  $('#schedule-error').textContent = schedule.error ? `The schedule cannot be read: ${schedule.error}` : '';
  $('#schedule-clear').hidden = !schedule.error;
  document.querySelectorAll('#quiet-form, #playlist-form').forEach((element) => {
    element.hidden = Boolean(schedule.error);
  });
  if (schedule.error) {
    return;
  }
  const quiet = schedule.quiet_hours;
  $('#quiet-form').elements.on.checked = quiet.on;
  $('#quiet-spans').replaceChildren(...quiet.spans.map((span) => {
    const item = document.createElement('li');
    const text = document.createElement('span');
    text.textContent = spanText(span);
    item.append(text, scheduleButton('Remove', () => changeQuiet(quiet.on, quiet.spans.filter((s) => s !== span))));
    return item;
  }));
  const playlist = schedule.playlist;
  const fields = $('#playlist-form').elements;
  const minimum = Math.ceil(schedule.min_every_s / 60);
  fields.every.min = minimum;
  if (document.activeElement !== fields.every) {
    fields.every.value = Math.round(playlist.every_s / 60);
  }
  fields.on.checked = playlist.on;
  const count = playlist.items.length;
  $('#playlist-items').replaceChildren(...playlist.items.map((picture, index) => {
    const item = document.createElement('li');
    const img = document.createElement('img');
    img.src = `/api/schedule/picture?file=${encodeURIComponent(picture.file)}`;
    img.alt = picture.label || `Picture ${index + 1}`;
    setAspect(img);
    const label = document.createElement('span');
    label.textContent = `${index + 1}. ${picture.label || picture.file}`;
    const place = { index: index + 1, file: picture.file };
    const buttons = document.createElement('div');
    buttons.className = 'buttons';
    if (index > 0) {
      buttons.append(scheduleButton('↑', () => changeSchedule('move', { ...place, to: index })));
    }
    if (index + 1 < count) {
      buttons.append(scheduleButton('↓', () => changeSchedule('move', { ...place, to: index + 2 })));
    }
    buttons.append(scheduleButton('Remove', () => changeSchedule('remove', place)));
    item.append(img, label, buttons);
    return item;
  }));
  $('.empty', section).hidden = count > 0;
}

async function loadSchedule() {
  try {
    showSchedule(await api('/api/schedule'));
  } catch (error) {
    say($('#schedule'), error.message, true);
  }
}

// One change, checked whole by the server; the schedule as it is after it.
async function changeSchedule(change, fields, done = 'Saved: the watcher follows it at once.') {
  const section = $('#schedule');
  try {
    showSchedule(await api(`/api/schedule/${change}`, {
      method: 'POST', body: form(fields), type: 'application/x-www-form-urlencoded' }));
    say(section, done);
    page.statusTag = '';  // the next poll shows what the watcher makes of it
    return true;
  } catch (error) {
    say(section, error.message, true);
    if (error.status === 409) {
      loadSchedule();
    }
    return false;
  }
}

function changeQuiet(on, spans) {
  return changeSchedule('quiet', { on: on ? '1' : '0', spans: spans.join(',') });
}

// The preview of a section (a picture's or a text's), or a picture shown before, at the
// playlist's end.
function addToPlaylist(fields, section) {
  changeSchedule('add', fields, 'Added to the playlist.').then((added) => {
    if (section && added) {
      say(section, 'Added to the playlist: see "Schedule".');
    }
  });
}

function wireSchedule() {
  $('#quiet-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const fields = $('#quiet-form').elements;
    const spans = page.schedule ? page.schedule.quiet_hours.spans : [];
    changeQuiet(fields.on.checked, [...spans, `${fields.from.value}-${fields.to.value}`]);
  });
  $('#quiet-form').elements.on.addEventListener('change', (event) => {
    changeQuiet(event.target.checked, page.schedule ? page.schedule.quiet_hours.spans : []);
  });
  const playlist = $('#playlist-form');
  playlist.addEventListener('submit', (event) => {
    event.preventDefault();
    changeSchedule('playlist', { on: playlist.elements.on.checked ? '1' : '0',
                                 every: playlist.elements.every.value });
  });
  playlist.elements.on.addEventListener('change', () => playlist.requestSubmit());
  $('#schedule-clear').addEventListener('click', () => changeSchedule('clear', {}));
  for (const id of ['picture', 'text']) {
    const section = $(`#${id}`);
    $('.add', section).addEventListener('click', () => addToPlaylist(
      { preview: $('.preview', section).dataset.id, label: page.labels[id] || '' }, section));
  }
}

// ---- history and log ----------------------------------------------------------------------

async function loadHistory() {
  const section = $('#history');
  let list;
  try {
    list = (await api('/api/history')).pictures;
  } catch (error) {
    return say(section, error.message, true);
  }
  const items = list.map((picture) => {
    const item = document.createElement('li');
    const img = document.createElement('img');
    img.src = `/api/history/picture?id=${encodeURIComponent(picture.id)}`;
    img.alt = `Shown ${clock(picture.unix)}`;
    img.loading = 'lazy';
    setAspect(img);
    const time = document.createElement('span');
    time.textContent = clock(picture.unix);
    const again = document.createElement('button');
    again.type = 'button';
    again.textContent = 'Show again';
    again.addEventListener('click', () => showAgain(picture.id, again));
    const add = document.createElement('button');
    add.type = 'button';
    add.className = 'secondary';
    add.textContent = 'Add to the playlist';
    add.addEventListener('click', () => addToPlaylist(
      { history: picture.id, label: `Shown ${clock(picture.unix)}` }, section));
    item.append(img, time, again, add);
    return item;
  });
  $('#history-list').replaceChildren(...items);
  $('.empty', section).hidden = items.length > 0;
}

async function showAgain(id, button) {
  const section = $('#history');
  button.disabled = true;
  try {
    await api('/api/history/show', { method: 'POST', body: form({ id }),
                                     type: 'application/x-www-form-urlencoded' });
    sent(section);
  } catch (error) {
    say(section, error.message, true);
  } finally {
    button.disabled = false;
  }
}

async function loadEvents() {
  try {
    const response = await fetch('/api/events', { credentials: 'same-origin', cache: 'no-cache' });
    const log = $('#events-log');
    log.textContent = response.ok ? (await response.text()) || 'No events yet.' : '';
    log.scrollTop = log.scrollHeight;
  } catch (error) {
    // the next change tries again
  }
}

// ---- previews and sending -----------------------------------------------------------------

function sent(section) {
  page.waitingFor = 'Sent: the watcher takes it within its rules.';
  say(section, 'Sent. The panel shows it as soon as its rules allow; see "The panel now".');
  page.statusTag = '';  // the next poll shows what the watcher says
}

function showPreview(section, result) {
  const preview = $('.preview', section);
  const img = $('img', preview);
  setAspect(img);
  img.src = result.png;
  $('.summary', preview).textContent = result.summary;
  preview.hidden = false;
  preview.dataset.id = result.id;
  say(section, 'This is exactly what the panel will show.');
}

async function preview(section, request) {
  const button = $('button[type="submit"]', section);
  button.disabled = true;
  say(section, 'Making the preview…');
  try {
    showPreview(section, await request());
  } catch (error) {
    $('.preview', section).hidden = true;
    say(section, error.message, true);
  } finally {
    button.disabled = false;
  }
}

async function send(section) {
  const button = $('.send', section);
  button.disabled = true;
  try {
    await api('/api/send', { method: 'POST', body: form({ preview: $('.preview', section).dataset.id }),
                             type: 'application/x-www-form-urlencoded' });
    sent(section);
  } catch (error) {
    say(section, error.message, true);
  } finally {
    button.disabled = false;
  }
}

function pictureRequest() {
  const fields = $('#picture-form').elements;
  const file = $('#picture-file').files[0];
  if (!file) {
    return Promise.reject(new ApiError(0, 'choose a picture first'));
  }
  if (page.maxUpload && file.size > page.maxUpload) {
    return Promise.reject(new ApiError(413, `the picture is larger than ${Math.floor(page.maxUpload / 1048576)} MB`));
  }
  const options = { fit: fields.fit.value, rotate: fields.rotate.value, method: fields.method.value,
                    red: fields.red.checked && page.panel.red ? '1' : '0' };
  if (options.method === 'threshold') {
    options.threshold = fields.threshold.value;
  }
  page.labels.picture = file.name;
  return api(`/api/preview/picture?${form(options)}`,
             { method: 'POST', body: file, type: file.type || 'application/octet-stream' });
}

function textRequest() {
  const fields = $('#text-form').elements;
  const options = { text: fields.text.value, size: fields.size.value,
                    shrink: fields.shrink.checked ? '1' : '0', align: fields.align.value,
                    colour: page.panel.red ? fields.colour.value : 'black',
                    margin: fields.margin.value, rotate: fields.rotate.value };
  if (fields.font.value) {
    options.font = fields.font.value;
  }
  page.labels.text = fields.text.value.split('\n').join(' ').trim().slice(0, 60);
  return api('/api/preview/text', { method: 'POST', body: form(options),
                                    type: 'application/x-www-form-urlencoded' });
}

async function loadFonts() {
  try {
    const fonts = await api('/api/fonts');
    const select = $('#text-form').elements.font;
    const options = fonts.fonts.map((family) => new Option(family, family, false, family === fonts.default));
    select.replaceChildren(...options);
  } catch (error) {
    say($('#text'), error.message, true);
  }
}

function wireForms() {
  const picture = $('#picture');
  const pictureForm = $('#picture-form');
  const threshold = pictureForm.elements.threshold;
  const showThreshold = () => {
    $('.threshold', pictureForm).hidden = pictureForm.elements.method.value !== 'threshold';
    pictureForm.elements['threshold-value'].value = threshold.value;
  };
  pictureForm.addEventListener('submit', (event) => {
    event.preventDefault();
    preview(picture, pictureRequest);
  });
  // A change of an option makes the preview again, once a picture is chosen.
  pictureForm.addEventListener('change', () => {
    showThreshold();
    if ($('#picture-file').files[0]) {
      preview(picture, pictureRequest);
    }
  });
  threshold.addEventListener('input', showThreshold);
  showThreshold();
  $('.send', picture).addEventListener('click', () => send(picture));

  const text = $('#text');
  $('#text-form').addEventListener('submit', (event) => {
    event.preventDefault();
    preview(text, textRequest);
  });
  $('.send', text).addEventListener('click', () => send(text));
  $('#sign-out').addEventListener('click', async () => {
    try {
      await api('/api/logout', { method: 'POST' });
    } finally {
      window.location.reload();
    }
  });
}

// ---- signing in and starting --------------------------------------------------------------

function showLogin() {
  $('#app').hidden = true;
  const login = $('#login');
  login.hidden = false;
  $('input[name="password"]', login).focus();
}

function wireLogin() {
  const login = $('#login');
  $('#login-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const button = $('button', login);
    button.disabled = true;
    try {
      const result = await api('/api/login', {
        method: 'POST', body: form({ password: $('input[name="password"]', login).value }),
        type: 'application/x-www-form-urlencoded' });
      page.csrf = result.csrf;
      $('input[name="password"]', login).value = '';
      say(login, '');
      await start();
    } catch (error) {
      say(login, error.message, true);
    } finally {
      button.disabled = false;
    }
  });
}

let started = false;

async function start() {
  let session;
  try {
    session = await api('/api/session');
  } catch (error) {
    $('#kind').textContent = error.message;
    return;
  }
  page.csrf = session.csrf;
  page.server = session.panel;  // the panel the server makes pictures for, until the watcher says
  page.panel = { ...session.panel, red: session.panel.colours.includes('red') };
  page.maxUpload = session.max_upload_bytes;
  $('#kind').textContent = `${page.panel.name}: ${page.panel.width} × ${page.panel.height} pixels`;
  if (session.password && !session.signed_in) {
    return showLogin();
  }
  $('#login').hidden = true;
  $('#app').hidden = false;
  $('.sign-out').hidden = !session.password;
  document.querySelectorAll('.red-only').forEach((element) => { element.hidden = !page.panel.red; });
  setAspect($('#shown'));
  if (!started) {
    started = true;
    loadFonts();
    loadHistory();
    loadSchedule();
    poll();
  }
}

document.addEventListener('DOMContentLoaded', () => {
  wireLogin();
  wireForms();
  wireSchedule();
  start();
});
