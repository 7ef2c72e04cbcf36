// The page of "pelmweb serve": the viewer's frame filling the tab, driven as
// the viewer's container drives it, with scripts (web/API.md). Plain
// JavaScript, no build step, nothing fetched from elsewhere.
'use strict';

(() => {
  const token = document.querySelector('meta[name="pelmweb-token"]').content;
  const $ = (id) => document.getElementById(id);
  const canvas = $('frame');
  const stage = $('stage');
  const context = canvas.getContext('2d');
  const SHIFT = 1;
  const CONTROL = 2;

  // What tests and users' own automation can read.
  const state = (window.pelmweb = {
    frames: 0, lastRenderMs: 0, lastStepMs: 0, camera: null, info: null, reports: [], ready: false, pending: 0,
  });

  // --- Calls ------------------------------------------------------------

  // `state.pending` counts the calls under way (and the frames to fetch).
  async function counted(promise) {
    state.pending += 1;
    try {
      return await promise;
    } finally {
      state.pending -= 1;
    }
  }

  function get(path) {
    return counted(fetch(path, { headers: { 'X-PELMWeb-Token': token }, cache: 'no-store' }));
  }

  function post(path, body) {
    return counted(fetch(path, { method: 'POST', headers: { 'X-PELMWeb-Token': token }, body: body === undefined ? '' : body }));
  }

  async function json(response) {
    try {
      return await response.json();
    } catch (e) {
      return { error: `the server answered ${response.status} without a readable body` };
    }
  }

  function query(params) {
    return Object.entries(params).map(([k, v]) => `${k}=${encodeURIComponent(v)}`).join('&');
  }

  // --- Report -----------------------------------------------------------

  function reportLines(report) {
    const lines = [];
    if (report.script !== undefined) lines.push(`${report.script}: ${report.ok ? 'done' : 'failed'}`);
    for (const e of report.events || []) {
      if (e.event === 'load') {
        if (e.representation && e.representation.triangles !== undefined && !e.error) {
          lines.push(`  load ${e.address}: ${e.representation.triangles} triangles (${e.representation.documentType})`);
        } else {
          lines.push(`  load ${e.address}: ${e.error || (e.representation && e.representation.error) || 'failed'}`);
        }
      } else if (e.event === 'command') {
        lines.push(`  command ${e.command} ${e.what}`);
      } else if (e.event === 'shown') {
        lines.push(`  shown "${e.title}": ${e.message}`);
      }
    }
    if (report.error) lines.push(`error: ${report.error}`);
    return lines;
  }

  function showReport(report) {
    state.reports.push(report);
    const element = $('report');
    element.textContent = reportLines(report).join('\n');
    element.classList.toggle('error', !!report.error || report.ok === false);
  }

  function showError(message) {
    showReport({ error: message, ok: false });
  }

  // --- Frames and camera ------------------------------------------------

  let gesture = null;  // the drag under way
  let wheeling = false;  // the wheel turned a moment ago
  let hoverTimer = 0;
  let cameraDirty = false;
  let frameDirty = true;
  let pumping = false;
  let stepStart = 0;  // when the first camera change not yet shown was made

  function viewpointScript(c) {
    const v = (name, p) => `<${name} x="${p[0]}" y="${p[1]}" z="${p[2]}"/>`;
    return `<Script><VIEWPOINT type="3D">${v('Eye', c.eye)}${v('Sight', c.sight)}${v('Up', c.up)}` +
      `<Focus value="${c.focus}"/><Angle value="${c.angle}"/><Zoom value="${c.zoom}"/></VIEWPOINT></Script>`;
  }

  function setCamera(camera) {
    state.camera = camera;
    $('camera').textContent = camera && camera.eye
      ? `eye ${camera.eye.map((x) => x.toFixed(1)).join(', ')}  focus ${camera.focus.toFixed(1)}` : '';
  }

  function requestFrame() {
    frameDirty = true;
    pump();
  }

  function changeCamera(camera) {
    if (!stepStart) {
      stepStart = performance.now();
      performance.mark('pelmweb-step');
    }
    setCamera(camera);
    cameraDirty = true;
    pump();
  }

  // One request at a time: camera changes and frames made meanwhile are
  // folded into the next one, so that the page never waits for stale frames.
  // A camera change goes as a VIEWPOINT script answered by its frame.
  async function pump() {
    if (pumping) return;
    pumping = true;
    state.pending += 1;
    try {
      while (cameraDirty || frameDirty) {
        const started = stepStart;
        stepStart = 0;
        const script = cameraDirty ? viewpointScript(state.camera) : null;
        cameraDirty = false;
        frameDirty = false;
        await drawFrame(script);
        if (started) {
          performance.mark('pelmweb-shown');
          state.lastStepMs = performance.measure('pelmweb-orbit-step', 'pelmweb-step', 'pelmweb-shown').duration;
        }
      }
    } catch (e) {
      showError(`the server cannot be reached: ${e.message}`);
    } finally {
      pumping = false;
      state.pending -= 1;
    }
  }

  async function drawFrame(script) {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.min(8192, Math.round(stage.clientWidth * ratio)));
    const height = Math.max(1, Math.min(8192, Math.round(stage.clientHeight * ratio)));
    // While the user turns the model, frames of one sample come faster;
    // a still one is smoothed.
    const size = query({ width, height, samples: gesture || wheeling ? 1 : 4 });
    const r = script === null ? await get(`/api/frame?${size}`) : await post(`/api/script?name=VIEWPOINT&${size}`, script);
    if (!r.ok) {
      showReport(await json(r));
      return;
    }
    const pixels = new Uint8ClampedArray(await r.arrayBuffer());
    const w = Number(r.headers.get('X-Frame-Width'));
    const h = Number(r.headers.get('X-Frame-Height'));
    if (pixels.length !== w * h * 4) return;
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
    context.putImageData(new ImageData(pixels, w, h), 0, 0);
    const timing = /render;dur=([0-9.]+)/.exec(r.headers.get('Server-Timing') || '');
    if (timing) state.lastRenderMs = Number(timing[1]);
    state.frames += 1;
  }

  // Vectors of three numbers.
  const add = (a, b) => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
  const scale = (a, s) => [a[0] * s, a[1] * s, a[2] * s];
  const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
  const unit = (a) => scale(a, 1 / (Math.hypot(a[0], a[1], a[2]) || 1));
  // `v` turned by `angle` radians around the unit axis `k`.
  function turn(v, k, angle) {
    const c = Math.cos(angle);
    const s = Math.sin(angle);
    return add(add(scale(v, c), scale(cross(k, v), s)), scale(k, dot(k, v) * (1 - c)));
  }

  function target(c) {
    return add(c.eye, scale(unit(c.sight), c.focus));
  }

  function orbit(c, dx, dy) {
    const centre = target(c);
    const right = unit(cross(c.sight, c.up));
    let sight = unit(c.sight);
    let up = unit(c.up);
    // Around the vertical (z up) for sideways moves, around the camera's
    // right for moves up and down.
    const z = [0, 0, 1];
    sight = turn(sight, z, -dx * 0.008);
    up = turn(up, z, -dx * 0.008);
    const r2 = turn(right, z, -dx * 0.008);
    sight = turn(sight, r2, -dy * 0.008);
    up = turn(up, r2, -dy * 0.008);
    return { ...c, sight, up, eye: add(centre, scale(sight, -c.focus)) };
  }

  function worldPerPixel(c) {
    const side = Math.min(stage.clientWidth, stage.clientHeight) || 1;
    return (2 * c.focus * Math.tan(((c.angle || 30) * Math.PI) / 360)) / side / (c.zoom || 1);
  }

  function pan(c, dx, dy) {
    const right = unit(cross(c.sight, c.up));
    const up = unit(c.up);
    const step = worldPerPixel(c);
    return { ...c, eye: add(c.eye, add(scale(right, -dx * step), scale(up, dy * step))) };
  }

  function zoom(c, delta) {
    const centre = target(c);
    const focus = Math.max(1e-6, c.focus * Math.exp(delta * 0.0015));
    return { ...c, focus, eye: add(centre, scale(unit(c.sight), -focus)) };
  }

  // --- Cursors ----------------------------------------------------------

  const CURSOR = { arrow: 1, hand: 3, rotate: 5, move: 6, zoom: 12, grab: 13 };
  function setCursor(name) {
    const style = CURSOR[name];
    const info = state.info && state.info.cursors.find((c) => c.style === style);
    stage.dataset.cursor = name;
    canvas.style.cursor = info ? `url(cursors/cursor-${style}.png) ${info.x} ${info.y}, auto` : 'auto';
  }

  // --- Gestures ---------------------------------------------------------


  function framePoint(event) {
    const rect = canvas.getBoundingClientRect();
    return {
      x: Math.floor(((event.clientX - rect.left) * canvas.width) / rect.width),
      y: Math.floor(((event.clientY - rect.top) * canvas.height) / rect.height),
    };
  }

  canvas.addEventListener('contextmenu', (e) => e.preventDefault());
  canvas.addEventListener('pointerdown', (e) => {
    canvas.setPointerCapture(e.pointerId);
    gesture = {
      x: e.clientX, y: e.clientY, lastX: e.clientX, lastY: e.clientY, moved: false,
      pan: e.button === 2 || e.shiftKey, modifier: (e.shiftKey ? SHIFT : 0) | (e.ctrlKey ? CONTROL : 0),
    };
  });
  canvas.addEventListener('pointermove', (e) => {
    if (!gesture) {
      clearTimeout(hoverTimer);
      hoverTimer = setTimeout(() => hover(e), 150);
      return;
    }
    if (!gesture.moved && Math.hypot(e.clientX - gesture.x, e.clientY - gesture.y) < 4) return;
    gesture.moved = true;
    const dx = e.clientX - gesture.lastX;
    const dy = e.clientY - gesture.lastY;
    gesture.lastX = e.clientX;
    gesture.lastY = e.clientY;
    if (!state.camera || !state.camera.eye) return;
    setCursor(gesture.pan ? 'grab' : 'rotate');
    changeCamera(gesture.pan ? pan(state.camera, dx, dy) : orbit(state.camera, dx, dy));
  });
  canvas.addEventListener('pointerup', async (e) => {
    const g = gesture;
    gesture = null;
    if (!g) return;
    if (g.moved) {
      setCursor('arrow');
      requestFrame();  // the still frame, smoothed
      return;
    }
    if (e.button !== 0 || canvas.width === 0) return;
    const p = framePoint(e);
    const r = await post(`/api/click?${query({ x: p.x, y: p.y, width: canvas.width, height: canvas.height, modifier: g.modifier })}`);
    showSelection(await json(r));
  });
  canvas.addEventListener('wheel', (e) => {
    e.preventDefault();
    if (!state.camera || !state.camera.eye) return;
    setCursor('zoom');
    wheeling = true;
    clearTimeout(hoverTimer);
    hoverTimer = setTimeout(() => {
      wheeling = false;
      setCursor('arrow');
      requestFrame();
    }, 400);
    changeCamera(zoom(state.camera, e.deltaY));
  }, { passive: false });

  // Over a part that a click would select, the pointing hand.
  async function hover(e) {
    if (gesture || pumping || canvas.width === 0) return;
    const p = framePoint(e);
    if (p.x < 0 || p.y < 0 || p.x >= canvas.width || p.y >= canvas.height) return;
    const r = await get(`/api/pick?${query({ x: p.x, y: p.y, width: canvas.width, height: canvas.height })}`);
    if (!r.ok || gesture) return;
    const picked = await r.json();
    setCursor(picked.target ? 'hand' : 'arrow');
  }

  new ResizeObserver(() => requestFrame()).observe(stage);

  // --- Selection and tree -----------------------------------------------

  function showSelection(selection) {
    if (selection.error) showError(selection.error);
    $('status').textContent = selection.statusBar || '';
    $('selection').textContent = (selection.selected || []).length
      ? `selected: ${selection.selected.join('; ')}` : 'nothing selected';
    refreshTree();
    requestFrame();
  }

  function treeRow(node) {
    const item = document.createElement('li');
    const row = document.createElement('div');
    row.className = 'row' + (node.selected ? ' selected' : '');
    row.dataset.path = node.path;
    row.textContent = node.name;
    const notes = [];
    if (node.reference && node.reference !== node.name) notes.push(`→ ${node.reference}`);
    if (node.triangles) notes.push(`${node.triangles} triangles`);
    if (notes.length) {
      const count = document.createElement('span');
      count.className = 'count';
      count.textContent = notes.join(', ');
      row.appendChild(count);
    }
    row.addEventListener('click', async (e) => {
      const r = await post(`/api/select?${query({ path: node.path, add: e.shiftKey || e.ctrlKey ? 1 : 0 })}`);
      showSelection(await json(r));
    });
    item.appendChild(row);
    if (node.children && node.children.length) {
      const list = document.createElement('ul');
      for (const child of node.children) list.appendChild(treeRow(child));
      item.appendChild(list);
    }
    return item;
  }

  async function refreshTree() {
    const r = await get('/api/tree');
    if (!r.ok) return;
    const tree = await r.json();
    const list = $('tree');
    list.replaceChildren(...tree.nodes.map(treeRow));
    $('status').textContent = tree.statusBar || '';
  }

  // --- Scripts and models -----------------------------------------------

  async function afterScript(r) {
    const report = await json(r);
    showReport(report);
    if (report.camera) setCamera(report.camera);
    await refreshTree();
    requestFrame();
    return report;
  }

  async function runScript(xml, name) {
    return afterScript(await post(`/api/script?${query({ name })}`, xml));
  }

  async function loadFromFolder(path) {
    return afterScript(await post(`/api/load?${query({ path })}`));
  }

  async function runFromFolder(path) {
    return afterScript(await post(`/api/run?${query({ path })}`));
  }

  async function upload(file) {
    const bound = state.info ? state.info.maxUpload : Infinity;
    if (file.size > bound) {
      showError(`${file.name} is ${file.size} bytes, more than the upload bound of ${bound} bytes: it was not sent`);
      return null;
    }
    return afterScript(await post(`/api/upload?${query({ name: file.name })}`, file));
  }

  $('file').addEventListener('change', (e) => {
    for (const file of e.target.files) upload(file);
    e.target.value = '';
  });
  $('models').addEventListener('change', (e) => {
    const path = e.target.value;
    e.target.value = '';
    if (!path) return;
    if (path.toLowerCase().endsWith('.xml')) runFromFolder(path);
    else loadFromFolder(path);
  });
  $('clear').addEventListener('click', async () => showSelection(await json(await post('/api/clear'))));
  stage.addEventListener('dragover', (e) => {
    e.preventDefault();
    stage.classList.add('dragging');
  });
  stage.addEventListener('dragleave', () => stage.classList.remove('dragging'));
  stage.addEventListener('drop', (e) => {
    e.preventDefault();
    stage.classList.remove('dragging');
    for (const file of e.dataTransfer.files) upload(file);
  });

  // --- Progress ---------------------------------------------------------

  const events = new EventSource('/api/events');
  let hideTimer = 0;
  events.addEventListener('progress', (e) => {
    const p = JSON.parse(e.data);
    const bar = $('progress-bar');
    $('progress').hidden = false;
    clearTimeout(hideTimer);
    if (p.percent === null) bar.removeAttribute('value');
    else bar.value = p.percent;
    const total = p.total === null ? '' : ` of ${p.total}`;
    $('progress-text').textContent = `${p.operation} ${p.subject}: ${p.done}${total} bytes` +
      (p.finished ? (p.ok ? ', done' : ', stopped') : '');
    if (p.finished) hideTimer = setTimeout(() => { $('progress').hidden = true; }, 1500);
  });
  $('cancel').addEventListener('click', () => post('/api/cancel'));

  // --- Start ------------------------------------------------------------

  async function start() {
    try {
      const r = await get('/api/info');
      state.info = await r.json();
      for (const view of state.info.views) {
        const b = document.createElement('button');
        b.type = 'button';
        b.id = `view-${view}`;
        b.textContent = view;
        b.addEventListener('click', async () => {
          await runScript(`<Script><PredefinedViews>${view}</PredefinedViews></Script>`, view);
          document.querySelectorAll('#views button').forEach((x) => x.classList.toggle('active', x === b));
        });
        $('views').appendChild(b);
      }
      for (const style of state.info.styles) {
        const b = document.createElement('button');
        b.type = 'button';
        b.id = `style-${style}`;
        b.textContent = style;
        b.addEventListener('click', async () => {
          await runScript(`<Script><Rendering>${style}</Rendering></Script>`, style);
          document.querySelectorAll('#styles button').forEach((x) => x.classList.toggle('active', x === b));
        });
        $('styles').appendChild(b);
      }
      const files = await (await get('/api/files')).json();
      for (const file of files.files) {
        const option = document.createElement('option');
        option.value = option.textContent = file;
        $('models').appendChild(option);
      }
      setCursor('arrow');
      setCamera((await (await get('/api/camera')).json()));
      const params = new URLSearchParams(location.search);
      for (const model of params.getAll('model')) await loadFromFolder(model);
      for (const script of params.getAll('script')) await runFromFolder(script);
      await refreshTree();
      requestFrame();
    } catch (e) {
      showError(`the server cannot be reached: ${e.message}`);
    }
    state.ready = true;
  }
  start();
})();
