// What the browser tests and the serve benchmark share: models made on the
// spot, a pelmweb serve process, a slow web server, and Debian's chromium
// driven by playwright-core (the browser found on PATH, never a downloaded
// one).
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const PELMWEB = process.env.PELMWEB || path.resolve('build/tools/pelmweb');

// An ASCII STL of an axis-aligned box from `min` to `max`.
export function boxStl(name, min, max) {
  const [x0, y0, z0] = min;
  const [x1, y1, z1] = max;
  const p = [[x0, y0, z0], [x1, y0, z0], [x1, y1, z0], [x0, y1, z0], [x0, y0, z1], [x1, y0, z1], [x1, y1, z1], [x0, y1, z1]];
  const faces = [[0, 2, 1], [0, 3, 2], [4, 5, 6], [4, 6, 7], [0, 1, 5], [0, 5, 4], [1, 2, 6], [1, 6, 5], [2, 3, 7], [2, 7, 6], [3, 0, 4], [3, 4, 7]];
  let text = `solid ${name}\n`;
  for (const f of faces) {
    text += ' facet normal 0 0 0\n  outer loop\n';
    for (const i of f) text += `   vertex ${p[i].join(' ')}\n`;
    text += '  endloop\n endfacet\n';
  }
  return text + `endsolid ${name}\n`;
}

// A binary STL of a grid of `n` by `n` squares on a wavy surface (2 n²
// triangles).
export function gridStl(n) {
  const count = 2 * n * n;
  const buffer = Buffer.alloc(84 + 50 * count);
  buffer.writeUInt32LE(count, 80);
  const z = (i, j) => 10 * Math.sin(i / 40) * Math.cos(j / 40);
  let at = 84;
  const put = (corners) => {
    at += 12;
    for (const [i, j] of corners) {
      buffer.writeFloatLE(i, at);
      buffer.writeFloatLE(j, at + 4);
      buffer.writeFloatLE(z(i, j), at + 8);
      at += 12;
    }
    at += 2;
  };
  for (let i = 0; i < n; ++i) {
    for (let j = 0; j < n; ++j) {
      put([[i, j], [i + 1, j], [i + 1, j + 1]]);
      put([[i, j], [i + 1, j + 1], [i, j + 1]]);
    }
  }
  return buffer;
}

export function scratchFolder(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Starts pelmweb serve on a free port; resolves once it printed its address.
export function startServe(args, timeoutMs = 60000) {
  return new Promise((resolve, reject) => {
    const child = spawn(PELMWEB, ['serve', '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`pelmweb serve printed no address in time: ${out}${err}`));
    }, timeoutMs);
    child.stderr.on('data', (d) => { err += d; });
    child.stdout.on('data', (d) => {
      out += d;
      const match = /(http:\/\/[^\s]+)\/\?token=([0-9a-f]+)/.exec(out);
      if (!match) return;
      clearTimeout(timer);
      const base = match[1];
      resolve({
        child, base, token: match[2], url: `${base}/?token=${match[2]}`, port: Number(new URL(base).port),
        stderr: () => err,
        stop: () => new Promise((done) => {
          if (child.exitCode !== null) return done(child.exitCode);
          child.once('exit', (code) => done(code));
          child.kill('SIGTERM');
        }),
      });
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`pelmweb serve ended (${code}): ${err}`));
    });
  });
}

// A plain HTTP request (for the checks a second client makes): resolves
// with the status, the headers and the body text.
export function request(port, { method = 'GET', path: target = '/', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const r = http.request({ host: '127.0.0.1', port, method, path: target, headers, timeout: 30000 }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const bytes = Buffer.concat(chunks);
        resolve({ status: res.statusCode, headers: res.headers, body: bytes.toString(), size: bytes.length });
      });
    });
    r.on('timeout', () => r.destroy(new Error('no answer in time')));
    r.on('error', reject);
    if (body !== undefined) r.write(body);
    r.end();
  });
}

// A web server that sends `bytes` slowly: `chunk` bytes every `everyMs`.
export function startTrickle(bytes, chunk, everyMs) {
  const sockets = new Set();
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': bytes.length });
    let at = 0;
    const timer = setInterval(() => {
      if (at >= bytes.length || res.destroyed) {
        clearInterval(timer);
        res.end();
        return;
      }
      res.write(bytes.subarray(at, at + chunk));
      at += chunk;
    }, everyMs);
    res.on('close', () => clearInterval(timer));
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    port: server.address().port,
    stop: () => new Promise((done) => {
      for (const s of sockets) s.destroy();
      server.close(() => done());
    }),
  })));
}

export function chromiumPath() {
  return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

export async function launch() {
  return chromium.launch({ executablePath: chromiumPath(), headless: true, timeout: 60000 });
}

// Counts of the frame's pixels: all, background, highlighted (orange) and
// surface (blue-grey) ones, and a hash of the whole picture.
export async function framePixels(page) {
  return page.evaluate(() => {
    const c = document.getElementById('frame');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const n = { width: c.width, height: c.height, all: c.width * c.height, background: 0, highlight: 0, surface: 0, dark: 0, hash: 0 };
    const surfaceAt = [];
    for (let i = 0; i < d.length; i += 4) {
      const [r, g, b] = [d[i], d[i + 1], d[i + 2]];
      n.hash = (n.hash * 31 + r * 7 + g * 3 + b) >>> 0;
      if (r === 236 && g === 239 && b === 243) n.background += 1;
      else if (r > g && g > b && r > b + 60) n.highlight += 1;
      else if (b > r + 20) {
        n.surface += 1;
        if (surfaceAt.length < 100000) surfaceAt.push(i / 4);
      } else if (r + g + b < 200) n.dark += 1;
    }
    n.surfaceSample = surfaceAt.filter((_, k) => k % 97 === 0).map((p) => [p % c.width, Math.floor(p / c.width)]);
    return n;
  });
}
