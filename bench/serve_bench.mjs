// The benchmark of pelmweb serve, driven from Debian's chromium as the
// browser tests are (node and playwright-core of tests/browser). On a
// model of a million triangles (made here) at 1024x768:
//   ratio serve_orbit = the renderer's own frame time (its Server-Timing)
//                       over the page's drag step until the new frame is
//                       shown (performance marks), medians (goal 0.77, a
//                       step within 1.3 frame times)
//   ratio serve_memory = peak memory of "pelmweb run" drawing the model
//                        over that of the serve process having loaded and
//                        shown it (goal 0.83, within 1.2 times)
//   serve idle: the CPU seconds the server used over 3 s while the page
//               stayed open and did nothing (goal 0)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { PELMWEB, gridStl, launch, scratchFolder, startServe } from '../tests/browser/support.mjs';

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const status = (pid, key) => Number(new RegExp(`${key}:\\s+(\\d+)`).exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const cpuSeconds = (pid) => {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;  // utime + stime, in clock ticks of 1/100 s
};

const root = scratchFolder('pelmweb-serve-bench-');
const model = path.join(root, 'grid.stl');
fs.writeFileSync(model, gridStl(708));  // 1,002,528 triangles
fs.writeFileSync(path.join(root, 'draw.xml'), '<Script><Load>./grid.stl</Load><PredefinedViews>Iso</PredefinedViews></Script>');

// pelmweb run on the same model, its peak memory as its parent sees it.
const runKb = Number(execFileSync('python3', ['-c',
  'import resource, subprocess, sys\n' +
  'subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)\n' +
  'print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)',
  PELMWEB, 'run', path.join(root, 'draw.xml'), '--size', '1024x768', '--snapshot', path.join(root, 'run.png'), '-q'],
{ encoding: 'utf8' }).trim());

const serve = await startServe(['--root', root]);
const browser = await launch();
try {
  const page = await browser.newPage({ viewport: { width: 1300, height: 1000 } });
  await page.goto(`${serve.url}&model=grid.stl`);
  await page.waitForFunction(() => window.pelmweb && window.pelmweb.ready && window.pelmweb.frames > 0, null, { timeout: 300000 });
  // The frame exactly 1024x768 (the bars around it may wrap anew).
  let viewport = { width: 1300, height: 1000 };
  for (let tries = 0; tries < 4; ++tries) {
    const [w, h] = await page.evaluate(() => [document.getElementById('stage').clientWidth, document.getElementById('stage').clientHeight]);
    if (w === 1024 && h === 768) break;
    viewport = { width: viewport.width + 1024 - w, height: viewport.height + 768 - h };
    const frames = await page.evaluate(() => window.pelmweb.frames);
    await page.setViewportSize(viewport);
    await page.waitForFunction((n) => window.pelmweb.frames > n && window.pelmweb.pending === 0, frames, { timeout: 60000 });
  }
  const size = await page.evaluate(() => [document.getElementById('frame').width, document.getElementById('frame').height]);
  if (size[0] !== 1024 || size[1] !== 768) throw new Error(`the frame is ${size.join('x')}, not 1024x768`);

  const box = await page.locator('#frame').boundingBox();
  let x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 5, y);  // past the click distance
  const steps = [];
  const renders = [];
  for (let i = 0; i < 15; ++i) {
    await page.waitForFunction(() => window.pelmweb.pending === 0, null, { timeout: 60000 });
    const before = await page.evaluate(() => window.pelmweb.frames);
    x += 8;
    await page.mouse.move(x, y);
    await page.waitForFunction((n) => window.pelmweb.frames > n && window.pelmweb.pending === 0, before, { timeout: 60000 });
    const [step, render] = await page.evaluate(() => [window.pelmweb.lastStepMs, window.pelmweb.lastRenderMs]);
    if (i >= 3) {  // after the first frames of the drag
      steps.push(step);
      renders.push(render);
    }
  }
  await page.mouse.up();
  const serveKb = status(serve.child.pid, 'VmHWM');

  // Idle: the page stays open; connections kept alive end after 5 s.
  await page.waitForFunction(() => window.pelmweb.pending === 0);
  await new Promise((r) => setTimeout(r, 6000));
  const cpuBefore = cpuSeconds(serve.child.pid);
  await new Promise((r) => setTimeout(r, 3000));
  const idle = cpuSeconds(serve.child.pid) - cpuBefore;

  console.log(`orbit step ${median(steps).toFixed(1)} ms, frame ${median(renders).toFixed(1)} ms (medians of ${steps.length}); ` +
    `peak memory: run ${(runKb / 1024).toFixed(0)} MiB, serve ${(serveKb / 1024).toFixed(0)} MiB`);
  console.log(`ratio serve_orbit = ${(median(renders) / median(steps)).toFixed(2)} (goal 0.77)`);
  console.log(`ratio serve_memory = ${(runKb / serveKb).toFixed(2)} (goal 0.83)`);
  console.log(`serve idle: ${idle.toFixed(2)} s of CPU over 3 s (goal 0)`);
} finally {
  await browser.close();
  await serve.stop();
  fs.rmSync(root, { recursive: true, force: true });
}
