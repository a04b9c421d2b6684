// The page in a real browser: headless Chromium, driven by puppeteer-core,
// loads build-web/tessly.html from file:// and is checked against the
// command-line tessly.
//
//   node page.test.mjs PAGE TESSLY EXAMPLES WORK
//
// PAGE the built page, TESSLY the command-line program, EXAMPLES the
// bundled samples, WORK a scratch folder (the files given to the page,
// downloads, the screenshot).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';

const [pagePath, tessly, examples, work] = process.argv.slice(2).map((p) => path.resolve(p));
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(path.join(work, 'files'), { recursive: true });
fs.mkdirSync(path.join(work, 'downloads'));

// An MDA file: the magic, the revision ('0' byte runs, '3' row packets),
// H, W and the body.
function mda(rows, rowBytes, revision, body) {
  const header = Buffer.alloc(132);
  header.write('.MDA', 0, 'latin1');
  header.write(revision, 21, 'latin1');
  header.writeInt16LE(rows, 128);
  header.writeInt16LE(rowBytes, 130);
  return Buffer.concat([header, Buffer.from(body)]);
}

// A row-packet body that fills every row with byte v (two bytes a row).
const fills = (rows, v) => Buffer.alloc(2 * rows).map((_, i) => (i % 2 === 0 ? 0 : v));

// A row-packet body of H rows of W pseudo-random bytes, each row one
// literal packet (W at most 129).
function noise(rows, rowBytes) {
  const body = Buffer.alloc(rows * (rowBytes + 2));
  let seed = 12345;
  for (let y = 0; y < rows; y++) {
    const at = y * (rowBytes + 2);
    body[at] = 1;
    body[at + 1] = rowBytes - 1;
    for (let x = 0; x < rowBytes; x++) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      body[at + 2 + x] = seed >>> 24;
    }
  }
  return body;
}

// Rings around the middle of a 720 x 256 screen, for the screenshot.
function rings() {
  const body = Buffer.alloc(256 * 92);
  for (let y = 0; y < 256; y++) {
    body[y * 92] = 1;
    body[y * 92 + 1] = 89;
    for (let x = 0; x < 720; x++) {
      const d = Math.hypot((x - 360) / 2, y - 128);
      if (Math.floor(d / 9) % 2 === 0 || (x + y) % 4 === 0) {
        body[y * 92 + 2 + (x >> 3)] |= 0x80 >> (x & 7);
      }
    }
  }
  return body;
}

// The files the page is given.
const files = {
  mda: path.join(examples, 'pcw-screen.mda'),
  mdp: path.join(examples, 'pcw-screen.mdp'),
  broken: path.join(work, 'files', 'BROKEN.MDA'),
  huge: path.join(work, 'files', 'HUGE.MDA'),
  over: path.join(work, 'files', 'OVER.MDA'),
  empty: path.join(work, 'files', 'empty.mdp'),
  norows: path.join(work, 'files', 'NOROWS.MDA'),
  wide: path.join(work, 'files', 'WIDE.MDA'),
  tall: path.join(work, 'files', 'TALL.MDA'),
  rings: path.join(work, 'files', 'RINGS.MDA'),
  unread: path.join(work, 'files', 'GONE.MDA'),
};
fs.writeFileSync(files.broken, fs.readFileSync(files.mda).subarray(0, 300));
// 4096 rows of 32767 bytes, a fill and then repeats: 4.2 KB that asks for
// a 2 GB plane with double height, more than the page's module may have.
fs.writeFileSync(files.huge, mda(4096, 32767, '3', [0, 0xff, ...Buffer.alloc(4095, 3)]));
// With double height a 512 MiB plane: under the module's memory cap, over
// the page's limit.
fs.writeFileSync(files.over, mda(8191, 4096, '3', fills(8191, 0x0f)));
fs.writeFileSync(files.empty, Buffer.alloc(0));
fs.writeFileSync(files.norows, mda(0, 90, '0', []));
// 32,768 pixels wide: more than a canvas may be in every browser.
fs.writeFileSync(files.wide, mda(64, 4096, '3', fills(64, 0x3c)));
// 720 x 16384, 1.5 MB of noise, 720 x 32768 with double height.
fs.writeFileSync(files.tall, mda(16384, 90, '3', noise(16384, 90)));
fs.writeFileSync(files.rings, mda(256, 90, '3', rings()));
fs.writeFileSync(files.unread, fs.readFileSync(files.mdp));

// What the command line gives: {pbm} or {error}, the message without
// "tessly: " and the newline.
function commandLine(file, { ascii, double, invert } = {}) {
  const args = [ascii && '-a', double && '-d', invert && '-i', file].filter(Boolean);
  try {
    return { pbm: execFileSync(tessly, args, { stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 28 }) };
  } catch (e) {
    return { error: e.stderr.toString().replace(/^tessly: /, '').replace(/\n$/, '') };
  }
}

// CRC-32 as PNG and ZIP use it (node's own from 20.15 on).
const crc32 = zlib.crc32 || ((bytes) => {
  let crc = -1;
  for (const b of bytes) {
    crc ^= b;
    for (let k = 0; k < 8; k++) {
      crc = crc & 1 ? 0xedb88320 ^ (crc >>> 1) : crc >>> 1;
    }
  }
  return (crc ^ -1) >>> 0;
});

// A PNG as a raw PBM, with its header fields; every chunk's CRC checked.
function pngAsPbm(png) {
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.ok(png.subarray(0, 8).equals(signature), 'no PNG signature');
  const chunks = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.subarray(at + 4, at + 8).toString('latin1');
    const data = png.subarray(at + 8, at + 8 + length);
    assert.equal(png.readUInt32BE(at + 8 + length), crc32(png.subarray(at + 4, at + 8 + length)),
                 `the CRC of ${type}`);
    chunks.push({ type, data });
    at += 12 + length;
  }
  assert.deepEqual(chunks.map((c) => c.type).filter((t, i, all) => t !== all[i - 1]), ['IHDR', 'IDAT', 'IEND']);
  const ihdr = chunks[0].data;
  const header = {
    width: ihdr.readUInt32BE(0), height: ihdr.readUInt32BE(4), depth: ihdr[8], colour: ihdr[9],
    methods: [ihdr[10], ihdr[11], ihdr[12]],
  };
  const lines = zlib.inflateSync(Buffer.concat(chunks.filter((c) => c.type === 'IDAT').map((c) => c.data)));
  const rowBytes = (header.width + 7) >> 3;
  assert.equal(lines.length, header.height * (rowBytes + 1));
  const bits = Buffer.alloc(header.height * rowBytes);
  for (let y = 0; y < header.height; y++) {
    assert.equal(lines[y * (rowBytes + 1)], 0, `row ${y} is filtered`);
    for (let x = 0; x < rowBytes; x++) {
      bits[y * rowBytes + x] = ~lines[y * (rowBytes + 1) + 1 + x]; // PNG's 0 is black, PBM's 1
    }
    if (header.width % 8 !== 0) {
      bits[y * rowBytes + rowBytes - 1] &= 0xff00 >> (header.width % 8);
    }
  }
  return { header, pbm: Buffer.concat([Buffer.from(`P4\n${header.width} ${header.height}\n`), bits]) };
}

// A ZIP's entries, {name, method, data}, each checked against its CRC,
// sizes and local header.
function unzip(zip) {
  const end = zip.length - 22;
  assert.equal(zip.readUInt32LE(end), 0x06054b50, 'no end of central directory');
  const count = zip.readUInt16LE(end + 10);
  let at = zip.readUInt32LE(end + 16);
  assert.equal(at + zip.readUInt32LE(end + 12), end, 'the central directory ends where the end record starts');
  const entries = [];
  for (let i = 0; i < count; i++) {
    assert.equal(zip.readUInt32LE(at), 0x02014b50);
    const [flags, method, crc, size, full, nameLength] = [zip.readUInt16LE(at + 8), zip.readUInt16LE(at + 10),
      zip.readUInt32LE(at + 16), zip.readUInt32LE(at + 20), zip.readUInt32LE(at + 24), zip.readUInt16LE(at + 28)];
    const extra = zip.readUInt16LE(at + 30) + zip.readUInt16LE(at + 32);
    const name = zip.subarray(at + 46, at + 46 + nameLength).toString('utf8');
    const local = zip.readUInt32LE(at + 42);
    assert.equal(zip.readUInt32LE(local), 0x04034b50, `${name}: local header`);
    assert.ok(zip.subarray(local + 6, local + 30).equals(zip.subarray(at + 8, at + 32)),
              `${name}: the local header and the directory differ`);
    const start = local + 30 + nameLength + zip.readUInt16LE(local + 28);
    const stored = zip.subarray(start, start + size);
    const data = method === 8 ? zlib.inflateRawSync(stored) : stored;
    assert.ok(method === 0 || method === 8, `${name}: method ${method}`);
    assert.equal(data.length, full, `${name}: size`);
    assert.equal(crc32(data), crc, `${name}: CRC-32`);
    assert.equal(flags & 0x0800, 0x0800, `${name}: the name is not marked UTF-8`);
    entries.push({ name, method, data });
    at += 46 + nameLength + extra;
  }
  return entries;
}

// WCAG's contrast ratio of two colours given as "rgb(...)".
function contrast(a, b) {
  const luminance = (colour) => {
    const [r, g, bl] = colour.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

let failures = 0;
async function step(name, body) {
  try {
    await body();
    console.log(`ok: ${name}`);
  } catch (e) {
    failures++;
    console.log(`FAILED: ${name}\n  ${e.stack.split('\n').slice(0, 6).join('\n  ')}`);
  }
}

const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  userDataDir: path.join(work, 'profile'),
  args: [
    ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []),
    '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
  ],
});

const requests = [];
const errors = [];
async function openPage(viewport = { width: 1100, height: 900 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  page.on('request', (request) => {
    if (!/^(file|data|blob):/.test(request.url())) {
      requests.push(request.url());
    }
  });
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(`file://${pagePath}`);
  await page.evaluate(() => window.tessly.ready);
  return page;
}

// Bytes between node and the page, as base64.
const toPage = (buffer) => Buffer.from(buffer).toString('base64');
async function convertInPage(page, file, options) {
  const result = await page.evaluate(async (data, options) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const r = await window.tessly.convert(bytes, options);
    return r.pbm ? { pbm: btoa(Array.from(r.pbm, (b) => String.fromCharCode(b)).join('')) } : r;
  }, toPage(fs.readFileSync(file)), options);
  return result.pbm ? { pbm: Buffer.from(result.pbm, 'base64') } : result;
}

// The picture drawn in a card (a column of canvases), as a raw PBM.
async function drawnBits(page, index) {
  const data = await page.evaluate((index) => {
    const canvases = document.querySelectorAll('#pictures > li')[index].querySelectorAll('.frame canvas');
    const width = canvases[0].width;
    const height = Array.from(canvases, (c) => c.height).reduce((a, b) => a + b, 0);
    const rowBytes = (width + 7) >> 3;
    const bits = new Uint8Array(rowBytes * height);
    let top = 0;
    for (const canvas of canvases) {
      if (canvas.width !== width) {
        return { error: 'the canvases differ in width' };
      }
      const copy = document.createElement('canvas');
      copy.width = width;
      copy.height = canvas.height;
      const context = copy.getContext('2d');
      context.drawImage(canvas, 0, 0);
      const pixels = context.getImageData(0, 0, width, canvas.height).data;
      for (let y = 0; y < canvas.height; y++) {
        for (let x = 0; x < width; x++) {
          if (pixels[4 * (y * width + x)] === 0) {
            bits[(top + y) * rowBytes + (x >> 3)] |= 0x80 >> (x & 7);
          }
        }
      }
      top += canvas.height;
    }
    let text = '';
    for (let i = 0; i < bits.length; i += 0x8000) {
      text += String.fromCharCode(...bits.subarray(i, i + 0x8000));
    }
    return { width, height, bits: btoa(text) };
  }, index);
  assert.ok(!data.error, data.error);
  return Buffer.concat([Buffer.from(`P4\n${data.width} ${data.height}\n`), Buffer.from(data.bits, 'base64')]);
}

const cards = (page) => page.$$eval('#pictures > li', (items) => items.map((li) => ({
  name: li.querySelector('h2').textContent,
  state: li.dataset.state,
  message: li.querySelector('.message').hidden ? '' : li.querySelector('.message').textContent,
  canvases: li.querySelectorAll('canvas').length,
  frame: !li.querySelector('.frame').hidden,
  png: !li.querySelector('.save').hidden && !li.querySelector('.png').hidden,
  pbm: !li.querySelector('.save').hidden && !li.querySelector('.pbm').hidden,
})));
const states = async (page) => (await cards(page)).map((c) => c.state);
const status = (page) => page.$eval('#status', (p) => p.textContent);

// Waits until the page has `count` cards and has finished with all of them.
async function waitForPictures(page, count, timeout = 30000) {
  await page.waitForFunction((count) => {
    const items = document.querySelectorAll('#pictures > li');
    return items.length === count && !document.getElementById('pictures').hasAttribute('aria-busy') &&
           Array.from(items).every((li) => !['waiting', 'converting'].includes(li.dataset.state));
  }, { timeout }, count);
}

async function upload(page, ...paths) {
  await (await page.$('#files')).uploadFile(...paths);
}

// Where the page's downloads land, and the bytes of one when it has come.
const downloads = path.join(work, 'downloads');
async function allowDownloads(page) {
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
}
async function saved(name) {
  const file = path.join(downloads, name);
  for (let i = 0; i < 200 && !fs.existsSync(file); i++) {
    await new Promise((r) => setTimeout(r, 100));
  }
  const bytes = fs.readFileSync(file);
  fs.rmSync(file);
  return bytes;
}

let firstPictureMs = NaN;
let longestTaskMs = NaN;
const page = await openPage();

await step('window.tessly.convert gives the command line\'s bytes for every option set', async () => {
  for (const file of [files.mda, files.mdp]) {
    for (const options of [{}, { double: true }, { invert: true, ascii: true }, { double: true, invert: true },
                           { ascii: true, double: true }]) {
      const inPage = await convertInPage(page, file, options);
      const expected = commandLine(file, options);
      assert.ok(inPage.pbm, `${path.basename(file)} ${JSON.stringify(options)}: ${inPage.error}`);
      assert.ok(inPage.pbm.equals(expected.pbm), `${path.basename(file)} ${JSON.stringify(options)} differs`);
    }
  }
});

await step('window.tessly.convert gives tessly\'s messages, and works after them', async () => {
  for (const file of [files.broken, files.empty]) {
    assert.equal((await convertInPage(page, file, {})).error, commandLine(file).error);
  }
  // The command line gives the same message under a memory limit (the
  // batch recipe's test shows it).
  for (const file of [files.huge, files.over]) {
    assert.equal((await convertInPage(page, file, { double: true })).error, 'Not enough memory for conversion.');
  }
  const again = await convertInPage(page, files.mda, { double: true });
  assert.ok(again.pbm && again.pbm.equals(commandLine(files.mda, { double: true }).pbm));
});

await step('window.tessly.convert takes bytes in every form and answers bad arguments with {error}', async () => {
  const answers = await page.evaluate(async (data) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const pbm = async (input, options) => {
      const r = await window.tessly.convert(input, options);
      return r.pbm ? Array.from(r.pbm).join(',') : `error: ${r.error}`;
    };
    const good = await pbm(bytes);
    const forms = [bytes.buffer, Array.from(bytes), new DataView(bytes.buffer),
                   new Uint8Array([9, ...bytes]).subarray(1)];
    const bad = [[bytes, null], [bytes, 'double'], [bytes, 42], [null], [undefined], ['.MDA'], [42], [{}]];
    const results = [];
    for (const [input, options] of bad) {
      try {
        const r = await window.tessly.convert(input, options);
        results.push(typeof r.error === 'string' && !r.pbm ? 'error' : JSON.stringify(r));
      } catch (e) {
        results.push(`threw ${e}`);
      }
    }
    const same = await Promise.all(forms.map(async (f) => (await pbm(f)) === good));
    return { same, results, good: !good.startsWith('error') };
  }, toPage(fs.readFileSync(files.mda)));
  assert.ok(answers.good);
  assert.deepEqual(answers.same, [true, true, true, true]);
  assert.deepEqual(answers.results, Array(8).fill('error'));
});

await step('conversions give memory back: repeated ones do not grow it, large ones end their worker', async () => {
  // The tall picture without double height (a 12 MB plane, a 1.5 MB file)
  // and the sample, in turn: after each, the module's allocator holds what
  // it held after the other, so neither the input's copy nor the output
  // is kept, and the module's memory stays the size it was.
  const seen = await page.evaluate(async (tall, sample) => {
    const files = [tall, sample].map((data) => Uint8Array.from(atob(data), (c) => c.charCodeAt(0)));
    const seen = [];
    for (let i = 0; i < 22; i++) {
      const r = await window.tessly.convert(files[i % 2], {});
      if (!r.pbm) {
        return r.error;
      }
      seen.push(await window.tessly.memory());
    }
    return seen.slice(2); // the memory as pictures of those sizes leave it
  }, toPage(fs.readFileSync(files.tall)), toPage(fs.readFileSync(files.mda)));
  assert.ok(Array.isArray(seen), seen);
  for (const field of ['workers', 'memory', 'inUse']) {
    assert.deepEqual(seen.map((m) => m[field]), Array(20).fill(seen[0][field]), field);
  }
  // A 128 MiB plane: its worker is ended, and the next one starts small.
  const big = await page.evaluate(async (data) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const before = await window.tessly.memory();
    const r = await window.tessly.convert(bytes, {});
    return { before, after: await window.tessly.memory(), size: r.pbm ? r.pbm.length : r.error };
  }, toPage(mda(4096, 4096, '3', fills(4096, 0x81))));
  assert.equal(big.size, 'P4\n32768 4096\n'.length + 32768 * 4096 / 8);
  assert.equal(big.after.workers, big.before.workers + 1);
  assert.ok(big.after.memory <= 32 << 20, `the fresh worker holds ${big.after.memory} bytes`);
});

await step('a sample chosen through the file input is drawn, double height by default', async () => {
  const start = Date.now();
  await upload(page, files.mda);
  await waitForPictures(page, 1);
  firstPictureMs = Date.now() - start;
  assert.deepEqual(await states(page), ['drawn']);
  assert.ok((await drawnBits(page, 0)).equals(commandLine(files.mda, { double: true }).pbm),
            'the canvas differs from tessly -d');
  assert.equal(await page.$eval('#pictures li .facts', (p) => p.textContent), '7,969 bytes · 720 × 256 pixels');
  assert.equal(await status(page), '1 shown, 0 refused.');
});

await step('refused files show tessly\'s message in their card; the others still show', async () => {
  await upload(page, files.broken, files.huge, files.mdp);
  await waitForPictures(page, 4);
  const shown = await cards(page);
  assert.deepEqual(shown.map((c) => c.state), ['drawn', 'refused', 'refused', 'drawn']);
  assert.deepEqual(shown.map((c) => c.message),
                   ['', 'tessly: Unexpected end of MDA file', 'tessly: Not enough memory for conversion.', '']);
  assert.deepEqual(shown.map((c) => c.frame), [true, false, false, true]);
  assert.ok((await drawnBits(page, 3)).equals(commandLine(files.mdp, { double: true }).pbm));
  assert.match(await status(page),
               /^2 shown, 2 refused\. Refused: BROKEN\.MDA \(tessly: Unexpected end of MDA file\); HUGE\.MDA/);
});

await step('a file dropped on the page opens', async () => {
  await page.evaluate((data) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'DROPPED.MDA'));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, toPage(fs.readFileSync(files.mda)));
  await waitForPictures(page, 5);
  assert.equal(await page.$eval('#pictures li:last-child h2', (h) => h.textContent), 'DROPPED.MDA');
});

await step('the switches work from the keyboard and redraw every picture', async () => {
  await page.focus('#invert');
  await page.keyboard.press('Space');
  await waitForPictures(page, 5);
  assert.ok((await drawnBits(page, 0)).equals(commandLine(files.mda, { double: true, invert: true }).pbm));
  await page.focus('#double');
  await page.keyboard.press('Space');
  await waitForPictures(page, 5);
  assert.ok((await drawnBits(page, 0)).equals(commandLine(files.mda, { invert: true }).pbm));
  assert.ok((await drawnBits(page, 3)).equals(commandLine(files.mdp, { invert: true }).pbm));
  assert.equal(await page.$eval('#pictures li .facts', (p) => p.textContent), '7,969 bytes · 720 × 256 pixels');
  assert.deepEqual(await states(page), ['drawn', 'refused', 'refused', 'drawn', 'drawn']);
});

await step('controls are named for what they act on; one polite live region', async () => {
  const names = [];
  const walk = (node) => {
    if (['button', 'checkbox', 'radio', 'image'].includes(node.role)) {
      names.push(`${node.role}: ${node.name}`);
    }
    (node.children || []).forEach(walk);
  };
  walk(await page.accessibility.snapshot());
  for (const name of ['button: Choose files…', 'checkbox: Double height (the PCW\'s tall pixels)',
                      'checkbox: Invert colours', 'radio: Fit', 'radio: 1×', 'radio: 2×',
                      'button: Save all as ZIP', 'radio: PNG', 'radio: PBM', 'button: Clear',
                      'image: Picture: pcw-screen.mda', 'button: Save pcw-screen.mda as PNG',
                      'button: Save pcw-screen.mda as PBM', 'button: Remove pcw-screen.mda',
                      'button: Remove BROKEN.MDA', 'button: Save DROPPED.MDA as PNG']) {
    assert.ok(names.includes(name), `no ${name} among ${names.join(', ')}`);
  }
  assert.ok(!names.some((n) => /^button: (Save PNG|Save PBM|PNG|PBM|Remove)$/.test(n)),
            'a button without its picture\'s name');
  const live = await page.$$eval('[role="status"], [role="alert"], [role="log"], [aria-live], output', (found) =>
    found.map((e) => `${e.id} ${e.getAttribute('role')} ${e.getAttribute('aria-live')}`));
  assert.deepEqual(live, ['status status null']); // role=status is polite
});

await step('every control is reached with the Tab key; its focus ring stands out 3:1 from what it meets', async () => {
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  const reached = new Map();
  for (let i = 0; i < 60; i++) {
    await page.keyboard.press('Tab');
    const seen = await page.evaluate(() => {
      const e = document.activeElement;
      if (e === null || e === document.body) {
        return null;
      }
      const style = getComputedStyle(e);
      // The backgrounds behind the ring: those of the ancestors, down to
      // the first opaque one, the colours of their gradients included.
      const backgrounds = [];
      for (let a = e.parentElement; a !== null; a = a.parentElement) {
        const s = getComputedStyle(a);
        backgrounds.push(...(s.backgroundImage.match(/rgba?\([^)]*\)/g) || []));
        const colour = s.backgroundColor.match(/[\d.]+/g).map(Number);
        if (colour.length === 3 || colour[3] > 0) {
          backgrounds.push(s.backgroundColor);
          if (colour.length === 3 || colour[3] === 1) {
            break;
          }
        }
      }
      return {
        id: e.id || (e.name ? `${e.name}-${e.value}` : e.className),
        visible: e.matches(':focus-visible'),
        ring: style.outlineColor, style: style.outlineStyle,
        width: parseFloat(style.outlineWidth), offset: parseFloat(style.outlineOffset), backgrounds,
      };
    });
    if (seen !== null) {
      reached.set(seen.id, seen);
    }
  }
  for (const control of ['choose', 'double', 'invert', 'zoom-fit', 'zip', 'format-png', 'clear', 'frame fit', 'png',
                         'pbm', 'remove quiet']) {
    assert.ok(reached.has(control), `${control} is not reached (reached: ${[...reached.keys()].join(', ')})`);
  }
  for (const [id, seen] of reached) {
    assert.ok(seen.visible && seen.style !== 'none' && seen.width >= 2, `${id} shows no focus ring`);
    assert.ok(seen.offset >= 1, `${id}'s ring touches the control`);
    for (const background of seen.backgrounds) {
      const ratio = contrast(seen.ring, background);
      assert.ok(ratio >= 3, `${id}'s ring ${seen.ring} on ${background}: ${ratio.toFixed(2)}:1`);
    }
  }
});

await step('zoom: fit, 1x and 2x, with crisp pixels', async () => {
  const look = () => page.$eval('#pictures canvas', (c) => ({
    width: c.getBoundingClientRect().width, rendering: getComputedStyle(c).imageRendering,
  }));
  await page.click('input[name="zoom"][value="2"]');
  assert.equal((await look()).width, 1440);
  await page.click('input[name="zoom"][value="1"]');
  assert.equal((await look()).width, 720);
  await page.click('input[name="zoom"][value="fit"]');
  const fit = await look();
  assert.ok(fit.width <= 720 && fit.width > 0);
  assert.ok(['pixelated', 'crisp-edges'].includes(fit.rendering), fit.rendering);
});

await step('Save PBM and Save PNG download the command line\'s picture; PNG is 1-bit greyscale', async () => {
  await allowDownloads(page);
  await page.click('#pictures li:first-child button.pbm');
  assert.ok((await saved('pcw-screen.pbm')).equals(commandLine(files.mda, { invert: true }).pbm),
            'the saved PBM differs from tessly -i');
  await page.click('#pictures li:first-child button.png');
  const png = pngAsPbm(await saved('pcw-screen.png'));
  assert.deepEqual(png.header, { width: 720, height: 256, depth: 1, colour: 0, methods: [0, 0, 0] });
  assert.ok(png.pbm.equals(commandLine(files.mda, { invert: true }).pbm), 'the PNG\'s pixels differ from tessly -i');
  assert.equal(await status(page), 'Saved pcw-screen.png.');
});

await step('Save all as ZIP: one PNG, or one PBM, per picture, each the command line\'s', async () => {
  await page.click('#zip');
  const pngs = unzip(await saved('pictures.zip'));
  // BROKEN.MDA and HUGE.MDA were refused; two names end in pcw-screen.
  assert.deepEqual(pngs.map((e) => e.name), ['pcw-screen.png', 'pcw-screen (2).png', 'DROPPED.png']);
  for (const [entry, file] of [[pngs[0], files.mda], [pngs[1], files.mdp], [pngs[2], files.mda]]) {
    const png = pngAsPbm(entry.data);
    assert.equal(png.header.depth, 1);
    assert.ok(png.pbm.equals(commandLine(file, { invert: true }).pbm), `${entry.name} differs from tessly -i`);
  }
  await page.click('input[name="format"][value="pbm"]');
  await page.click('#zip');
  const pbms = unzip(await saved('pictures.zip'));
  assert.deepEqual(pbms.map((e) => [e.name, e.method]),
                   [['pcw-screen.pbm', 8], ['pcw-screen (2).pbm', 8], ['DROPPED.pbm', 8]]);
  for (const [entry, file] of [[pbms[0], files.mda], [pbms[1], files.mdp], [pbms[2], files.mda]]) {
    assert.ok(entry.data.equals(commandLine(file, { invert: true }).pbm), `${entry.name} differs from tessly -i`);
  }
  await page.click('input[name="format"][value="png"]');
});

await step('a save that fails says so', async () => {
  await page.evaluate(() => {
    window.savedCompressionStream = window.CompressionStream;
    window.CompressionStream = class {
      constructor() {
        throw new Error('no compression today');
      }
    };
  });
  await page.click('#pictures li:first-child button.png');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Could not'));
  assert.equal(await status(page), 'Could not save pcw-screen.png: no compression today');
  await page.evaluate(() => {
    window.CompressionStream = window.savedCompressionStream;
  });
});

await step('a file that cannot be read says so in its card; the others still show', async () => {
  const other = await openPage();
  // The page reads a file when its turn comes: the change is held back
  // until the file has changed on disk, which makes the browser refuse it.
  await other.evaluate(() => window.addEventListener('change', (e) => e.stopImmediatePropagation(),
                                                     { capture: true, once: true }));
  await upload(other, files.mda, files.unread, files.mdp);
  fs.appendFileSync(files.unread, 'changed');
  await other.evaluate(() => document.getElementById('files').dispatchEvent(new Event('change')));
  await waitForPictures(other, 3);
  const shown = await cards(other);
  assert.deepEqual(shown.map((c) => c.state), ['drawn', 'refused', 'drawn']);
  assert.match(shown[1].message, /^This file could not be read: ./);
  assert.ok((await drawnBits(other, 2)).equals(commandLine(files.mdp, { double: true }).pbm));
  assert.match(await status(other), /^2 shown, 1 refused\. Refused: GONE\.MDA \(This file could not be read: /);
  await other.close();
});

await step('an oversized picture is refused at once, costing no memory, and the next one shows', async () => {
  const other = await openPage();
  const before = await other.evaluate(() => window.tessly.memory());
  await upload(other, files.over, files.mda);
  await waitForPictures(other, 2);
  const shown = await cards(other);
  assert.deepEqual(shown.map((c) => [c.state, c.message]),
                   [['refused', 'tessly: Not enough memory for conversion.'], ['drawn', '']]);
  const after = await other.evaluate(() => window.tessly.memory());
  assert.deepEqual([after.workers, after.memory], [before.workers, before.memory]);
  await other.close();
});

await step('a picture with no rows: a note, no canvas; its PBM still saves', async () => {
  const other = await openPage();
  await allowDownloads(other);
  await upload(other, files.norows);
  await waitForPictures(other, 1);
  const [card] = await cards(other);
  assert.deepEqual([card.state, card.canvases, card.frame, card.png, card.pbm], ['empty', 0, false, false, true]);
  assert.match(card.message, /no rows/);
  assert.equal(await other.$eval('#pictures li .facts', (p) => p.textContent), '132 bytes · 720 × 0 pixels');
  await other.click('#pictures li button.pbm');
  assert.ok((await saved('NOROWS.pbm')).equals(commandLine(files.norows, { double: true }).pbm));
  assert.equal(await status(other), 'Saved NOROWS.pbm.');
  await other.click('#zip');
  assert.equal(await status(other), 'There is no picture to save as PNG.');
  await other.close();
});

await step('a picture too wide for a canvas says so; Save PNG and Save PBM still work from its PBM', async () => {
  const other = await openPage();
  await allowDownloads(other);
  await upload(other, files.wide);
  await waitForPictures(other, 1);
  const [card] = await cards(other);
  assert.deepEqual([card.state, card.canvases, card.png, card.pbm], ['unshown', 0, true, true]);
  assert.match(card.message, /^Too large to show here \(32,768 × 128 pixels\)/);
  const expected = commandLine(files.wide, { double: true }).pbm;
  await other.click('#pictures li button.pbm');
  assert.ok((await saved('WIDE.pbm')).equals(expected));
  await other.click('#pictures li button.png');
  assert.ok(pngAsPbm(await saved('WIDE.png')).pbm.equals(expected));
  assert.match(await status(other), /^Saved WIDE\.png\./);
  await other.close();
});

await step('a 720 x 16384 picture converts and draws with no long task on the page', async () => {
  const other = await openPage();
  await other.evaluate(() => {
    window.longTasks = [];
    new PerformanceObserver((entries) => {
      window.longTasks.push(...entries.getEntries().map((e) => e.duration));
    }).observe({ type: 'longtask' });
  });
  await upload(other, files.tall);
  await waitForPictures(other, 1, 60000);
  // And again, inverted.
  await other.click('#invert');
  await waitForPictures(other, 1, 60000);
  await new Promise((r) => setTimeout(r, 500));
  const tasks = await other.evaluate(() => window.longTasks);
  longestTaskMs = Math.round(Math.max(0, ...tasks));
  assert.deepEqual(await states(other), ['drawn']);
  assert.ok((await drawnBits(other, 0)).equals(commandLine(files.tall, { double: true, invert: true }).pbm),
            'the picture drawn differs from tessly -d -i');
  // A freeze, not a speed: the conversion took seconds on the page's
  // thread before the worker.
  assert.ok(longestTaskMs < 400, `a task of ${longestTaskMs} ms (long tasks: ${tasks.map(Math.round).join(', ')})`);
  await other.close();
});

await step('Remove and Clear, from the keyboard; an empty page offers the sample', async () => {
  const other = await openPage();
  assert.equal(await other.$eval('#empty', (e) => e.hidden), false);
  await upload(other, files.mda, files.broken, files.mdp);
  await waitForPictures(other, 3);
  assert.equal(await other.$eval('#empty', (e) => e.hidden), true);
  await other.focus('#pictures li:nth-child(2) button.remove');
  await other.keyboard.press('Enter');
  assert.deepEqual((await cards(other)).map((c) => c.name), ['pcw-screen.mda', 'pcw-screen.mdp']);
  assert.equal(await other.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Remove pcw-screen.mdp');
  assert.equal(await status(other), '2 shown, 0 refused.');
  await other.focus('#clear');
  await other.keyboard.press('Enter');
  assert.equal(await other.$$eval('#pictures > li', (items) => items.length), 0);
  assert.deepEqual(await other.evaluate(() => [document.getElementById('empty').hidden,
                                               document.getElementById('batch').hidden,
                                               document.activeElement.id]), [false, true, 'choose']);
  await other.focus('#sample');
  await other.keyboard.press('Enter');
  await waitForPictures(other, 1);
  assert.deepEqual((await cards(other)).map((c) => [c.name, c.state]), [['pcw-screen.mda', 'drawn']]);
  assert.ok((await drawnBits(other, 0)).equals(commandLine(files.mda, { double: true }).pbm));
  await other.close();
});

await step('on a phone-sized screen one column, nothing wider than the screen', async () => {
  const phone = await openPage({ width: 390, height: 844, isMobile: true, hasTouch: true });
  await upload(phone, files.mda, files.broken);
  await waitForPictures(phone, 2);
  const widths = await phone.evaluate(() => ({
    page: document.documentElement.scrollWidth,
    canvas: document.querySelector('#pictures canvas').getBoundingClientRect().right,
    lefts: Array.from(document.querySelectorAll('#pictures > li'), (li) => li.getBoundingClientRect().left),
  }));
  assert.ok(widths.page <= 390, `the page is ${widths.page} px wide`);
  assert.ok(widths.canvas <= 390, `the picture reaches ${widths.canvas} px`);
  assert.equal(widths.lefts[0], widths.lefts[1], 'the cards are not in one column');
  await phone.screenshot({ path: path.join(work, 'phone.png'), fullPage: true });
  await phone.close();
});

await step('a screenshot of the page: a grid of pictures', async () => {
  const shot = await openPage({ width: 1100, height: 900 });
  await upload(shot, files.mda, files.rings, files.broken, files.mdp);
  await waitForPictures(shot, 4);
  const tops = await shot.$$eval('#pictures > li', (items) => items.map((li) => li.getBoundingClientRect().top));
  assert.ok(tops[0] === tops[1] && tops[1] === tops[2], 'three cards do not stand in a row');
  await shot.screenshot({ path: path.join(work, 'page.png'), fullPage: true });
  await shot.close();
});

await step('the page made no network request and raised no error', async () => {
  assert.deepEqual(requests, []);
  assert.deepEqual(errors, []);
});

await browser.close();
console.log(`page: ${fs.statSync(pagePath).size} bytes (aim: under 150 KB); ` +
            `first picture drawn ${firstPictureMs} ms after it was chosen (aim: within 200 ms); ` +
            `longest task of the page's thread while 720 x 16384 drew: ${longestTaskMs} ms`);
console.log(`screenshot: ${path.join(work, 'page.png')}`);
if (failures > 0) {
  console.log(`${failures} failed`);
  process.exit(1);
}
