// pelmweb serve in headless Chromium: the page opened with its token, models
// loaded from the served folder and by upload, views and styles, clicks and
// the tree selecting, orbiting, a slow load cancelled, the access checks of a
// second client, and an upload over the bound. Each step leaves a screenshot
// in ARTEFACTS (build/browser-artefacts by default); a failing step names
// its screenshot.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  boxStl, framePixels, gridStl, launch, request, scratchFolder, startServe, startTrickle,
} from './support.mjs';

const ARTEFACTS = process.env.ARTEFACTS || path.resolve('build/browser-artefacts');
fs.mkdirSync(ARTEFACTS, { recursive: true });

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// Runs a step; its screenshot is kept either way, and named on failure.
async function step(page, name, body) {
  try {
    await body();
  } catch (error) {
    const file = path.join(ARTEFACTS, `${name}-failed.png`);
    await page.screenshot({ path: file }).catch(() => {});
    error.message += `\n  (screenshot: ${file})`;
    throw error;
  }
  await page.screenshot({ path: path.join(ARTEFACTS, `${name}.png`) });
}

// Waits until the page has no call under way for a while.
async function settle(page) {
  for (let quiet = 0; quiet < 3;) {
    await page.waitForFunction(() => window.pelmweb && window.pelmweb.ready && window.pelmweb.pending === 0, null, { timeout: 60000 });
    await page.waitForTimeout(60);
    quiet = (await page.evaluate(() => window.pelmweb.pending)) === 0 ? quiet + 1 : 0;
  }
}

// Clicks the frame's pixel (x, y), with a modifier key held when given.
async function clickFrame(page, x, y, key) {
  const box = await page.locator('#frame').boundingBox();
  const size = await page.evaluate(() => [document.getElementById('frame').width, document.getElementById('frame').height]);
  if (key) await page.keyboard.down(key);
  await page.mouse.click(box.x + ((x + 0.5) * box.width) / size[0], box.y + ((y + 0.5) * box.height) / size[1]);
  if (key) await page.keyboard.up(key);
  await settle(page);
}

async function treeRows(page) {
  return page.$$eval('#tree .row', (rows) => rows.map((r) => ({ path: r.dataset.path, selected: r.classList.contains('selected') })));
}

describe('pelmweb serve in a browser tab', () => {
  let root;
  let serve;
  let trickle;
  let context;
  let page;
  const token = () => ({ 'X-PELMWeb-Token': serve.token });
  // The frame pixel (in the page's frame size) where a model shows.
  async function pixelOf(name) {
    const n = await framePixels(page);
    for (const [x, y] of n.surfaceSample.concat(n.highlight ? [] : [])) {
      const r = await request(serve.port, { path: `/api/pick?x=${x}&y=${y}&width=${n.width}&height=${n.height}`, headers: token() });
      if (JSON.parse(r.body).target === name) return [x, y];
    }
    throw new Error(`no pixel of ${name} in the frame`);
  }

  before(async () => {
    root = scratchFolder('pelmweb-browser-');
    fs.writeFileSync(path.join(root, 'left.stl'), boxStl('left', [0, 0, 0], [10, 10, 10]));
    fs.writeFileSync(path.join(root, 'right.stl'), boxStl('right', [20, 0, 0], [30, 10, 14]));
    fs.writeFileSync(path.join(root, 'broken.stl'), 'solid nothing\nfacet normal oops\n');
    trickle = await startTrickle(gridStl(200), 16 * 1024, 100);
    fs.writeFileSync(path.join(root, 'slow.xml'), `<Script><Load>http://127.0.0.1:${trickle.port}/slow.stl</Load></Script>`);
    serve = await startServe(['--root', root]);
    context = await browser.newContext({ viewport: { width: 900, height: 640 }, deviceScaleFactor: 1 });
    page = await context.newPage();
  });
  after(async () => {
    await context?.close();
    const code = await serve?.stop();
    await trickle?.stop();
    fs.rmSync(root, { recursive: true, force: true });
    assert.equal(code, 0, `pelmweb serve ended with ${code}: ${serve?.stderr()}`);
  });

  test('opens with the token, which moves into a cookie', async () => {
    await step(page, '01-open', async () => {
      await page.goto(serve.url);
      await settle(page);
      assert.ok(!page.url().includes('token='), `the token stays in the address: ${page.url()}`);
      const cookies = await context.cookies();
      assert.ok(cookies.some((c) => c.name === 'pelmweb_token' && c.httpOnly && c.sameSite === 'Strict'));
      for (const id of ['frame', 'tree', 'status', 'progress', 'report']) assert.equal(await page.locator(`#${id}`).count(), 1, id);
      const n = await framePixels(page);
      assert.equal(n.background, n.all, 'an empty scene shows only the background');
    });
  });

  test('loads from the served folder, framed', async () => {
    await step(page, '02-load-from-folder', async () => {
      await page.selectOption('#models', 'left.stl');
      await settle(page);
      assert.deepEqual((await treeRows(page)).map((r) => r.path), ['Root', 'Root,!left']);
      const n = await framePixels(page);
      assert.ok(n.surface > n.all * 0.03 && n.surface < n.all * 0.8, `the model covers ${n.surface} of ${n.all} pixels`);
      assert.match(await page.textContent('#report'), /left\.stl: 12 triangles/);
    });
  });

  test('loads an uploaded file, and says why a bad model is not shown', async () => {
    await step(page, '03-upload', async () => {
      await page.setInputFiles('#file', path.join(root, 'right.stl'));
      await settle(page);
      assert.deepEqual((await treeRows(page)).map((r) => r.path), ['Root', 'Root,!left', 'Root,!right']);
      await page.setInputFiles('#file', path.join(root, 'broken.stl'));
      await settle(page);
      assert.match(await page.textContent('#report'), /error: the model at \S*broken\.stl could not be loaded: cannot read the STL model/);
      assert.equal(await page.getAttribute('#report', 'class'), 'error');
      assert.equal((await treeRows(page)).length, 3);
    });
  });

  test('Front, Iso and Wireframe change the frame', async () => {
    await step(page, '04-views-styles', async () => {
      await page.click('#view-Front');
      await settle(page);
      const front = await framePixels(page);
      await page.click('#view-Iso');
      await settle(page);
      const iso = await framePixels(page);
      assert.notEqual(iso.hash, front.hash);
      assert.ok(iso.surface > 0 && front.surface > 0);
      await page.click('#style-Wireframe');
      await settle(page);
      const wire = await framePixels(page);
      assert.ok(wire.surface < iso.surface / 10, `wireframe still shows ${wire.surface} surface pixels`);
      assert.ok(wire.dark > 50, 'wireframe shows its edges');
      await page.click('#style-Shading');
      await settle(page);
    });
  });

  test('a click selects: highlighted in the frame, its row selected, the status text', async () => {
    await step(page, '05-click', async () => {
      const [x, y] = await pixelOf('Root,!left');
      // Over a part, the viewer's pointing hand.
      const box = await page.locator('#frame').boundingBox();
      await page.mouse.move(box.x + x + 0.5, box.y + y + 0.5);
      await page.waitForFunction(() => document.getElementById('frame').style.cursor.includes('cursor-3.png'), null, { timeout: 30000 });
      await clickFrame(page, x, y);
      const n = await framePixels(page);
      assert.ok(n.highlight > 100, `only ${n.highlight} highlighted pixels`);
      assert.deepEqual((await treeRows(page)).map((r) => r.selected), [false, true, false]);
      assert.equal(await page.textContent('#selection'), 'selected: Root,!left');
      assert.equal(await page.textContent('#status'), 'left/Root');
      const selection = JSON.parse((await request(serve.port, { path: '/api/selection', headers: token() })).body);
      assert.equal(await page.textContent('#status'), selection.statusBar);
    });
  });

  test('a shift-click adds a second part', async () => {
    await step(page, '06-shift-click', async () => {
      const before = await framePixels(page);
      const [x, y] = await pixelOf('Root,!right');
      await clickFrame(page, x, y, 'Shift');
      const n = await framePixels(page);
      assert.ok(n.highlight > before.highlight, 'the second part is highlighted too');
      assert.deepEqual((await treeRows(page)).map((r) => r.selected), [false, true, true]);
    });
  });

  test('a tree row selects its part alone', async () => {
    await step(page, '07-tree-row', async () => {
      await page.click('#tree .row[data-path="Root,!right"]');
      await settle(page);
      assert.deepEqual((await treeRows(page)).map((r) => r.selected), [false, false, true]);
      assert.equal(await page.textContent('#selection'), 'selected: Root,!right');
      assert.equal(await page.textContent('#status'), 'right/Root');
      const n = await framePixels(page);
      assert.ok(n.highlight > 100 && n.surface > 100, 'one part highlighted, the other not');
    });
  });

  test('a drag orbits: the frame and the camera change', async () => {
    await step(page, '08-orbit', async () => {
      const before = await framePixels(page);
      const camera = JSON.parse((await request(serve.port, { path: '/api/camera', headers: token() })).body);
      const box = await page.locator('#frame').boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      for (let i = 1; i <= 8; ++i) await page.mouse.move(box.x + box.width / 2 + i * 15, box.y + box.height / 2 + i * 4);
      // While orbiting, the viewer's rotation cursor with its hot spot.
      assert.equal(await page.evaluate(() => document.getElementById('frame').style.cursor), 'url("cursors/cursor-5.png") 16 8, auto');
      await page.mouse.up();
      await settle(page);
      const after = await framePixels(page);
      assert.notEqual(after.hash, before.hash);
      const moved = JSON.parse((await request(serve.port, { path: '/api/camera', headers: token() })).body);
      assert.notDeepEqual(moved.eye, camera.eye);
      const shown = await page.evaluate(() => window.pelmweb.camera.eye);
      moved.eye.forEach((v, i) => assert.ok(Math.abs(v - shown[i]) < 1e-3, 'the page and the viewer agree on the camera'));
      assert.equal(await page.evaluate(() => document.getElementById('frame').style.cursor), 'url("cursors/cursor-1.png") 0 0, auto');
      // The selection stays through camera changes.
      assert.deepEqual((await treeRows(page)).map((r) => r.selected), [false, false, true]);
    });
  });

  test('the wheel zooms and a right drag pans', async () => {
    await step(page, '08b-zoom-pan', async () => {
      const camera = async () => JSON.parse((await request(serve.port, { path: '/api/camera', headers: token() })).body);
      const box = await page.locator('#frame').boundingBox();
      const start = await camera();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.wheel(0, 300);
      await settle(page);
      const zoomed = await camera();
      assert.ok(zoomed.focus > start.focus * 1.2, `the focus went from ${start.focus} to ${zoomed.focus}`);
      assert.deepEqual(zoomed.sight, start.sight);
      await page.mouse.down({ button: 'right' });
      for (let i = 1; i <= 5; ++i) await page.mouse.move(box.x + box.width / 2 + i * 10, box.y + box.height / 2);
      assert.match(await page.evaluate(() => document.getElementById('frame').style.cursor), /cursor-13\.png/);
      await page.mouse.up({ button: 'right' });
      await settle(page);
      const panned = await camera();
      assert.deepEqual(panned.sight, zoomed.sight);
      assert.notDeepEqual(panned.eye, zoomed.eye);
    });
  });

  test('a slow load shows its progress and cancels', async () => {
    await step(page, '09-progress-cancel', async () => {
      await page.selectOption('#models', 'slow.xml');
      await page.waitForSelector('#progress:not([hidden])', { timeout: 30000 });
      await page.waitForFunction(() => /download .*slow\.stl: [1-9][0-9]* of/.test(document.getElementById('progress-text').textContent));
      await page.screenshot({ path: path.join(ARTEFACTS, '09-progress.png') });
      await page.click('#cancel');
      await page.waitForFunction(() => /cancel/i.test(document.getElementById('report').textContent), null, { timeout: 30000 });
      await settle(page);
      assert.match(await page.textContent('#report'), /slow\.xml: failed/);
      assert.equal((await treeRows(page)).length, 3, 'nothing was added');
    });
  });

  test('a second client needs the token and this machine\'s name', async () => {
    const cases = [
      { name: 'no token', path: '/api/tree', headers: {}, status: 403, says: /token is missing/ },
      { name: 'wrong token', path: '/api/tree', headers: { 'X-PELMWeb-Token': 'x'.repeat(32) }, status: 403, says: /token is wrong/ },
      { name: 'wrong token in the address', path: '/?token=0123', headers: {}, status: 403, says: /token is wrong/ },
      { name: 'foreign host', path: '/api/tree', headers: { ...token(), Host: `attacker.example:${serve.port}` }, status: 403, says: /names of this machine/ },
      { name: 'POST with the cookie only', method: 'POST', path: '/api/clear', headers: { Cookie: `pelmweb_token=${serve.token}` }, body: '', status: 403, says: /X-PELMWeb-Token header/ },
      { name: 'another method', method: 'DELETE', path: '/api/tree', headers: token(), status: 405, says: /GET and POST/ },
      { name: 'a file outside the page', path: '/../../etc/passwd', headers: token(), status: 404, says: /no such page/ },
      { name: 'a load outside the root', method: 'POST', path: '/api/load?path=../x.stl', headers: token(), body: '', status: 400, says: /under the served folder/ },
      { name: 'a malformed script', method: 'POST', path: '/api/script', headers: token(), body: '<Script><Load>', status: 422, says: /not well-formed/ },
      { name: 'a script loading outside the root', method: 'POST', path: '/api/script', headers: token(), body: '<Script><Load>/etc/passwd</Load></Script>', status: 422, says: /outside the served folder/ },
      { name: 'a frame too large', path: '/api/frame?width=9000&height=10', headers: token(), status: 400, says: /1 to 8192/ },
      { name: 'a body over the bound', method: 'POST', path: '/api/script', headers: token(), body: 'x'.repeat((1 << 20) + 1), status: 413, says: /larger than/ },
    ];
    for (const c of cases) {
      const r = await request(serve.port, c);
      assert.equal(r.status, c.status, `${c.name}: ${r.body}`);
      assert.match(r.body, c.says, c.name);
    }
    // A storm of frame requests is answered one by one, each whole.
    const storm = await Promise.all(Array.from({ length: 40 }, () => request(serve.port, { path: '/api/frame?width=320&height=200', headers: token() })));
    for (const r of storm) assert.deepEqual([r.status, r.size], [200, 320 * 200 * 4]);
    // Still serving, the selection as it was.
    const r = await request(serve.port, { path: '/api/selection', headers: token() });
    assert.deepEqual(JSON.parse(r.body).selected, ['Root,!right']);
  });

  test('a page closed in the middle of a load cancels it', async () => {
    const other = await browser.newContext();
    const tab = await other.newPage();
    await tab.goto(serve.url);
    await tab.waitForFunction(() => window.pelmweb && window.pelmweb.ready);
    await page.close();  // the first page stops listening too
    tab.evaluate(() => { fetch('/api/run?path=slow.xml', { method: 'POST', headers: { 'X-PELMWeb-Token': document.querySelector('meta[name="pelmweb-token"]').content } }); });
    await tab.waitForFunction(() => /download/.test(document.getElementById('progress-text').textContent), null, { timeout: 30000 });
    await other.close();
    // The viewer is free again well before the slow model could have come.
    const started = Date.now();
    const r = await request(serve.port, { path: '/api/tree', headers: token() });
    assert.equal(r.status, 200);
    assert.equal(JSON.parse(r.body).nodes[0].children.length, 2);
    assert.ok(Date.now() - started < 15000, 'the load was not cancelled');
  });
});

describe('pelmweb serve with a small upload bound', () => {
  test('an upload over the bound is refused with a message on the page', async () => {
    const root = scratchFolder('pelmweb-browser-');
    const model = path.join(root, 'big.stl');
    fs.writeFileSync(model, boxStl('big', [0, 0, 0], [1, 1, 1]));
    const serve = await startServe(['--root', root, '--max-upload', '1000']);
    const context = await browser.newContext({ deviceScaleFactor: 2, viewport: { width: 500, height: 400 } });
    const page = await context.newPage();
    try {
      await step(page, '10-upload-bound', async () => {
        await page.goto(serve.url);
        await settle(page);
        // Frames follow the device pixel ratio.
        const [w, cssWidth] = await page.evaluate(() => [document.getElementById('frame').width, document.getElementById('frame').clientWidth]);
        assert.equal(w, 2 * cssWidth);
        await page.setInputFiles('#file', model);
        await page.waitForFunction(() => /upload bound/.test(document.getElementById('report').textContent));
        assert.match(await page.textContent('#report'), /big\.stl is \d+ bytes, more than the upload bound of 1000 bytes/);
        const r = await request(serve.port, { method: 'POST', path: '/api/upload?name=big.stl', headers: { 'X-PELMWeb-Token': serve.token }, body: fs.readFileSync(model) });
        assert.equal(r.status, 413);
        assert.equal((await treeRows(page)).length, 0);
      });
      // The address names what to open: models, then a script (the cookie
      // of the first visit stands for the token).
      await step(page, '11-address-parameters', async () => {
        fs.writeFileSync(path.join(root, 'wire.xml'), '<Script><Rendering>Wireframe</Rendering></Script>');
        await page.goto(`${serve.base}/?model=big.stl&model=big.stl&script=wire.xml`);
        await settle(page);
        assert.deepEqual((await treeRows(page)).map((row) => row.path), ['Root', 'Root,!big', 'Root,!big']);
        assert.match(await page.textContent('#report'), /^wire\.xml: done/);
        const n = await framePixels(page);
        assert.ok(n.dark > 20 && n.surface < 20, 'the script drew the models as wireframes');
      });
    } finally {
      await context.close();
      await serve.stop();
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
});
