// The page in a real browser: headless Chromium, driven by puppeteer-core,
// loads build-web/tessly.html from file:// and is checked against the
// command-line programs.
//
//   node page.test.mjs PAGE BUILD EXAMPLES WORK
//
// PAGE the built page, BUILD the native build folder (tessly, tessly-disk,
// tessly-encode and the test kit's make_disk), EXAMPLES the bundled
// samples, WORK a scratch folder (the files given to the page, downloads,
// the screenshots).
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import zlib from 'node:zlib';
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';
import { step, finish } from './steps.mjs';

const [pagePath, build, examples, work] = process.argv.slice(2).map((p) => path.resolve(p));
const tessly = path.join(build, 'tessly');
const tesslyDisk = path.join(build, 'tessly-disk');
const tesslyEncode = path.join(build, 'tessly-encode');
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
  checks: path.join(work, 'files', 'CHECKS.MDA'),
  unread: path.join(work, 'files', 'GONE.MDA'),
};
fs.writeFileSync(files.broken, fs.readFileSync(files.mda).subarray(0, 300));
// 4096 rows of 32767 bytes, a fill and then repeats: 4.2 KB that asks for
// 2 G pixels with double height, more than the page's module may hold.
fs.writeFileSync(files.huge, mda(4096, 32767, '3', [0, 0xff, ...Buffer.alloc(4095, 3)]));
// With double height 537 M pixels: a plane that the module could hold, past
// the page's pixel limit.
fs.writeFileSync(files.over, mda(8191, 4096, '3', fills(8191, 0x0f)));
// What the page says of each: tessly-disk -c's refusal at its default pixel
// limit.
const tooLarge = {
  [files.huge]: 'Picture too large: 262136 x 8192 pixels, more than the limit of 67108864 pixels',
  [files.over]: 'Picture too large: 32768 x 16382 pixels, more than the limit of 67108864 pixels',
};
fs.writeFileSync(files.empty, Buffer.alloc(0));
fs.writeFileSync(files.norows, mda(0, 90, '0', []));
// 32,768 pixels wide: more than a canvas may be in every browser.
fs.writeFileSync(files.wide, mda(64, 4096, '3', fills(64, 0x3c)));
// 720 x 16384, 1.5 MB of noise, 720 x 32768 with double height.
fs.writeFileSync(files.tall, mda(16384, 90, '3', noise(16384, 90)));
fs.writeFileSync(files.rings, mda(256, 90, '3', rings()));
// A fine checkerboard, 720 x 256: rows of 0xAA and 0x55 in turn.
fs.writeFileSync(files.checks,
                 mda(256, 90, '3', fills(256, 0).map((v, i) => (i % 4 === 1 ? 0xaa : i % 4 === 3 ? 0x55 : v))));
fs.writeFileSync(files.unread, fs.readFileSync(files.mdp));

// Disc images: the test kit's disc (pictures in user areas 0 and 3,
// SCREEN.MDA in both, other files, a picture cut short, a file whose block
// lies past the end of the disc), the same under a name that does not say
// what it is, cut short in its directory, not a disc at all, and too large.
const discs = {
  disc: path.join(work, 'files', 'disc.dsk'),
  renamed: path.join(work, 'files', 'DISC.IMG'),
  cut: path.join(work, 'files', 'cut.dsk'),
  text: path.join(work, 'files', 'notes.dsk'),
  large: path.join(work, 'files', 'large.dsk'),
  other: path.join(work, 'files', 'notes.bin'),
};
execFileSync(path.join(build, 'testkit', 'make_disk'), [discs.disc]);
fs.copyFileSync(discs.disc, discs.renamed);
fs.writeFileSync(discs.cut, fs.readFileSync(discs.disc).subarray(0, 1000));
fs.writeFileSync(discs.text, 'Not a disc at all.\n');
fs.writeFileSync(discs.large, Buffer.alloc((4 << 20) + 1));
fs.writeFileSync(discs.other, 'Not a disc at all.\n');

// A program's output: {out, stdout} or, when it fails, {error, stdout},
// error its message without the newline. `input` is its standard input,
// when given.
function run(program, args, input, cwd) {
  const result = spawnSync(program, args, { input, cwd, maxBuffer: 1 << 28 });
  assert.ok(result.error === undefined, `${program}: ${result.error}`);
  return result.status === 0 ? { out: result.stdout, stdout: result.stdout }
                             : { error: result.stderr.toString().replace(/\n$/, ''), stdout: result.stdout };
}

// What tessly gives for a file, or for bytes on its standard input: {pbm}
// or {error}, the message without "tessly: " and the newline.
function commandLine(file, { ascii, double, invert } = {}) {
  const args = [ascii && '-a', double && '-d', invert && '-i'].filter(Boolean);
  const result = Buffer.isBuffer(file) ? run(tessly, args, file) : run(tessly, [...args, file]);
  return result.out ? { pbm: result.out } : { error: result.error.replace(/^tessly: /, '') };
}

// RGBA pixels as a PAM image (P7, RGB_ALPHA), as tessly-encode reads it.
const pam = (rgba, width, height) => Buffer.concat([
  Buffer.from(`P7\nWIDTH ${width}\nHEIGHT ${height}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n`),
  Buffer.from(rgba.buffer, rgba.byteOffset, rgba.byteLength)]);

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

// RGBA pixels as a PNG: 8 bits a sample, colour type 6, no filter, and
// unless given (as [type, data]) no other chunk.
function pngOf(rgba, width, height, chunks = []) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 6;
  const lines = Buffer.alloc(height * (4 * width + 1));
  for (let y = 0; y < height; y++) {
    Buffer.from(rgba.buffer, rgba.byteOffset + 4 * width * y, 4 * width).copy(lines, y * (4 * width + 1) + 1);
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
                        ...chunks.map(([type, data]) => chunk(type, data)), chunk('IDAT', zlib.deflateSync(lines)),
                        chunk('IEND', Buffer.alloc(0))]);
}

// width x height RGBA pixels, each from pixel(x, y): [r, g, b, a].
function pixels(width, height, pixel) {
  const rgba = new Uint8ClampedArray(4 * width * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      rgba.set(pixel(x, y), 4 * (y * width + x));
    }
  }
  return rgba;
}

// A PNG as a raw PBM, with its header fields and its pHYs chunk's bytes (or
// null); every chunk's CRC checked.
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
  // A pHYs chunk, when there is one, right after IHDR.
  const phys = chunks[1] && chunks[1].type === 'pHYs' ? Array.from(chunks[1].data) : null;
  assert.deepEqual(chunks.map((c) => c.type).filter((t, i, all) => t !== all[i - 1]),
                   ['IHDR', ...(phys ? ['pHYs'] : []), 'IDAT', 'IEND']);
  const ihdr = chunks[0].data;
  const header = {
    width: ihdr.readUInt32BE(0), height: ihdr.readUInt32BE(4), depth: ihdr[8], colour: ihdr[9],
    methods: [ihdr[10], ihdr[11], ihdr[12]], phys,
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

// A Python 3 that has Pillow (Debian's python3-pil is in /usr/bin), or
// null, said once, when there is none; under CI there must be one.
let pillowFound;
function withPillow() {
  if (pillowFound === undefined) {
    pillowFound = ['python3', '/usr/bin/python3'].find((python) =>
      spawnSync(python, ['-c', 'import PIL']).status === 0) || null;
    if (pillowFound === null) {
      assert.notEqual(process.env.CI, 'true', 'Pillow (python3-pil) is not installed, and CI must run every check');
      console.log('skipped: the PNG read back by Pillow (python3-pil is not installed)');
    }
  }
  return pillowFound;
}

const launchOptions = {
  executablePath: chromium,
  headless: true,
  userDataDir: path.join(work, 'profile'),
  args: [
    ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []),
    '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
  ],
};
const browser = await puppeteer.launch(launchOptions);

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

// The picture drawn in a frame (a column of canvases), as a raw PBM.
async function frameBits(page, frame) {
  const data = await page.evaluate((frame) => {
    const canvases = document.querySelector(frame).querySelectorAll('canvas');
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
  }, frame);
  assert.ok(!data.error, data.error);
  return Buffer.concat([Buffer.from(`P4\n${data.width} ${data.height}\n`), Buffer.from(data.bits, 'base64')]);
}

// Waits until the page has drawn every frame for the window as it is now:
// four frames of the screen in a row with nothing being drawn.
const viewsDrawn = (page) => page.evaluate(() => new Promise((resolve) => {
  let calm = 0;
  const tick = () => {
    calm = document.getElementById('pictures').hasAttribute('aria-busy') ? 0 : calm + 1;
    if (calm >= 4) {
      resolve();
    } else {
      requestAnimationFrame(tick);
    }
  };
  requestAnimationFrame(tick);
}));

// The picture drawn in a card at its own pixels, one screen pixel a pixel
// (the zoom 1x on a screen of one pixel to a CSS pixel), the card brought
// into the window, where the pictures are drawn.
async function drawnBits(page, index) {
  const card = `#pictures > li:nth-child(${index + 1})`;
  if (await page.$eval('input[name="zoom"][value="1"]', (radio) => !radio.checked)) {
    await page.click('input[name="zoom"][value="1"]');
  }
  await page.$eval(card, (li) => li.scrollIntoView());
  await viewsDrawn(page);
  return frameBits(page, `${card} .frame`);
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

// Presses Tab `presses` times from the top of the page: the controls
// reached (by id, name-value or class), each with a visible focus ring of
// at least 3:1 against every background it meets. Returns their ids.
async function focusRings(page, presses) {
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  const reached = new Map();
  for (let i = 0; i < presses; i++) {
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
  for (const [id, seen] of reached) {
    assert.ok(seen.visible && seen.style !== 'none' && seen.width >= 2, `${id} shows no focus ring`);
    assert.ok(seen.offset >= 1, `${id}'s ring touches the control`);
    for (const background of seen.backgrounds) {
      const ratio = contrast(seen.ring, background);
      assert.ok(ratio >= 3, `${id}'s ring ${seen.ring} on ${background}: ${ratio.toFixed(2)}:1`);
    }
  }
  return [...reached.keys()];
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
  // tessly gives the same message with the same pixel limit.
  for (const file of [files.huge, files.over]) {
    assert.equal((await convertInPage(page, file, { double: true })).error, tooLarge[file]);
    const limited = spawnSync(tessly, ['-d', file], { env: { ...process.env, TESSLY_MAX_PIXELS: '67108864' } });
    assert.equal(limited.stderr.toString(), `tessly: ${tooLarge[file]}\n`);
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
  // A 64 MiB plane, a picture of as many pixels as the page takes: its
  // worker is ended, and the next one starts small.
  const big = await page.evaluate(async (data) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const before = await window.tessly.memory();
    const r = await window.tessly.convert(bytes, {});
    return { before, after: await window.tessly.memory(), size: r.pbm ? r.pbm.length : r.error };
  }, toPage(mda(2048, 4096, '3', fills(2048, 0x81))));
  assert.equal(big.size, 'P4\n32768 2048\n'.length + 32768 * 2048 / 8);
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
                   ['', 'tessly: Unexpected end of MDA file', `tessly: ${tooLarge[files.huge]}`, '']);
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
    if (['button', 'checkbox', 'radio', 'image', 'tab'].includes(node.role)) {
      names.push(`${node.role}: ${node.name}`);
    }
    (node.children || []).forEach(walk);
  };
  walk(await page.accessibility.snapshot());
  for (const name of ['tab: Show pictures', 'tab: Make an MDA file', 'button: Choose files…', 'checkbox: Double height (the PCW\'s tall pixels)',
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
  const reached = await focusRings(page, 60);
  // The zoom is 1x since the pictures drawn were compared.
  for (const control of ['tab-show', 'choose', 'double', 'invert', 'zoom-1', 'zip', 'format-png', 'clear',
                         'frame', 'png', 'pbm', 'remove quiet']) {
    assert.ok(reached.includes(control), `${control} is not reached (reached: ${reached.join(', ')})`);
  }
});

await step('zoom: 1x and 2x with crisp pixels, fit drawn at the screen\'s pixels', async () => {
  const look = async () => {
    await viewsDrawn(page);
    return page.$eval('#pictures canvas', (c) => ({
      width: c.getBoundingClientRect().width, pixels: c.width, rendering: getComputedStyle(c).imageRendering,
    }));
  };
  await page.click('input[name="zoom"][value="2"]');
  assert.deepEqual(await look(), { width: 1440, pixels: 720, rendering: 'pixelated' });
  await page.click('input[name="zoom"][value="1"]');
  assert.deepEqual(await look(), { width: 720, pixels: 720, rendering: 'pixelated' });
  // Fit: as wide as the card's room (less the frame's border), at one
  // canvas pixel a screen pixel, which the browser does not resample.
  await page.click('input[name="zoom"][value="fit"]');
  const room = await page.$eval('#pictures li', (li) => {
    const style = getComputedStyle(li);
    return li.getBoundingClientRect().width - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) -
           parseFloat(style.borderLeftWidth) - parseFloat(style.borderRightWidth) - 2;
  });
  assert.ok(room < 720, `the card has room for ${room} pixels`);
  assert.deepEqual(await look(), { width: Math.floor(room), pixels: Math.floor(room), rendering: 'auto' });
});

await step('Save PBM and Save PNG download the command line\'s picture; PNG is 1-bit greyscale', async () => {
  await allowDownloads(page);
  await page.click('#pictures li:first-child button.pbm');
  assert.ok((await saved('pcw-screen.pbm')).equals(commandLine(files.mda, { invert: true }).pbm),
            'the saved PBM differs from tessly -i');
  await page.click('#pictures li:first-child button.png');
  const bytes = await saved('pcw-screen.png');
  const png = pngAsPbm(bytes);
  // Without double height the PCW's pixels are twice as tall as wide: a
  // pHYs chunk says so, two pixels a unit across for one down.
  assert.deepEqual(png.header, { width: 720, height: 256, depth: 1, colour: 0, methods: [0, 0, 0],
                                 phys: [0, 0, 0, 2, 0, 0, 0, 1, 0] });
  assert.ok(png.pbm.equals(commandLine(files.mda, { invert: true }).pbm), 'the PNG\'s pixels differ from tessly -i');
  assert.equal(await status(page), 'Saved pcw-screen.png.');
  // Pillow reads it so; with double height the pixels are square, and there
  // is no chunk.
  const pillow = withPillow();
  if (pillow !== null) {
    const file = path.join(work, 'tall.png');
    fs.writeFileSync(file, bytes);
    const read = spawnSync(pillow, ['-c', 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); ' +
                                    'print(im.size, im.mode, im.info.get("aspect"), im.info.get("dpi"))', file],
                           { encoding: 'utf8' });
    assert.equal(read.stdout.trim(), '(720, 256) 1 (2, 1) None', read.stderr);
  }
  await page.click('#double');
  await waitForPictures(page, 5);
  await page.click('#pictures li:first-child button.png');
  assert.equal(pngAsPbm(await saved('pcw-screen.png')).header.phys, null);
  await page.click('#double');
  await waitForPictures(page, 5);
});

await step('Save all as ZIP: one PNG, or one PBM, per picture, each the command line\'s', async () => {
  await page.click('#zip');
  const pngs = unzip(await saved('pictures.zip'));
  // BROKEN.MDA and HUGE.MDA were refused; two names end in pcw-screen, and
  // the second takes ~2 as tessly-disk's names do.
  assert.deepEqual(pngs.map((e) => e.name), ['pcw-screen.png', 'pcw-screen~2.png', 'DROPPED.png']);
  for (const [entry, file] of [[pngs[0], files.mda], [pngs[1], files.mdp], [pngs[2], files.mda]]) {
    const png = pngAsPbm(entry.data);
    assert.equal(png.header.depth, 1);
    assert.deepEqual(png.header.phys, [0, 0, 0, 2, 0, 0, 0, 1, 0]);
    assert.ok(png.pbm.equals(commandLine(file, { invert: true }).pbm), `${entry.name} differs from tessly -i`);
  }
  await page.click('input[name="format"][value="pbm"]');
  await page.click('#zip');
  const pbms = unzip(await saved('pictures.zip'));
  assert.deepEqual(pbms.map((e) => [e.name, e.method]),
                   [['pcw-screen.pbm', 8], ['pcw-screen~2.pbm', 8], ['DROPPED.pbm', 8]]);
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

// Changes a file the page has been given, so that the browser refuses to
// read it. The browser knows a change by the file's time, which the file
// system keeps only to a few milliseconds: moved on by a minute, the change
// cannot be missed.
function changeOnDisk(file) {
  const chosen = fs.statSync(file).mtime;
  fs.appendFileSync(file, 'changed');
  fs.utimesSync(file, chosen, new Date(chosen.getTime() + 60000));
}

await step('a file that cannot be read says so in its card; the others still show', async () => {
  const other = await openPage();
  // The page reads a file when its turn comes: the change is held back
  // until the file has changed on disk, which makes the browser refuse it.
  await other.evaluate(() => window.addEventListener('change', (e) => e.stopImmediatePropagation(),
                                                     { capture: true, once: true }));
  await upload(other, files.mda, files.unread, files.mdp);
  changeOnDisk(files.unread);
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
                   [['refused', `tessly: ${tooLarge[files.over]}`], ['drawn', '']]);
  const after = await other.evaluate(() => window.tessly.memory());
  assert.deepEqual([after.workers, after.memory], [before.workers, before.memory]);
  await other.close();
});

await step('the output limit: pictures kept while they fit, the one that does not and each one after it say ' +
           'so, removing a picture makes room; window.tessly.convert and setLimits take the limits', async () => {
  const other = await openPage();
  assert.deepEqual(await other.evaluate(() => window.tessly.limits()),
                   { maxPixels: 67108864, maxOutput: 268435456, held: 0 });
  // Five screens with double height, 46,091 bytes of PBM each, and room
  // for two of them.
  const copies = ['A', 'B', 'C', 'D', 'E'].map((name) => path.join(work, 'files', `${name}.MDA`));
  copies.forEach((copy) => fs.copyFileSync(files.mda, copy));
  const size = commandLine(files.mda, { double: true }).pbm.length;
  assert.equal(size, 46091);
  assert.deepEqual(await other.evaluate(() => window.tessly.setLimits({ maxOutput: 100000 })),
                   { maxPixels: 67108864, maxOutput: 100000, held: 0 });
  await upload(other, ...copies);
  await waitForPictures(other, 5);
  const notKept = 'Not kept: its 46091 bytes would pass the output limit of 100000 bytes (7818 left; removing ' +
                  'pictures makes room)';
  const notConverted = 'Not converted: the output limit of 100000 bytes was reached (removing pictures makes room)';
  assert.deepEqual((await cards(other)).map((c) => [c.state, c.message, c.png]), [
    ['drawn', '', true], ['drawn', '', true], ['over', notKept, false], ['left', notConverted, false],
    ['left', notConverted, false],
  ]);
  assert.equal(await status(other), '2 shown, 0 refused, 3 left out at the output limit of 100000 bytes ' +
                                    '(removing pictures makes room).');
  assert.equal((await other.evaluate(() => window.tessly.limits())).held, 2 * size);
  // Removing one makes room for the next, in the order of the list.
  await other.click('#pictures li:first-child button.remove');
  await waitForPictures(other, 4);
  assert.deepEqual((await cards(other)).map((c) => [c.name, c.state]),
                   [['B.MDA', 'drawn'], ['C.MDA', 'drawn'], ['D.MDA', 'over'], ['E.MDA', 'left']]);
  // Lifted: every one is converted.
  assert.equal((await other.evaluate(() => window.tessly.setLimits({ maxOutput: 0 }))).maxOutput, 0);
  await waitForPictures(other, 4);
  assert.deepEqual(await states(other), ['drawn', 'drawn', 'drawn', 'drawn']);
  assert.equal((await other.evaluate(() => window.tessly.limits())).held, 4 * size);
  // A pixel limit of a script's own: tessly's words with TESSLY_MAX_PIXELS.
  const limited = spawnSync(tessly, [files.mda], { env: { ...process.env, TESSLY_MAX_PIXELS: '100000' } });
  assert.equal(`tessly: ${(await convertInPage(other, files.mda, { maxPixels: 100000 })).error}\n`,
               limited.stderr.toString());
  const past = path.join(work, 'files', 'PAST.MDA'); // 32768 x 2100, just past the default limit
  fs.writeFileSync(past, mda(2100, 4096, '3', fills(2100, 0x0f)));
  assert.match((await convertInPage(other, past, {})).error, /^Picture too large: 32768 x 2100 pixels/);
  assert.ok((await convertInPage(other, past, { maxPixels: 0 })).pbm, 'refused without a limit');
  const refused = await other.evaluate(async () => [
    (await window.tessly.convert(new Uint8Array(4), { maxPixels: -1 })).error,
    (await window.tessly.convert(new Uint8Array(4), { maxPixels: 1.5 })).error,
    window.tessly.setLimits({ maxOutput: '1G' }).error, window.tessly.setLimits(null).error,
    window.tessly.setLimits({ maxPixels: 2 ** 60 }).error, window.tessly.setLimits({ maxPixels: NaN }).error,
    window.tessly.setLimits({ maxOutput: -1 }).error, window.tessly.setLimits({ maxOutput: 0.5 }).error,
  ]);
  assert.ok(refused.every((e) => /^tessly\.(convert|setLimits): /.test(e)), refused.join('\n'));
  // None of them changed the limits.
  assert.deepEqual(await other.evaluate(() => window.tessly.limits()),
                   { maxPixels: 67108864, maxOutput: 0, held: 4 * size });
  await other.close();
});

await step('the disc of hostile pictures (60 that each claim 268 M pixels): each one refused at the pixel limit ' +
           'at no cost; without it, the output limit keeps one and names the others as tessly-disk -c does',
           async () => {
  const picture = Buffer.concat([mda(1024, 32767, '3', [0x00, 0xff, ...Buffer.alloc(1023, 3)])]);
  assert.equal(picture.length, 1157);
  const one = path.join(work, 'files', 'hostile.mda');
  fs.writeFileSync(one, picture);
  const disc = path.join(work, 'files', 'hostile.dsk');
  const names = Array.from({ length: 60 }, (_, n) => `P${String(n).padStart(2, '0')}.MDA`);
  execFileSync(path.join(build, 'testkit', 'make_disk'), ['--180k', disc, ...names.map((name) => `${name}=${one}`)]);
  const other = await openPage();
  const before = await other.evaluate(() => window.tessly.memory());
  await upload(other, disc);
  await waitForPictures(other, 61, 60000);
  const tooMany = 'tessly: Picture too large: 262136 x 2048 pixels, more than the limit of 67108864 pixels';
  assert.deepEqual((await cards(other)).slice(1).map((c) => [c.state, c.message]),
                   Array(60).fill(['refused', tooMany]));
  const after = await other.evaluate(() => window.tessly.memory());
  assert.deepEqual([after.workers, after.memory], [before.workers, before.memory]);
  // Without the pixel limit and double height, each is 33 MB of PBM: with
  // an output limit of 40 MiB, the first is kept (too large to draw), the
  // second is not, and no other is converted; tessly-disk -c says the same.
  await other.click('#double');
  await other.evaluate(() => window.tessly.setLimits({ maxPixels: 0, maxOutput: 40 * 2 ** 20 }));
  await waitForPictures(other, 61, 120000);
  const shown = (await cards(other)).slice(1);
  assert.deepEqual(shown.slice(0, 1).map((c) => [c.state, c.png]), [['unshown', true]]);
  const run = spawnSync(tesslyDisk, ['-c', path.join(work, 'hostile-c'), '--max-pixels=0', '--max-output=40M', disc],
                        { encoding: 'utf8' });
  assert.equal(run.status, 1);
  const words = run.stderr.trim().split('\n').map((line) => line.replace(/^tessly-disk: 0:P\d\d\.MDA: /, ''));
  assert.equal(words.length, 59);
  assert.deepEqual([shown[1].state, shown[1].message.replace(/^Not kept: /, 'not written: ')
    .replace('removing pictures makes room', '--max-output sets the limit')], ['over', words[0]]);
  for (const [i, card] of shown.slice(2).entries()) {
    assert.deepEqual([card.state, card.message.replace(/^Not converted: /, 'not converted: ')
      .replace(' (removing pictures makes room)', '')], ['left', words[i + 1]]);
  }
  assert.equal((await other.evaluate(() => window.tessly.limits())).held, 33553423);
  await other.close();
});

// The canvases of the first card: each one's size, its size on the page in
// CSS pixels, how the browser scales it, and the greys it holds (how many
// pixels of each).
const shownGreys = (page) => page.$$eval('#pictures li:first-child canvas', (canvases) => canvases.map((c) => {
  const copy = new OffscreenCanvas(c.width, c.height);
  const context = copy.getContext('2d');
  context.drawImage(c, 0, 0);
  const pixels = context.getImageData(0, 0, c.width, c.height).data;
  const greys = {};
  for (let i = 0; i < pixels.length; i += 4) {
    greys[pixels[i]] = (greys[pixels[i]] || 0) + 1;
  }
  return { width: c.width, height: c.height, css: c.getBoundingClientRect().width, greys,
           rendering: getComputedStyle(c).imageRendering, dpr: window.devicePixelRatio };
}));

await step('a picture shown smaller is drawn at the screen\'s pixels, each the average of the light it covers: a ' +
           'fine checkerboard an even grey of half the light, at 1, 1.5 and 2 screen pixels a CSS pixel, drawn ' +
           'again as the window changes; at 1x and 2x crisp', async () => {
  for (const dpr of [1, 2]) {
    const other = await openPage({ width: 300, height: 800, deviceScaleFactor: dpr });
    await upload(other, files.checks);
    await waitForPictures(other, 1);
    // As the window changes: narrow, wide, and on another screen. (The
    // browser's emulation of a screen tells the page nothing of a new
    // devicePixelRatio alone, as the zoom or a move to another screen does:
    // the window's width changes with it here.)
    for (const [width, ratio] of [[300, dpr], [1100, dpr], [1000, 1.5]]) {
      await other.setViewport({ width, height: 800, deviceScaleFactor: ratio });
      await viewsDrawn(other);
      const shown = await shownGreys(other);
      assert.equal(shown.length, 1);
      const [{ width: cols, height: rows, css, greys, rendering }] = shown;
      const where = `${width} CSS pixels wide, ${ratio} a CSS pixel: ${JSON.stringify(shown[0])}`;
      assert.equal(shown[0].dpr, ratio);
      assert.ok(cols < 720 && cols === css * ratio && rows === Math.round(512 * cols / 720), where);
      // Not moiré, not the 128 of gamma: the grey of half the light.
      assert.deepEqual([Object.keys(greys), rendering], [['188'], 'auto'], where);
    }
    await other.close();
  }
  // At 1x and 2x, whole screen pixels a pixel: the picture's own pixels,
  // enlarged crisply by the browser; at 1x on 1.5 screen pixels a CSS
  // pixel, drawn at the screen's pixels, which mostly each show one pixel.
  const other = await openPage({ width: 1700, height: 800, deviceScaleFactor: 2 });
  await upload(other, files.checks);
  await waitForPictures(other, 1);
  for (const [factor, ratio, expected] of [['1', 2, [720, 720, 'pixelated']], ['2', 2, [720, 1440, 'pixelated']],
                                           ['1', 1.5, [1080, 720, 'auto']]]) {
    await other.setViewport({ width: 1700, height: 800, deviceScaleFactor: ratio });
    await other.click(`input[name="zoom"][value="${factor}"]`);
    await viewsDrawn(other);
    const [shown] = await shownGreys(other);
    assert.deepEqual([shown.width, shown.css, shown.rendering], expected, `${factor}x at ${ratio}`);
    const pure = (shown.greys[0] || 0) + (shown.greys[255] || 0);
    assert.ok(pure >= shown.width * shown.height * (ratio === 2 ? 1 : 0.4), `${factor}x at ${ratio}: ${pure} pure`);
  }
  await other.close();
  // Where scroll bars take room (the tests' browser hides them unless
  // asked), a picture taller than its frame is fitted beside the frame's
  // bar, with nothing to scroll across.
  const tall = path.join(work, 'files', 'LONG.MDA');
  fs.writeFileSync(tall, mda(1024, 90, '3', noise(1024, 90)));
  const barred = await puppeteer.launch({ ...launchOptions, userDataDir: path.join(work, 'profile-bars'),
                                          ignoreDefaultArgs: ['--hide-scrollbars'] });
  try {
    const withBars = await barred.newPage();
    await withBars.setViewport({ width: 1100, height: 900 });
    await withBars.goto(`file://${pagePath}`);
    await withBars.evaluate(() => window.tessly.ready);
    await upload(withBars, tall);
    await waitForPictures(withBars, 1);
    await viewsDrawn(withBars);
    const frame = await withBars.$eval('#pictures .frame', (f) => {
      const li = f.parentElement;
      const style = getComputedStyle(li);
      return {
        across: f.scrollWidth - f.clientWidth, bar: f.offsetWidth - f.clientWidth - 2, canvas: f.firstChild.width,
        room: li.getBoundingClientRect().width - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) -
              parseFloat(style.borderLeftWidth) - parseFloat(style.borderRightWidth) - 2,
      };
    });
    assert.ok(frame.bar > 0, JSON.stringify(frame));
    assert.deepEqual([frame.across, frame.canvas], [0, Math.floor(frame.room - frame.bar)], JSON.stringify(frame));
  } finally {
    await barred.close();
  }
});

await step('pictures are drawn as they come near the window or their mode is shown, and let go away from it ' +
           'once many are kept: the canvases stay bounded however many large pictures the page holds', async () => {
  // Six pictures of 720 x 32768 pixels with double height, 23.6 M canvas
  // pixels each at 1x, in one column: 141 M in all.
  const other = await openPage({ width: 500, height: 600 });
  await other.click('input[name="zoom"][value="1"]');
  const copies = [1, 2, 3, 4, 5, 6].map((n) => path.join(work, 'files', `TALL${n}.MDA`));
  copies.forEach((copy) => fs.copyFileSync(files.tall, copy));
  await upload(other, ...copies);
  await waitForPictures(other, 6, 120000);
  await viewsDrawn(other);
  const drawn = () => other.$$eval('#pictures > li', (items) => items.map((li) =>
    Array.from(li.querySelectorAll('canvas')).reduce((sum, c) => sum + c.width * c.height, 0)));
  const atTop = await drawn();
  assert.deepEqual(await states(other), Array(6).fill('drawn'));
  assert.equal(atTop[0], 720 * 32768);
  assert.equal(atTop[5], 0, 'the last picture, far from the window, is drawn');
  await other.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await viewsDrawn(other);
  const atEnd = await drawn();
  assert.equal(atEnd[5], 720 * 32768, 'the last picture is not drawn once near');
  assert.ok(atEnd.reduce((a, b) => a + b) <= 2 ** 26, `${atEnd.join(' + ')} canvas pixels kept`);
  assert.equal(atEnd[0], 0, 'the first picture, far away, is kept drawn');
  // And back: the first is drawn again, the command line's picture.
  assert.ok((await drawnBits(other, 0)).equals(commandLine(files.tall, { double: true }).pbm));
  await other.close();
  // A picture converted while the other mode is shown is drawn once its
  // mode is.
  const hidden = await openPage();
  await hidden.click('#tab-make');
  await upload(hidden, files.mda);
  await waitForPictures(hidden, 1);
  assert.equal(await hidden.$$eval('#pictures canvas', (c) => c.length), 0);
  await hidden.click('#tab-show');
  assert.ok((await drawnBits(hidden, 0)).equals(commandLine(files.mda, { double: true }).pbm));
  await hidden.close();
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
  // Fitted, and taller than its frame: drawn beside the frame's scroll bar,
  // with nothing to scroll across.
  await viewsDrawn(other);
  const frame = await other.$eval('#pictures .frame', (f) => ({
    across: f.scrollWidth - f.clientWidth, down: f.scrollHeight > f.clientHeight, canvas: f.querySelector('canvas').width,
  }));
  assert.deepEqual([frame.across, frame.down], [0, true], JSON.stringify(frame));
  assert.ok(frame.canvas < 720, JSON.stringify(frame));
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

// What `tessly-disk IMAGE NAME` gives: {out}, the file's bytes, or {error}.
const discFile = (image, name) => run(tesslyDisk, [image, name]);

// Watches the page's long tasks: window.longTasks, their durations.
const watchLongTasks = (page) => page.evaluate(() => {
  window.longTasks = [];
  new PerformanceObserver((entries) => {
    window.longTasks.push(...entries.getEntries().map((e) => e.duration));
  }).observe({ type: 'longtask' });
});
async function noLongTask(page) {
  await new Promise((r) => setTimeout(r, 300));
  const tasks = await page.evaluate(() => window.longTasks);
  assert.ok(Math.max(0, ...tasks) < 400, `long tasks of ${tasks.map(Math.round).join(', ')} ms`);
}

// The pictures of the test kit's disc, as the page titles them: by the name
// that tessly-disk finds each by, the user area only where two share a name.
const discPictures = ['A:B*C?.MDA', 'AUX.MDA', 'CON.MDA', 'CUT.MDA', '0:SCREEN.MDA', 'SCREEN.MDP', 'PAGE.MDP',
                      '3:SCREEN.MDA', 'BROKEN.MDA'];
const discPage = await openPage();

await step('a disc image: every picture in a card of its own, as tessly-disk and tessly show it, damaged ones ' +
           'with their messages; the other files listed with their sizes', async () => {
  await watchLongTasks(discPage);
  await upload(discPage, discs.disc);
  await waitForPictures(discPage, 1 + discPictures.length);
  const shown = await cards(discPage);
  assert.deepEqual(shown.map((c) => c.name), ['disc.dsk', ...discPictures.map((name) => `disc.dsk: ${name}`)]);
  assert.deepEqual([shown[0].state, shown[0].message, shown[0].frame, shown[0].png, shown[0].pbm],
                   ['disk', '', false, false, false]);
  const refused = [];
  for (const [i, name] of discPictures.entries()) {
    const card = shown[i + 1];
    const bytes = discFile(discs.disc, name);
    const expected = bytes.out ? commandLine(bytes.out, { double: true }) : {};
    if (expected.pbm) {
      assert.equal(card.state, 'drawn', name);
      assert.ok((await drawnBits(discPage, i + 1)).equals(expected.pbm), `${name} differs from tessly-disk | tessly -d`);
    } else {
      // tessly-disk's words when the file cannot be read, else tessly's.
      const message = bytes.error || `tessly: ${expected.error}`;
      assert.deepEqual([card.state, card.message], ['refused', message], name);
      refused.push(`${card.name} (${message})`);
    }
  }
  assert.deepEqual(refused.map((r) => r.replace(/ \(.*/, '')), ['disc.dsk: CUT.MDA', 'disc.dsk: BROKEN.MDA']);
  assert.match(refused[1], /\(tessly-disk: 5:BROKEN\.MDA: block 4096 is past the end of the disc/);
  assert.equal(await status(discPage), `7 shown, 2 refused. Refused: ${refused.join('; ')}.`);
  // Every file on the disc is a card or a line of the disc's card, with the
  // size that tessly-disk lists and the bytes it writes for that name.
  const listing = run(tesslyDisk, [discs.disc]).stdout.toString();
  const lines = listing.trim().split('\n').map((line) => line.split(/\s+/).slice(0, 2));
  const others = await discPage.$$eval('#pictures > li:first-child table.files tbody tr',
                                       (rows) => rows.map((row) => [row.cells[0].textContent, row.cells[1].textContent]));
  assert.deepEqual(others, [['..', '5'], ['LPT1.TXT', '20,000'], ['NUL', '300']]);
  assert.equal(lines.length, discPictures.length + others.length);
  for (const [name, size] of others) {
    assert.ok(lines.some(([listed, listedSize]) => listed === `0:${name}` && listedSize === size.replace(/,/g, '')),
              `${name} ${size} is not in the listing`);
    assert.equal(discFile(discs.disc, name).out.length, Number(size.replace(/,/g, '')), name);
  }
  assert.equal(await discPage.$eval('#pictures > li:first-child .facts', (p) => p.textContent),
               `${fs.statSync(discs.disc).size.toLocaleString('en')} bytes · disc image, 12 files, 9 pictures among them`);
  await noLongTask(discPage);
});

await step('a disc\'s pictures: re-converted with the options, saved, and zipped as tessly-disk -c writes them; ' +
           'Remove takes one picture, or the disc with all of its pictures', async () => {
  await allowDownloads(discPage);
  await discPage.click('#invert');
  await waitForPictures(discPage, 1 + discPictures.length);
  const screen = discPictures.indexOf('0:SCREEN.MDA') + 1;
  const expected = commandLine(discFile(discs.disc, '0:SCREEN.MDA').out, { double: true, invert: true }).pbm;
  assert.ok((await drawnBits(discPage, screen)).equals(expected), '0:SCREEN.MDA differs from tessly -d -i');
  // Named as tessly-disk -c names it (SCREEN.MDA and SCREEN.MDP share user
  // area 0), after the disc's name: its path in a ZIP joined with _.
  await discPage.click(`#pictures > li:nth-child(${screen + 1}) button.png`);
  assert.ok(pngAsPbm(await saved('disc_SCREEN.MDA.png')).pbm.equals(expected));
  const page3 = discPictures.indexOf('3:SCREEN.MDA') + 1;
  await discPage.click(`#pictures > li:nth-child(${page3 + 1}) button.pbm`);
  assert.ok((await saved('disc_3_SCREEN.pbm')).equals(
    commandLine(discFile(discs.disc, '3:SCREEN.MDA').out, { double: true, invert: true }).pbm));
  // The ZIP of PBMs: the files and folders that tessly-disk -c writes, in a
  // folder named after the image, but for the names of Windows devices,
  // which take a _ in a ZIP (Explorer would not extract CON.pbm).
  const folder = path.join(work, 'disc-c');
  run(tesslyDisk, ['-c', folder, '-d', '-i', discs.disc]);
  const written = fs.readdirSync(folder, { recursive: true })
    .filter((f) => fs.statSync(path.join(folder, f)).isFile()).map((f) => f.split(path.sep).join('/')).sort();
  await discPage.click('input[name="format"][value="pbm"]');
  await discPage.click('#zip');
  const entries = unzip(await saved('pictures.zip'));
  const inZip = (f) => `disc/${f.replace(/^(CON|AUX)\./, '$1_.')}`;
  assert.deepEqual(entries.map((e) => e.name).sort(), written.map(inZip).sort());
  assert.ok(written.includes('CON.pbm') && written.includes('AUX.pbm'), 'the disc has no CON.MDA and AUX.MDA');
  for (const f of written) {
    assert.ok(entries.find((e) => e.name === inZip(f)).data.equals(fs.readFileSync(path.join(folder, f))), f);
  }
  await discPage.click('input[name="format"][value="png"]');
  // Remove one picture, then the disc.
  await discPage.click('#pictures > li:nth-child(4) button.remove');
  assert.deepEqual((await cards(discPage)).map((c) => c.name).slice(2, 4), ['disc.dsk: AUX.MDA', 'disc.dsk: CUT.MDA']);
  assert.equal(await discPage.evaluate(() => document.activeElement.getAttribute('aria-label')),
               'Remove disc.dsk: CUT.MDA');
  assert.equal(await discPage.$eval('#pictures > li:first-child button.remove', (b) => b.getAttribute('aria-label')),
               'Remove disc.dsk and its pictures');
  await discPage.click('#pictures > li:first-child button.remove');
  assert.equal((await cards(discPage)).length, 0);
  assert.equal(await status(discPage), 'No pictures: choose or drop MDA, MDP and DSK files.');
  await discPage.close();
});

await step('disc images known by their bytes; damaged ones refused in tessly-disk\'s words while the rest show',
           async () => {
  const other = await openPage();
  await upload(other, discs.cut, discs.text, discs.renamed, discs.large, discs.other, files.mda);
  // Double height off while the images are read: every picture is shown
  // without it.
  await other.click('#double');
  await waitForPictures(other, 6 + discPictures.length, 60000);
  const shown = await cards(other);
  const page = discPictures.indexOf('PAGE.MDP') + 3;
  assert.equal(shown[page].name, 'DISC.IMG: PAGE.MDP');
  assert.ok((await drawnBits(other, page)).equals(commandLine(discFile(discs.disc, 'PAGE.MDP').out).pbm));
  assert.ok((await drawnBits(other, shown.length - 1)).equals(commandLine(files.mda).pbm));
  // tessly-disk's message for each image, named as the page was given it.
  const imageError = (file) => run(tesslyDisk, [path.basename(file)], undefined, path.dirname(file)).error;
  assert.deepEqual(shown.map((c) => [c.name, c.state]), [
    ['cut.dsk', 'refused'], ['notes.dsk', 'refused'], ['DISC.IMG', 'disk'],
    ...discPictures.map((name) => [`DISC.IMG: ${name}`, /^(CUT|BROKEN)/.test(name) ? 'refused' : 'drawn']),
    ['large.dsk', 'refused'], ['notes.bin', 'refused'], ['pcw-screen.mda', 'drawn'],
  ]);
  const messages = shown.filter((c) => !c.name.startsWith('DISC.IMG')).map((c) => c.message);
  assert.deepEqual(messages, [imageError(discs.cut), imageError(discs.text), imageError(discs.large),
                              // Neither named nor made as a disc image: a file tessly refuses.
                              `tessly: ${commandLine(discs.other).error}`, '']);
  assert.match(messages[0], /^tessly-disk: cut\.dsk: the directory cannot be read: /);
  assert.match(messages[1], /^tessly-disk: notes\.dsk: not a disk image/);
  assert.match(messages[2], /^tessly-disk: large\.dsk: too large for a disk image/);
  assert.match(await status(other), /^8 shown, 6 refused\. Refused: cut\.dsk \(tessly-disk: cut\.dsk: /);
  await other.close();
});

await step('a ZIP of pictures and discs with hostile names: Python\'s zipfile extracts every entry inside its ' +
           'folder, no name is both a file and a folder, none meets another letter case aside', async () => {
  const other = await openPage();
  await allowDownloads(other);
  const picture = fs.readFileSync(files.mda);
  const disc = fs.readFileSync(discs.disc);
  const long = `${'L'.repeat(300)}.mda`;
  const given = [
    ['..\\..\\evil.dsk', disc], ['...dsk', disc], ['x.pbm.dsk', disc], ['..\\..\\loose.mda', picture],
    ['x.mda', picture], ['CON.mda', picture], ['nul.txt.mda', picture], ['com1 .mda', picture],
    ['a\u0001b\u202e.mda', picture], ['A.mda', picture], ['a.MDA', picture], ['.hidden.mda', picture],
    ['c:\\d|e*f?g"h<i>j.mda', picture], [long, picture],
  ];
  await other.evaluate((given) => {
    const transfer = new DataTransfer();
    for (const [name, data] of given) {
      transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
    }
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, given.map(([name, data]) => [name, data.toString('base64')]));
  const count = given.length + 3 * discPictures.length;
  await waitForPictures(other, count, 60000);
  await other.click('input[name="format"][value="pbm"]');
  await other.click('#zip');
  const zipPath = path.join(work, 'hostile.zip');
  fs.writeFileSync(zipPath, await saved('pictures.zip'));
  const names = unzip(fs.readFileSync(zipPath)).map((e) => e.name);
  // Every picture but the disc's two damaged ones, three times, is there.
  assert.equal(names.length, given.length - 3 + 3 * (discPictures.length - 2));
  const check = String.raw`
import os, re, sys, zipfile
archive, into = sys.argv[1], os.path.realpath(sys.argv[2])
problems = []
files, folders = set(), set()
with zipfile.ZipFile(archive) as z:
    for member in z.namelist():
        target = os.path.realpath(z.extract(member, into))
        if os.path.commonpath([into, target]) != into:
            problems.append('outside: ' + member)
        parts = member.split('/')
        for i, part in enumerate(parts):
            folded = '/'.join(parts[:i + 1]).upper()
            (files if i == len(parts) - 1 else folders).add(folded)
            if (part in ('', '.', '..') or part[0] == '.' or part[-1] in '. ' or len(part.encode()) > 255
                    or re.search(r'[\\:*?"<>|\x00-\x1f\x7f-\x9f\u202e]', part)
                    or re.fullmatch(r'(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])( *\..*)?', part, re.I)):
                problems.append('unsafe: ' + repr(part))
    if len({n.upper() for n in z.namelist()}) != len(z.namelist()):
        problems.append('two names meet, letter case aside')
for both in files & folders:
    problems.append('a file and a folder: ' + both)
print('\n'.join(problems))
`;
  const python = spawnSync('python3', ['-c', check, zipPath, path.join(work, 'hostile')], { encoding: 'utf8' });
  assert.equal(python.status, 0, python.stderr);
  assert.equal(python.stdout.trim(), '', `in ${names.join(', ')}`);
  // Some of what they became.
  for (const name of ['_._.._evil/SCREEN.MDA.pbm', '__/SCREEN.MDA.pbm', 'x.pbm/SCREEN.MDA.pbm', 'x~2.pbm',
                      '_._.._loose.pbm', 'CON_.pbm', 'nul_.txt.pbm', 'com1 _.pbm', 'a_b_.pbm', 'A.pbm', 'a~2.pbm',
                      '_hidden.pbm', 'c__d_e_f_g_h_i_j.pbm', '_._.._evil/CON_.pbm',
                      `${'L'.repeat(251)}.pbm`]) {
    assert.ok(names.includes(name), `no ${name} in ${names.join(', ')}`);
  }
  await other.close();
});

// Pictures to make MDA files of, as PNG files: a ramp from white at the
// top to black at the bottom, 720 wide (the width the page fits to, so
// its pixels are the page's), and one 100 x 60 whose left half is
// transparent and right half black.
const ramp = pixels(720, 400, (x, y) => {
  const g = Math.round(255 * (1 - y / 399));
  return [g, g, g, 255];
});
const rampFile = path.join(work, 'files', 'grey ramp-1.png');
fs.writeFileSync(rampFile, pngOf(ramp, 720, 400));
const halfFile = path.join(work, 'files', 'half clear.png');
fs.writeFileSync(halfFile, pngOf(pixels(100, 60, (x) => [0, 0, 0, x < 50 ? 0 : 255]), 100, 60));

// What tessly-encode makes of RGBA pixels given as a PAM file, with `args`.
function encoded(rgba, width, height, args) {
  const file = path.join(work, 'files', 'pixels.pam');
  fs.writeFileSync(file, pam(rgba, width, height));
  return run(tesslyEncode, [...args, file]);
}

// Waits until the page has made the file named `name` with the options
// now chosen, or said why it cannot.
async function madeFile(page, name) {
  await page.waitForFunction((name) => !document.getElementById('made').hasAttribute('aria-busy') &&
    document.getElementById('made-name').textContent.startsWith(`${name},`) &&
    document.getElementById('made-message').textContent !== 'Making…', { timeout: 30000 }, name);
}
async function saveMade(page, name) {
  await page.click('#make-save');
  return saved(name);
}
const uploadPicture = async (page, file) => (await page.$('#make-file')).uploadFile(file);
const madeFacts = (page) => page.$eval('#made-facts', (p) => p.textContent);

await step('a picture that cannot be read when it is made into an MDA file says so; the page goes on', async () => {
  const other = await openPage();
  await other.click('#tab-make');
  // The worker reads the picture when its turn comes: the change is held
  // back until the file has changed on disk, which makes the browser refuse
  // to read it.
  const gone = path.join(work, 'files', 'gone.png');
  fs.writeFileSync(gone, pngOf(pixels(16, 16, () => [0, 0, 0, 255]), 16, 16));
  await other.evaluate(() => window.addEventListener('change', (e) => e.stopImmediatePropagation(),
                                                     { capture: true, once: true }));
  await uploadPicture(other, gone);
  changeOnDisk(gone);
  await other.evaluate(() => document.getElementById('make-file').dispatchEvent(new Event('change')));
  await madeFile(other, 'GONE.MDA');
  assert.match(await other.$eval('#made-message', (p) => p.textContent), /^This picture could not be read: ./);
  // The worker answers the next request.
  assert.ok((await convertInPage(other, files.mda, {})).pbm, 'the worker gave no answer after the failure');
  await other.close();
});

const makePage = await openPage();

await step('the two modes are tabs, switched from the keyboard; each has its own status', async () => {
  const look = () => makePage.evaluate(() => ({
    focus: document.activeElement.id,
    selected: Array.from(document.querySelectorAll('[role="tab"]'), (t) => t.getAttribute('aria-selected')),
    shown: ['show-panel', 'show-content', 'make-panel', 'make-content'].filter((id) => !document.getElementById(id)
      .hidden),
    status: document.getElementById('status').textContent,
  }));
  await makePage.focus('#tab-show');
  await makePage.keyboard.press('ArrowRight');
  assert.deepEqual(await look(), {
    focus: 'tab-make', selected: ['false', 'true'], shown: ['make-panel', 'make-content'],
    status: 'Ready: choose or drop a PNG, JPEG, GIF or WebP picture.',
  });
  await makePage.keyboard.press('Home');
  assert.deepEqual(await look(), {
    focus: 'tab-show', selected: ['true', 'false'], shown: ['show-panel', 'show-content'],
    status: 'Ready: choose or drop MDA, MDP and DSK files.',
  });
  await makePage.keyboard.press('ArrowLeft');
  assert.deepEqual((await look()).selected, ['false', 'true']);
});

await step('a picture made into an MDA file: tessly-encode\'s bytes for its pixels, shown as tessly -d shows ' +
           'the file, an even ramp of dots', async () => {
  await watchLongTasks(makePage);
  await allowDownloads(makePage);
  await uploadPicture(makePage, rampFile);
  await madeFile(makePage, 'GREYRAMP.MDA');
  const mda = await saveMade(makePage, 'GREYRAMP.MDA');
  assert.ok(mda.equals(encoded(ramp, 720, 400, ['--fit=720x512', '-s']).out),
            'the saved file differs from tessly-encode --fit=720x512 -s');
  assert.equal(await status(makePage), 'Saved GREYRAMP.MDA.');
  assert.equal(await madeFacts(makePage),
               `${mda.length.toLocaleString('en')} bytes · 720 × 200 pixels, shown with the PCW's tall pixels`);
  assert.ok((await frameBits(makePage, '#made-frame')).equals(commandLine(mda, { double: true }).pbm),
            'the preview differs from tessly -d');
  // The share of black in each band of 20 rows follows the light of the
  // 40 rows of the ramp that it was made of (sRGB greys turned into light).
  const pbm = commandLine(mda).pbm;
  const header = 'P4\n720 200\n';
  assert.equal(pbm.subarray(0, header.length).toString('latin1'), header);
  for (let band = 0; band < 10; band++) {
    let black = 0;
    for (let i = header.length + band * 20 * 90; i < header.length + (band + 1) * 20 * 90; i++) {
      for (let b = pbm[i]; b !== 0; b &= b - 1) {
        black += 1;
      }
    }
    let grey = 0;
    for (let y = 40 * band; y < 40 * (band + 1); y++) {
      const c = ramp[4 * 720 * y] / 255;
      grey += (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4) / 40;
    }
    assert.ok(Math.abs(black / (20 * 720) - (1 - grey)) < 0.03,
              `band ${band}: ${(black / (20 * 720)).toFixed(3)} black for grey ${grey.toFixed(3)}`);
  }
  await noLongTask(makePage);
});

await step('the controls make the file again, rapid changes taken together, and the slider works by keyboard',
           async () => {
  await makePage.evaluate(() => {
    window.encodes = 0;
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function counted(message, transfer) {
      window.encodes += message.kind === 'encode' ? 1 : 0;
      return post.call(this, message, transfer);
    };
  });
  await makePage.select('#make-dither', 'atkinson');
  await makePage.select('#make-dither', 'ordered');
  await makePage.click('#make-invert');
  await makePage.click('#make-byte-runs');
  await makePage.click('#make-byte-runs');
  await madeFile(makePage, 'GREYRAMP.MDA');
  let mda = await saveMade(makePage, 'GREYRAMP.MDA');
  assert.ok(mda.equals(encoded(ramp, 720, 400, ['--fit=720x512', '-s', '-i', '--dither=ordered']).out),
            'differs from tessly-encode --fit=720x512 -s -i --dither=ordered');
  assert.ok((await frameBits(makePage, '#made-frame')).equals(commandLine(mda, { double: true }).pbm));
  // Twenty moves of the threshold in one task: the one being made, and
  // then one more with the last of them.
  await makePage.select('#make-dither', 'threshold');
  await madeFile(makePage, 'GREYRAMP.MDA');
  const before = await makePage.evaluate(() => {
    const slider = document.getElementById('make-threshold');
    for (let i = 0; i < 20; i++) {
      slider.value = String(70 - i);
      slider.dispatchEvent(new Event('input', { bubbles: true }));
    }
    return window.encodes;
  });
  await madeFile(makePage, 'GREYRAMP.MDA');
  assert.equal(await makePage.evaluate(() => window.encodes) - before, 2);
  await makePage.focus('#make-threshold');
  await makePage.keyboard.press('ArrowLeft');
  await makePage.keyboard.press('ArrowLeft');
  await madeFile(makePage, 'GREYRAMP.MDA');
  assert.equal(await makePage.$eval('#make-threshold', (s) => s.getAttribute('aria-valuetext')), '49 %');
  mda = await saveMade(makePage, 'GREYRAMP.MDA');
  assert.ok(mda.equals(encoded(ramp, 720, 400, ['--fit=720x512', '-s', '-i', '--dither=threshold',
                                                 '--threshold=49']).out),
            'differs from tessly-encode --fit=720x512 -s -i --threshold=49');
  // Without Squash the picture's pixels are the PCW's own: fitted to 720 x
  // 256 of them.
  await makePage.click('#make-squash');
  await madeFile(makePage, 'GREYRAMP.MDA');
  mda = await saveMade(makePage, 'GREYRAMP.MDA');
  assert.ok(mda.equals(encoded(ramp, 720, 400, ['--fit=720x256', '-i', '--threshold=49']).out), 'differs without -s');
  assert.match(await madeFacts(makePage), / · 456 × 253 pixels, /);
  // At its own size, not fitted.
  await makePage.click('input[name="make-size"][value="own"]');
  await madeFile(makePage, 'GREYRAMP.MDA');
  mda = await saveMade(makePage, 'GREYRAMP.MDA');
  assert.ok(mda.equals(encoded(ramp, 720, 400, ['-i', '--threshold=49']).out), 'differs at its own size');
  assert.match(await madeFacts(makePage), / · 720 × 400 pixels, /);
});

await step('make mode: controls named for what they do, reached with the Tab key, with the focus ring',
           async () => {
  const names = [];
  const walk = (node) => {
    if (['button', 'checkbox', 'radio', 'image', 'tab', 'combobox', 'slider'].includes(node.role)) {
      names.push(`${node.role}: ${node.name}`);
    }
    (node.children || []).forEach(walk);
  };
  walk(await makePage.accessibility.snapshot());
  assert.deepEqual(names, [
    'tab: Show pictures', 'tab: Make an MDA file', 'button: Choose a picture…',
    'radio: The PCW screen (at most 720 × 256)', 'radio: Its own (720 × 400)',
    'checkbox: Squash (for the PCW\'s tall pixels)', 'combobox: Dithering', 'slider: Threshold', 'combobox: Light',
    'slider: Brightness', 'slider: Contrast', 'checkbox: Invert colours',
    'checkbox: Older encoding (byte runs, version 1.00)', 'button: Save GREYRAMP.MDA',
    'button: Put on the disc: GREYRAMP.MDA', 'button: New 180K disc', 'button: New 720K disc',
    'image: GREYRAMP.MDA as the PCW shows it',
  ]);
  const reached = await focusRings(makePage, 22);
  for (const control of ['tab-make', 'make-choose', 'make-size-own', 'make-squash', 'make-dither', 'make-threshold',
                         'make-brightness', 'make-contrast', 'make-invert', 'make-byte-runs', 'make-save', 'make-put',
                         'made-frame']) {
    assert.ok(reached.includes(control), `${control} is not reached (reached: ${reached.join(', ')})`);
  }
});

await step('make mode: the picture\'s own width padded to whole bytes, transparency white, names from the ' +
           'picture\'s, a picture that cannot be read', async () => {
  const other = await openPage();
  await allowDownloads(other);
  await other.click('#tab-make');
  await other.click('input[name="make-size"][value="own"]');
  await uploadPicture(other, halfFile);
  await madeFile(other, 'HALFCLEA.MDA');
  assert.equal(await other.$eval('#own-size', (s) => s.textContent), 'Its own (100 × 60)');
  const mda = await saveMade(other, 'HALFCLEA.MDA');
  // 100 pixels padded to 104, 60 rows squashed to 30: white, black, white.
  const row = Buffer.from([0, 0, 0, 0, 0, 0, 0b00111111, 0xff, 0xff, 0xff, 0xff, 0xff, 0xf0]);
  assert.ok(commandLine(mda).pbm.equals(Buffer.concat([Buffer.from('P4\n104 30\n'), ...Array(30).fill(row)])),
            'not the picture on white, 104 x 30');
  // Names: upper case, A-Z and 0-9 alone, at most 8 of them, PICTURE when
  // none are left.
  const names = await other.evaluate(async (png) => {
    const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
    const found = [];
    const contents = { 'notes.png': 'Notes.', 'SCREEN.MDA': '.MDA and the rest', 'DISC.DSK': 'EXTENDED CPC DSK File\r\n' };
    for (const name of ['Café au lait.png', '✓.png', 'x.y.z-2.webp', 'notes.png', 'SCREEN.MDA', 'DISC.DSK']) {
      const transfer = new DataTransfer();
      transfer.items.add(new File([name in contents ? new TextEncoder().encode(contents[name]) : bytes], name));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      await new Promise((resolve) => {
        const check = () => (document.getElementById('made').hasAttribute('aria-busy') ? setTimeout(check, 20)
                                                                                          : resolve());
        check();
      });
      const message = document.getElementById('made-message');
      found.push([document.getElementById('made-name').textContent, message.hidden ? '' : message.textContent,
                  document.getElementById('make-save').disabled]);
    }
    return found;
  }, fs.readFileSync(halfFile).toString('base64'));
  assert.deepEqual(names.slice(0, 3), [['CAFEAULA.MDA, from Café au lait.png', '', false],
                                       ['PICTURE.MDA, from ✓.png', '', false],
                                       ['XYZ2.MDA, from x.y.z-2.webp', '', false]]);
  assert.equal(names[3][0], 'NOTES.MDA, from notes.png');
  assert.match(names[3][1], /^This picture could not be read: ./);
  assert.equal(names[3][2], true);
  // PCW files belong in the other mode, and the page says so.
  assert.deepEqual(names.slice(4).map((n) => n[1]), ['This is an MDA file already: open it in "Show pictures".',
    'This is a PCW disk image: open it in "Show pictures" to see its pictures.']);
  assert.equal(await other.$eval('#own-size', (s) => s.textContent), 'Its own');
  // And a picture of another kind, given to Show pictures, points to this mode.
  await other.click('#tab-show');
  await other.evaluate((png) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))], 'photo.png'));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, fs.readFileSync(halfFile).toString('base64'));
  await waitForPictures(other, 1);
  assert.equal(await other.$eval('#pictures li .message', (p) => p.textContent),
               'tessly: Not a .MDA file. To make an MDA file of this picture, use "Make an MDA file".');
  await other.close();
});

await step('a large picture made at its own width: no long task on the page', async () => {
  const other = await openPage();
  let seed = 7;
  const big = pixels(2400, 1600, (x, y) => {
    seed = (seed * 1103515245 + 12345) >>> 0;
    const g = Math.max(0, Math.min(255, Math.round(255 * x / 2399) + (seed >>> 28) - 8));
    return [g, (g + y) & 255, 255 - g, 255];
  });
  const bigFile = path.join(work, 'files', 'big.png');
  fs.writeFileSync(bigFile, pngOf(big, 2400, 1600));
  await other.click('#tab-make');
  await other.click('input[name="make-size"][value="own"]');
  await watchLongTasks(other);
  await uploadPicture(other, bigFile);
  await madeFile(other, 'BIG.MDA');
  await other.select('#make-dither', 'atkinson');
  await madeFile(other, 'BIG.MDA');
  assert.match(await madeFacts(other), / · 2,400 × 800 pixels, /);
  // Shown with double height, 2400 x 1600, reduced to the frame's width
  // at the screen's pixels.
  const drawn = await other.$$eval('#made-frame canvas', (canvases) => ({
    widths: [...new Set(canvases.map((c) => c.width))], rows: canvases.reduce((rows, c) => rows + c.height, 0),
    classes: [...new Set(canvases.map((c) => c.className))],
  }));
  assert.equal(drawn.widths.length, 1);
  assert.ok(drawn.widths[0] < 2400, `${drawn.widths[0]} pixels wide`);
  assert.deepEqual(drawn, { widths: drawn.widths, rows: Math.round(1600 * drawn.widths[0] / 2400),
                            classes: ['screen'] });
  await noLongTask(other);
  await other.close();
});

await step('make mode: an 8-bit PNG, opaque or clear, gives tessly-encode --fit=720x512 -s\'s bytes for its ' +
           'pixels with every control, whatever its colour chunks say; a smaller one keeps its size', async () => {
  const other = await openPage();
  await allowDownloads(other);
  await other.click('#tab-make');
  // A photograph's kind of picture, larger than the screen: light, colour
  // and noise, a clear corner; with a gamma chunk, which the page leaves
  // alone as the command line does.
  let seed = 5;
  const photo = (width, height) => pixels(width, height, (x, y) => {
    seed = (seed * 1103515245 + 12345) >>> 0;
    const noise = (seed >>> 27) - 16;
    const light = 128 + 110 * Math.sin(x / 97) * Math.cos(y / 61);
    const clear = x < width / 5 && y < height / 4;
    return [light + noise, (light + 2 * x) % 256, 255 - light, clear ? 0 : 255].map((v) => Math.round(v));
  });
  const gamma = Buffer.alloc(4);
  gamma.writeUInt32BE(100000); // 1.0: a browser converting colour would lighten every grey
  const large = photo(1000, 700);
  const small = photo(300, 200);
  fs.writeFileSync(path.join(work, 'files', 'photo.png'), pngOf(large, 1000, 700, [['gAMA', gamma]]));
  fs.writeFileSync(path.join(work, 'files', 'small.png'), pngOf(small, 300, 200));
  await uploadPicture(other, path.join(work, 'files', 'photo.png'));
  await madeFile(other, 'PHOTO.MDA');
  assert.ok((await saveMade(other, 'PHOTO.MDA')).equals(encoded(large, 1000, 700, ['--fit=720x512', '-s']).out),
            'differs from tessly-encode --fit=720x512 -s');
  assert.match(await madeFacts(other), / · 720 × 252 pixels, /);
  // The sliders, the light model and a method.
  await other.evaluate(() => {
    for (const [id, value] of [['make-brightness', '20'], ['make-contrast', '-30']]) {
      const slider = document.getElementById(id);
      slider.value = value;
      slider.dispatchEvent(new Event('input', { bubbles: true }));
    }
  });
  await other.select('#make-light', 'gamma');
  await other.select('#make-dither', 'atkinson');
  await madeFile(other, 'PHOTO.MDA');
  const args = ['--fit=720x512', '-s', '--dither=atkinson', '--light=gamma', '--brightness=20', '--contrast=-30'];
  assert.ok((await saveMade(other, 'PHOTO.MDA')).equals(encoded(large, 1000, 700, args).out),
            `differs from tessly-encode ${args.join(' ')}`);
  assert.deepEqual(await other.$eval('#make-brightness', (s) => [s.getAttribute('aria-valuetext'),
                                                                  document.getElementById('make-brightness-value')
                                                                    .textContent]), ['20', '20']);
  // Never enlarged: 300 x 200 stays so, padded to whole bytes, squashed.
  await uploadPicture(other, path.join(work, 'files', 'small.png'));
  await madeFile(other, 'SMALL.MDA');
  assert.ok((await saveMade(other, 'SMALL.MDA')).equals(encoded(small, 300, 200, args).out),
            `the small picture differs from tessly-encode ${args.join(' ')}`);
  assert.match(await madeFacts(other), / · 304 × 100 pixels, /);
  // With the threshold, the light model has no say, and is off.
  await other.select('#make-dither', 'threshold');
  await madeFile(other, 'SMALL.MDA');
  assert.equal(await other.$eval('#make-light', (s) => s.disabled), true);
  assert.ok((await saveMade(other, 'SMALL.MDA')).equals(encoded(small, 300, 200, ['--fit=720x512', '-s',
    '--threshold=50', '--brightness=20', '--contrast=-30']).out), 'the threshold differs from tessly-encode\'s');
  await other.close();
});

await step('window.tessly.encode gives tessly-encode\'s bytes and messages for the same pixels as a PAM, and ' +
           'answers bad arguments with {error}', async () => {
  let seed = 99;
  const rgba = pixels(37, 23, () => Array.from({ length: 4 }, () => {
    seed = (seed * 1103515245 + 12345) >>> 0;
    return seed >>> 24;
  }));
  const cases = [
    [{}, []],
    [{ dither: 'atkinson', squash: true, invert: true }, ['--dither=atkinson', '-s', '-i']],
    [{ dither: 'ordered', byteRuns: true }, ['--dither=ordered', '-2']],
    [{ threshold: 40 }, ['--threshold=40']],
    [{ dither: 'threshold', threshold: 70, squash: true }, ['--dither=threshold', '--threshold=70', '-s']],
    [{ light: 'gamma', brightness: -40 }, ['--light=gamma', '--brightness=-40']],
    [{ contrast: 55, fit: { width: 20, height: 20 }, squash: true }, ['--contrast=55', '--fit=20x20', '-s']],
    [{ dither: 'ordered', brightness: 100, contrast: -100, fit: { width: 720, height: 512 } },
     ['--dither=ordered', '--brightness=100', '--contrast=-100', '--fit=720x512']],
    [{ threshold: 30, light: 'gamma', contrast: 10 }, ['--threshold=30', '--light=gamma', '--contrast=10']],
  ];
  const answers = await makePage.evaluate(async (data, cases) => {
    const rgba = new Uint8ClampedArray(Uint8Array.from(atob(data), (c) => c.charCodeAt(0)).buffer);
    const text = (r) => (r.mda ? btoa(String.fromCharCode(...r.mda)) : `error: ${r.error}`);
    const made = [];
    for (const [options] of cases) {
      made.push(text(await window.tessly.encode(rgba, 37, 23, options)));
    }
    const wide = await window.tessly.encode(new Uint8ClampedArray(4 * 262144), 262144, 1, { maxPixels: 0 });
    const limited = await window.tessly.encode(rgba, 37, 23, { maxPixels: 850 });
    const bad = [[rgba, 37, 22, {}], [rgba, 37, 23, { dither: 'blue' }], [rgba, 37, 23, { threshold: 101 }],
                 [rgba, 37, 23, { threshold: 40, dither: 'atkinson' }], [rgba, 37, 23, null], [rgba, -1, 23, {}],
                 [rgba, 1.5, 23, {}], [null, 37, 23, {}], ['pixels', 1, 1, {}], [rgba, 37, 23, { light: 'blue' }],
                 [rgba, 37, 23, { light: 'linear', threshold: 50 }], [rgba, 37, 23, { brightness: 101 }],
                 [rgba, 37, 23, { contrast: 1.5 }], [rgba, 37, 23, { fit: '720x512' }],
                 [rgba, 37, 23, { fit: { width: 0, height: 512 } }], [rgba, 37, 23, { fit: { width: 720 } }],
                 [rgba, 37, 23, { maxPixels: -1 }]];
    const refused = [];
    for (const args of bad) {
      try {
        const r = await window.tessly.encode(...args);
        refused.push(typeof r.error === 'string' && r.error.startsWith('tessly.encode: ') && !r.mda
          ? 'error' : JSON.stringify(r));
      } catch (e) {
        refused.push(`threw ${e}`);
      }
    }
    return { made, wide, limited, refused };
  }, Buffer.from(rgba.buffer).toString('base64'), cases);
  for (const [i, [options, args]] of cases.entries()) {
    assert.equal(answers.made[i], encoded(rgba, 37, 23, args).out.toString('base64'),
                 `${JSON.stringify(options)} differs from tessly-encode ${args.join(' ')}`);
  }
  const wide = encoded(new Uint8ClampedArray(4 * 262144), 262144, 1, []);
  assert.deepEqual(answers.wide, { error: wide.error.replace(/^tessly-encode: /, '') });
  assert.match(answers.wide.error, /^Picture too large for an MDA file/);
  // The pixel limit, as TESSLY_MAX_PIXELS sets it for tessly-encode.
  fs.writeFileSync(path.join(work, 'files', 'pixels.pam'), pam(rgba, 37, 23));
  const limited = spawnSync(tesslyEncode, [path.join(work, 'files', 'pixels.pam')],
                            { env: { ...process.env, TESSLY_MAX_PIXELS: '850' } });
  assert.equal(`tessly-encode: ${answers.limited.error}\n`, limited.stderr.toString());
  assert.deepEqual(answers.refused, Array(17).fill('error'));
});

// The disc tray, against tessly-disk doing the same on the command line
// and against cpmtools, which reads every disc the page saves. Without
// cpmtools its checks are skipped, with a line saying so (under CI=true
// they fail instead).
const onPath = (tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status === 0;
const cpmtools = ['cpmls', 'cpmcp', 'fsck.cpm', 'mkfs.cpm', 'cpmchattr'].every(onPath);
if (!cpmtools) {
  assert.ok(process.env.CI !== 'true', 'cpmtools is not installed, and CI must run every test');
  console.log('skipped: cpmtools is not installed: the discs the page saves are not read with cpmls, cpmcp and ' +
              'fsck.cpm, and the disc made with mkfs.cpm is not opened');
}
// cpmtools' own descriptions of the PCW's 180K disc and of its 720K disc,
// in the folder it is run from.
const cpmWork = path.join(work, 'cpm');
fs.mkdirSync(cpmWork);
fs.writeFileSync(path.join(cpmWork, 'diskdefs'), 'diskdef pcw\n  seclen 512\n  tracks 40\n  sectrk 9\n' +
                 '  blocksize 1024\n  maxdir 64\n  skew 1\n  boottrk 1\n  os 3\nend\n' +
                 'diskdef pcw720\n  seclen 512\n  tracks 160\n  sectrk 9\n  blocksize 2048\n  maxdir 256\n' +
                 '  skew 1\n  boottrk 1\n  os 3\nend\n');
// A cpmtools program on the 180K disc, or with cpmWith on the disc `def`.
const cpmWith = (def, tool, ...args) => {
  const result = spawnSync(tool, ['-f', def, ...args], { cwd: cpmWork, encoding: 'latin1' });
  assert.equal(result.status, 0, `${tool} ${args.join(' ')}: ${result.stderr}`);
  return result.stdout;
};
const cpm = (tool, ...args) => cpmWith('pcw', tool, ...args);
// What cpmtools reads on a disc image (`type` edsk or raw; `def` pcw, the
// 180K disc, unless given): fsck.cpm finds nothing to mend, cpmls lists
// `expected` ({NAME.TYP: bytes} in user area 0) and cpmcp copies each file
// back with those bytes.
function cpmReads(image, type, expected, def = 'pcw') {
  if (!cpmtools) {
    return;
  }
  const cpm = (tool, ...args) => cpmWith(def, tool, ...args);
  const copy = path.join(cpmWork, 'fsck.img');
  fs.writeFileSync(copy, image);
  const fsck = cpm('fsck.cpm', '-T', type, copy);
  assert.ok(fs.readFileSync(copy).equals(image), `fsck.cpm mended the disc: ${fsck}`);
  assert.deepEqual(fsck.split('\n').filter((l) => l !== '' && !/^(Phase [12]:|.*fsck\.img: )/.test(l)), []);
  const listed = cpm('cpmls', '-T', type, copy).split('\n').filter((l) => l !== '' && l !== '0:');
  assert.deepEqual(listed.sort(), Object.keys(expected).map((n) => n.toLowerCase()).sort());
  const back = path.join(cpmWork, 'back');
  fs.rmSync(back, { recursive: true, force: true });
  fs.mkdirSync(back);
  for (const [name, bytes] of Object.entries(expected)) {
    cpm('cpmcp', '-T', type, copy, `0:${name}`, back);
    assert.ok(fs.readFileSync(path.join(back, name.toLowerCase())).equals(bytes), `cpmcp reads ${name} otherwise`);
  }
}

// tessly-disk ARGS, run in `folder` on the files named: {out} (the line it
// says) or {error}.
const cliDisc = (folder, ...args) => run(tesslyDisk, args, undefined, folder);
const roomOf = (line) => line.toString().replace(/^.*; /, '').trim();

// A folder of a test's own, holding copies of files ({NAME: path}) and the
// blank disc `disc` that tessly-disk -n makes there.
function discFolder(name, copies, disc) {
  const folder = path.join(work, name);
  fs.mkdirSync(folder);
  for (const [to, from] of Object.entries(copies)) {
    fs.copyFileSync(from, path.join(folder, to));
  }
  cliDisc(folder, '-n', disc);
  return folder;
}

// The tray as the page shows it, once it has finished its changes.
async function tray(page) {
  await page.waitForFunction(() => !document.getElementById('tray').hasAttribute('aria-busy'));
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      facts: $('tray-facts').textContent,
      files: $('tray-disc').hidden || $('tray-files').hidden ? []
        : Array.from($('tray-files').tBodies[0].rows, (row) => [row.cells[0].textContent, row.cells[1].textContent]),
      pending: $('tray-pending').hidden ? null : {
        title: $('tray-pending-title').textContent, why: $('tray-why').textContent, name: $('tray-name').value,
        replace: $('tray-replace').hidden ? null : $('tray-replace').textContent,
      },
      save: $('tray-disc').hidden ? null : $('tray-save').textContent,
      status: $('status').textContent,
      focus: document.activeElement.id || document.activeElement.getAttribute('aria-label'),
    };
  });
}

// The next dialog the page opens (window.confirm), accepted or dismissed:
// its words are added to `seen`, which is returned.
function answerDialog(page, accept, seen = []) {
  page.once('dialog', (dialog) => {
    seen.push(dialog.message());
    return accept ? dialog.accept() : dialog.dismiss();
  });
  return seen;
}

// The page's clock, set to 6 May 2024, 07:08 local time.
const setClock = (page) => page.evaluate(() => {
  const RealDate = Date;
  const fixed = new RealDate(2024, 4, 6, 7, 8, 9).getTime();
  window.Date = class extends RealDate {
    constructor(...args) {
      super(...(args.length > 0 ? args : [fixed]));
    }

    static now() {
      return fixed;
    }
  };
});
// That time as CP/M Plus stamps it: days since 31 December 1977, hours and
// minutes in BCD.
const stampOfClock = (() => {
  const day = Math.round((Date.UTC(2024, 4, 6) - Date.UTC(1977, 11, 31)) / 86400000);
  return Buffer.from([day & 0xff, day >> 8, 0x07, 0x08]);
})();

const trayPage = await openPage();
const trayCli = path.join(work, 'tray-cli');
fs.mkdirSync(trayCli);
let madeMda = null;

await step('the disc tray: an MDA file made in the make mode put on a new disc and saved: tessly-disk -n and -w ' +
           'make the same image, cpmcp copies the file back and fsck.cpm finds nothing to mend', async () => {
  await allowDownloads(trayPage);
  assert.deepEqual(await tray(trayPage), {
    facts: '', files: [], pending: null, save: null, status: 'Ready: choose or drop MDA, MDP and DSK files.',
    focus: null,
  });
  await trayPage.click('#tab-make');
  await uploadPicture(trayPage, rampFile);
  await madeFile(trayPage, 'GREYRAMP.MDA');
  madeMda = await saveMade(trayPage, 'GREYRAMP.MDA');
  fs.writeFileSync(path.join(trayCli, 'greyramp.mda'), madeMda);
  // No disc yet: the file waits for one, and a new disc is offered, 720K
  // first. Escape drops it.
  await trayPage.click('#make-put');
  let seen = await tray(trayPage);
  assert.deepEqual([seen.pending, seen.status, seen.focus], [{
    title: `Waiting to go on the disc: GREYRAMP.MDA, ${madeMda.length.toLocaleString('en')} bytes`,
    why: 'There is no disc in the tray: start a new one for it, or open a disc image in "Show pictures" and choose ' +
         'Put files on this disc.',
    name: 'GREYRAMP.MDA', replace: null,
  }, 'GREYRAMP.MDA waits for a disc: start a new 720K or 180K disc in the disc tray.', 'tray-offer-720']);
  assert.deepEqual(await trayPage.$$eval('#tray-pending button:not([hidden])', (b) => b.map((e) => e.textContent)),
                   ['Start a new 720K disc', 'Start a new 180K disc', 'Cancel']);
  await trayPage.keyboard.press('Escape');
  seen = await tray(trayPage);
  assert.deepEqual([seen.pending, seen.status, seen.focus], [null, 'GREYRAMP.MDA was not put on the disc.',
                                                             'tray-title']);
  await trayPage.focus('#tray-new-180');
  await trayPage.keyboard.press('Enter');
  seen = await tray(trayPage);
  const blank = cliDisc(trayCli, '-n', 'DISC.DSK');
  assert.deepEqual([seen.facts, seen.files, seen.save, seen.status], [
    `New 180K disc · ${roomOf(blank.out)}`, [], 'Save DISC.DSK', `A new 180K disc is in the tray: ${roomOf(blank.out)}.`,
  ]);
  assert.equal(roomOf(blank.out), '173K and 64 directory entries free');
  await trayPage.click('#make-put');
  seen = await tray(trayPage);
  const written = cliDisc(trayCli, '-w', 'DISC.DSK', 'greyramp.mda');
  assert.deepEqual([seen.facts, seen.files, seen.pending, seen.status], [
    `New 180K disc · ${roomOf(written.out)} · changed, not saved`, [['GREYRAMP.MDA', madeMda.length.toLocaleString('en')]],
    null, `Put GREYRAMP.MDA on the disc: ${roomOf(written.out)}.`,
  ]);
  await trayPage.click('#tray-save');
  const disc = await saved('DISC.DSK');
  assert.ok(disc.equals(fs.readFileSync(path.join(trayCli, 'DISC.DSK'))), 'the disc differs from tessly-disk -n and -w');
  assert.deepEqual([(await tray(trayPage)).facts, (await tray(trayPage)).status],
                   [`New 180K disc · ${roomOf(written.out)}`, 'Saved DISC.DSK.']);
  cpmReads(disc, 'edsk', { 'GREYRAMP.MDA': madeMda });
});

await step('the disc tray\'s refusals, in the disc writer\'s words: a name CP/M does not take, typed again; a full ' +
           'disc, and the file put on once a file is removed; a name taken, then replaced; all from the keyboard',
           async () => {
  // A file that fills the room left to the last block.
  const free = Number(/(\d+)K and/.exec((await tray(trayPage)).facts)[1]);
  const fill = Buffer.concat([mda(0, 90, '0', []), Buffer.alloc(free * 1024 - 132)]);
  const fillFile = path.join(trayCli, 'FILL.MDA');
  fs.writeFileSync(fillFile, fill);
  // And one larger than the whole disc image: its bytes stay in the page.
  const largerFile = path.join(trayCli, 'LARGER.MDA');
  fs.writeFileSync(largerFile, Buffer.concat([mda(0, 90, '0', []), Buffer.alloc(300000)]));
  await trayPage.click('#tab-show');
  await upload(trayPage, fillFile, files.mda, largerFile);
  await waitForPictures(trayPage, 3);
  await trayPage.click('#pictures > li:nth-child(1) button.put');
  let seen = await tray(trayPage);
  let line = cliDisc(trayCli, '-w', 'DISC.DSK', 'FILL.MDA');
  assert.match(roomOf(line.out), /^0K and /);
  assert.equal(seen.status, `Put FILL.MDA on the disc: ${roomOf(line.out)}.`);
  await trayPage.click('#pictures > li:nth-child(3) button.put');
  seen = await tray(trayPage);
  const larger = cliDisc(trayCli, '-w', 'DISC.DSK', 'LARGER.MDA').error;
  assert.equal(larger, 'tessly-disk: DISC.DSK: LARGER.MDA needs 294K, 0K free');
  assert.equal(seen.pending.why, 'LARGER.MDA needs 294K, 0K free: remove files from the disc or type another name, ' +
                                 'then put it on again.');
  // While it waits, another file is refused, and it still waits.
  assert.equal(await trayPage.$eval('#pictures > li:nth-child(2) button.put', (b) => b.getAttribute('aria-label')),
               'Put on the disc: pcw-screen.mda');
  const waiting = seen.pending;
  await trayPage.click('#pictures > li:nth-child(2) button.put');
  seen = await tray(trayPage);
  assert.deepEqual([seen.pending, seen.status, seen.focus], [waiting, 'pcw-screen.mda was not put on the disc: ' +
                   'finish or cancel LARGER.MDA first; it waits in the disc tray.', 'tray-name']);
  await trayPage.click('#tray-cancel');
  seen = await tray(trayPage);
  assert.deepEqual([seen.pending, seen.status], [null, 'LARGER.MDA was not put on the disc.']);
  // The sample's name is too long for CP/M: the page suggests one.
  await trayPage.click('#pictures > li:nth-child(2) button.put');
  seen = await tray(trayPage);
  const badName = cliDisc(trayCli, '-w', 'DISC.DSK', files.mda).error;
  const problem = /\(more than 8 characters before the dot\)/;
  assert.match(badName, problem);
  assert.deepEqual(seen.pending, {
    title: 'Waiting to go on the disc: pcw-screen.mda, 7,969 bytes',
    why: 'PCW-SCREEN.MDA: not a name CP/M takes (more than 8 characters before the dot): type a name of up to 8 ' +
         'characters, a dot and up to 3 more.',
    name: 'PCW-SCRE.MDA', replace: null,
  });
  assert.equal(seen.status, `Not on the disc: ${seen.pending.why}`);
  assert.equal(seen.focus, 'tray-name');
  // Typed over (the suggestion is selected), in lower case, and Enter.
  await trayPage.keyboard.type('screen.mda');
  await trayPage.keyboard.press('Enter');
  seen = await tray(trayPage);
  const full = cliDisc(trayCli, '-w', 'DISC.DSK', `SCREEN.MDA=${files.mda}`).error;
  assert.equal(full, 'tessly-disk: DISC.DSK: SCREEN.MDA needs 8K, 0K free');
  assert.equal(seen.pending.why, 'SCREEN.MDA needs 8K, 0K free: remove files from the disc or type another name, ' +
                                 'then put it on again.');
  assert.equal(seen.pending.name, 'SCREEN.MDA');
  // Remove FILL.MDA: the focus goes to the next file's Remove.
  await trayPage.focus('#tray-files button[aria-label="Remove FILL.MDA from the disc"]');
  await trayPage.keyboard.press('Enter');
  seen = await tray(trayPage);
  line = cliDisc(trayCli, '-r', 'DISC.DSK', 'FILL.MDA');
  assert.deepEqual([seen.files.map((f) => f[0]), seen.status, seen.focus],
                   [['GREYRAMP.MDA'], `Removed FILL.MDA from the disc: ${roomOf(line.out)}.`,
                    'Remove GREYRAMP.MDA from the disc']);
  await trayPage.focus('#tray-put');
  await trayPage.keyboard.press('Enter');
  seen = await tray(trayPage);
  line = cliDisc(trayCli, '-w', 'DISC.DSK', `SCREEN.MDA=${files.mda}`);
  assert.deepEqual([seen.files.map((f) => f[0]), seen.pending, seen.status],
                   [['GREYRAMP.MDA', 'SCREEN.MDA'], null, `Put SCREEN.MDA on the disc: ${roomOf(line.out)}.`]);
  // GREYRAMP.MDA made again, otherwise: its name is taken on the disc.
  await trayPage.click('#tab-make');
  await trayPage.select('#make-dither', 'atkinson');
  await madeFile(trayPage, 'GREYRAMP.MDA');
  const again = await saveMade(trayPage, 'GREYRAMP.MDA');
  assert.ok(!again.equals(madeMda));
  fs.writeFileSync(path.join(trayCli, 'greyramp.mda'), again);
  await trayPage.click('#make-put');
  seen = await tray(trayPage);
  assert.equal(cliDisc(trayCli, '-w', 'DISC.DSK', 'greyramp.mda').error,
               'tessly-disk: DISC.DSK: GREYRAMP.MDA is on the disc already; -f replaces it');
  assert.deepEqual([seen.pending.why, seen.pending.replace, seen.focus],
                   ['GREYRAMP.MDA is on the disc already: replace it, or type another name.', 'Replace GREYRAMP.MDA',
                    'tray-replace']);
  // Every control of the tray is reached with the Tab key, with its ring.
  const reached = await focusRings(trayPage, 40);
  for (const control of ['tray-new-180', 'tray-new-720', 'remove quiet', 'tray-name', 'tray-put', 'tray-replace',
                         'tray-cancel', 'tray-save-name', 'tray-save', 'make-put']) {
    assert.ok(reached.includes(control), `${control} is not reached (reached: ${reached.join(', ')})`);
  }
  await trayPage.focus('#tray-replace');
  await trayPage.keyboard.press('Enter');
  seen = await tray(trayPage);
  line = cliDisc(trayCli, '-w', '-f', 'DISC.DSK', 'greyramp.mda');
  assert.deepEqual([seen.files, seen.pending, seen.status], [
    [['GREYRAMP.MDA', again.length.toLocaleString('en')], ['SCREEN.MDA', '7,969']], null,
    `Put GREYRAMP.MDA on the disc: ${roomOf(line.out)}.`,
  ]);
  // Saved under a name typed: the same image as tessly-disk's.
  await trayPage.click('#tray-save-name', { clickCount: 3 });
  await trayPage.keyboard.type('PICTURES.DSK');
  assert.equal((await tray(trayPage)).save, 'Save PICTURES.DSK');
  await trayPage.click('#tray-save');
  const disc = await saved('PICTURES.DSK');
  assert.ok(disc.equals(fs.readFileSync(path.join(trayCli, 'DISC.DSK'))), 'the disc differs from tessly-disk\'s');
  cpmReads(disc, 'edsk', { 'GREYRAMP.MDA': again, 'SCREEN.MDA': fs.readFileSync(files.mda) });
});

await step('files put on the disc one after another: one waits for a name, the next is refused until it is on, ' +
           'and both end on the disc as tessly-disk -w puts them; a waiting file outlives its card and a disc put ' +
           'away, and is tried on the next disc afresh', async () => {
  // U.DSK holds HORSE.MDA already.
  const folder = discFolder('in-a-row', { 'astronaut.mda': files.mda, 'horse.mda': files.rings }, 'U.DSK');
  cliDisc(folder, '-w', 'U.DSK', 'HORSE.MDA=horse.mda');
  const page = await openPage();
  await allowDownloads(page);
  await upload(page, ...['U.DSK', 'astronaut.mda', 'horse.mda'].map((f) => path.join(folder, f)));
  await waitForPictures(page, 4);
  const putButton = (name) => `#pictures button.put[aria-label="Put on the disc: ${name}"]`;
  await page.click('#pictures button.take[aria-label="Put files on this disc: U.DSK"]');
  const opened = await tray(page);
  assert.deepEqual(opened.files.map((f) => f[0]), ['HORSE.MDA']);
  await page.click(putButton('astronaut.mda'));
  let seen = await tray(page);
  const astronaut = seen.pending;
  assert.deepEqual([astronaut.title, astronaut.name, seen.focus],
                   ['Waiting to go on the disc: astronaut.mda, 7,969 bytes', 'ASTRONAU.MDA', 'tray-name']);
  await page.click(putButton('horse.mda'));
  seen = await tray(page);
  assert.deepEqual([seen.pending, seen.status, seen.focus], [astronaut, 'horse.mda was not put on the disc: finish ' +
                   'or cancel ASTRONAU.MDA first; it waits in the disc tray.', 'tray-name']);
  // Pressed again, the waiting file is not asked for twice.
  await page.click(putButton('astronaut.mda'));
  seen = await tray(page);
  assert.deepEqual([seen.pending, seen.status], [astronaut, 'astronaut.mda waits in the disc tray already: put it ' +
                   'on the disc as ASTRONAU.MDA, or cancel it.']);
  await page.keyboard.press('Enter');
  seen = await tray(page);
  let line = cliDisc(folder, '-w', 'U.DSK', 'ASTRONAU.MDA=astronaut.mda');
  assert.deepEqual([seen.pending, seen.status], [null, `Put ASTRONAU.MDA on the disc: ${roomOf(line.out)}.`]);
  // Now the horse goes, under another name than the one taken.
  await page.click(putButton('horse.mda'));
  seen = await tray(page);
  assert.deepEqual([seen.pending.why, seen.pending.replace],
                   ['HORSE.MDA is on the disc already: replace it, or type another name.', 'Replace HORSE.MDA']);
  await page.click('#tray-name', { clickCount: 3 });
  await page.keyboard.type('HORSE2.MDA');
  await page.keyboard.press('Enter');
  seen = await tray(page);
  line = cliDisc(folder, '-w', 'U.DSK', 'HORSE2.MDA=horse.mda');
  assert.deepEqual([seen.files.map((f) => f[0]), seen.pending, seen.status], [
    ['ASTRONAU.MDA', 'HORSE.MDA', 'HORSE2.MDA'], null, `Put HORSE2.MDA on the disc: ${roomOf(line.out)}.`,
  ]);
  await page.click('#tray-save');
  assert.ok((await saved('U.DSK')).equals(fs.readFileSync(path.join(folder, 'U.DSK'))),
            'the disc differs from tessly-disk\'s');
  // A waiting file whose card is removed still waits, and a new disc in the
  // tray keeps it: nothing of the old disc's refusal is carried over.
  await page.click(putButton('astronaut.mda'));
  await page.click('#pictures button.remove[aria-label="Remove astronaut.mda"]');
  await page.click('#tray-new-180');
  seen = await tray(page);
  const blank = roomOf(cliDisc(folder, '-n', 'NEW.DSK').out);
  assert.equal(seen.status, `A new 180K disc is in the tray: ${blank}. astronaut.mda still waits to go on the disc.`);
  assert.deepEqual(seen.pending, {
    title: 'Waiting to go on the disc: astronaut.mda, 7,969 bytes',
    why: 'Not put on this disc yet: Put on the disc tries it here, Cancel drops it.', name: 'ASTRONAU.MDA',
    replace: null,
  });
  await page.click('#tray-put');
  seen = await tray(page);
  assert.deepEqual([seen.files, seen.pending], [[['ASTRONAU.MDA', '7,969']], null]);
  // A name taken on one disc offers no Replace on the next, which has a
  // file of that name too: it is asked again.
  await page.click(putButton('horse.mda'));
  await page.click(putButton('horse.mda'));
  assert.equal((await tray(page)).pending.replace, 'Replace HORSE.MDA');
  const dialogs = answerDialog(page, true);
  await page.click('#pictures button.take[aria-label="Put files on this disc: U.DSK"]');
  seen = await tray(page);
  assert.deepEqual([dialogs.length, seen.facts, seen.pending.replace, seen.status], [
    1, opened.facts, null, `U.DSK is in the tray: ${opened.facts.replace('From U.DSK · ', '')}. horse.mda still ` +
    'waits to go on the disc.',
  ]);
  await page.click('#tray-put');
  seen = await tray(page);
  assert.deepEqual([seen.pending.why, seen.pending.replace],
                   ['HORSE.MDA is on the disc already: replace it, or type another name.', 'Replace HORSE.MDA']);
  await page.close();
});

await step('a disc image opened in the page, changed in the tray and saved: tessly-disk\'s image for the same ' +
           'changes but for the date stamps, which hold the page\'s local time; a read-only file, a damaged disc ' +
           'and changes not saved', async () => {
  if (!cpmtools) {
    return;
  }
  // A raw 180K disc that mkfs.cpm labelled and gave date stamps, with files
  // from cpmcp in two user areas, one of them read-only.
  const image = path.join(cpmWork, 'stamps.dsk');
  fs.writeFileSync(image, Buffer.alloc(184320, 0xe5));
  cpm('mkfs.cpm', '-L', 'PICTURES', '-t', image);
  const big = Buffer.from(Array.from({ length: 40000 }, (_, i) => (i * 7919) & 0xff));
  fs.writeFileSync(path.join(cpmWork, 'big'), big);
  fs.writeFileSync(path.join(cpmWork, 'notes'), 'Notes.\r\n');
  cpm('cpmcp', '-T', 'raw', image, 'big', '0:BIG.DAT');
  cpm('cpmcp', '-T', 'raw', image, 'notes', '2:NOTES.TXT');
  cpm('cpmcp', '-T', 'raw', image, files.mda, '0:LOCKED.MDA');
  cpm('cpmchattr', '-T', 'raw', image, 'r', '0:locked.mda');
  const before = fs.readFileSync(image);
  const page = await openPage();
  await allowDownloads(page);
  // Local time far from UTC: 07:08 there is 01:23 in UTC.
  await page.emulateTimezone('Asia/Kathmandu');
  await setClock(page);
  const locked = path.join(cpmWork, 'locked.mda');
  const photo = path.join(cpmWork, 'PHOTO.MDP');
  fs.copyFileSync(files.mdp, photo);
  fs.writeFileSync(locked, fs.readFileSync(files.mdp));
  await upload(page, image, locked, photo);
  await waitForPictures(page, 4);
  assert.equal(await page.$eval('#pictures > li:first-child button.take', (b) => b.getAttribute('aria-label')),
               'Put files on this disc: stamps.dsk');
  await page.click('#pictures > li:first-child button.take');
  let seen = await tray(page);
  const listing = run(tesslyDisk, [image]).out.toString();
  assert.deepEqual(seen.files.map(([name, size]) => `${/:/.test(name) ? name : `0:${name}`} ${size}`),
                   listing.trim().split('\n').map((l) => l.split(/\s+/)).map(([name, size]) =>
                     `${name} ${Number(size).toLocaleString('en')}`));
  assert.deepEqual(seen.files.map((f) => f[0]), ['BIG.DAT', 'LOCKED.MDA', '2:NOTES.TXT']);
  assert.deepEqual([seen.save, seen.focus], ['Save stamps.dsk', 'tray-title']);
  assert.match(seen.facts, /^From stamps\.dsk · \d+K and \d+ directory entries free$/);
  // A read-only file is not replaced: nothing to replace it with is offered.
  await page.click('#pictures > li:nth-child(3) button.put');
  seen = await tray(page);
  assert.deepEqual([seen.pending.why, seen.pending.replace],
                   ['LOCKED.MDA is read-only on the disc; it is not replaced: remove files from the disc or type ' +
                    'another name, then put it on again.', null]);
  await page.click('#tray-cancel');
  seen = await tray(page);
  assert.deepEqual([seen.pending, seen.status, seen.focus],
                   [null, 'locked.mda was not put on the disc.', 'tray-title']);
  await page.click('#pictures > li:nth-child(4) button.put');
  assert.deepEqual((await tray(page)).files.map((f) => f[0]), ['BIG.DAT', 'LOCKED.MDA', 'PHOTO.MDP', '2:NOTES.TXT']);
  // A read-only file, which CP/M does not erase, is removed only when the
  // user says so: not this time.
  const asked = answerDialog(page, false);
  await page.click('#tray-files button[aria-label="Remove LOCKED.MDA from the disc"]');
  seen = await tray(page);
  assert.deepEqual([asked, seen.files.map((f) => f[0]), seen.status, seen.focus], [
    ['LOCKED.MDA is read-only on the disc. Remove it all the same?'],
    ['BIG.DAT', 'LOCKED.MDA', 'PHOTO.MDP', '2:NOTES.TXT'], 'LOCKED.MDA is read-only on the disc; not removed.',
    'Remove LOCKED.MDA from the disc',
  ]);
  await page.click('#tray-files button[aria-label="Remove 2:NOTES.TXT from the disc"]');
  seen = await tray(page);
  assert.deepEqual(seen.files.map((f) => f[0]), ['BIG.DAT', 'LOCKED.MDA', 'PHOTO.MDP']);
  // Changes not saved: a new disc waits for the user's word.
  const dialogs = answerDialog(page, false);
  await page.click('#tray-new-720');
  assert.deepEqual(dialogs, ['The disc in the tray has changes that are not saved (stamps.dsk). ' +
                             'Put it away for a new 720K disc?']);
  assert.deepEqual((await tray(page)).files.map((f) => f[0]), ['BIG.DAT', 'LOCKED.MDA', 'PHOTO.MDP']);
  await page.click('#tray-save');
  const disc = await saved('stamps.dsk');
  // tessly-disk on the same image: every byte the same but the stamp of
  // the file written, which holds 6 May 2024, 07:08 in the page's image: its
  // creation stamp, as the label asks.
  const cli = path.join(trayCli, 'stamps.dsk');
  fs.writeFileSync(cli, before);
  cliDisc(trayCli, '-w', 'stamps.dsk', `PHOTO.MDP=${photo}`);
  cliDisc(trayCli, '-r', 'stamps.dsk', '2:NOTES.TXT');
  const theirs = fs.readFileSync(cli);
  assert.equal(disc.length, theirs.length);
  const stamps = [];
  for (let at = disc.indexOf(stampOfClock); at >= 0; at = disc.indexOf(stampOfClock, at + 1)) {
    stamps.push(at);
  }
  assert.equal(stamps.length, 1, 'no stamp of the page\'s clock');
  for (let at = 0; at < disc.length; at++) {
    if (disc[at] !== theirs[at]) {
      assert.ok(stamps.some((s) => at >= s && at < s + 4), `byte ${at} differs outside the stamps`);
    }
  }
  fs.writeFileSync(path.join(cpmWork, 'saved.dsk'), disc);
  assert.match(cpm('cpmls', '-T', 'raw', '-D', path.join(cpmWork, 'saved.dsk')),
               /^PHOTO +\.MDP .* 06-May-2024 07:08$/m);
  // Reading user area 0 alone, as cpmReads does.
  const copy = path.join(cpmWork, 'fsck.img');
  fs.writeFileSync(copy, disc);
  cpm('fsck.cpm', '-T', 'raw', copy);
  assert.ok(fs.readFileSync(copy).equals(disc), 'fsck.cpm mended the disc');
  for (const [name, bytes] of [['BIG.DAT', big], ['PHOTO.MDP', fs.readFileSync(files.mdp)]]) {
    const back = path.join(cpmWork, name.toLowerCase());
    fs.rmSync(back, { force: true });
    cpm('cpmcp', '-T', 'raw', copy, `0:${name}`, back);
    assert.ok(fs.readFileSync(back).equals(bytes), `cpmcp reads ${name} otherwise`);
  }
  // Removed when the user says so; the files that are not read-only go
  // without asking.
  answerDialog(page, true, asked);
  await page.click('#tray-files button[aria-label="Remove LOCKED.MDA from the disc"]');
  await tray(page);
  await page.click('#tray-files button[aria-label="Remove BIG.DAT from the disc"]');
  seen = await tray(page);
  assert.deepEqual([asked.length, seen.files.map((f) => f[0]), seen.status],
                   [2, ['PHOTO.MDP'], `Removed BIG.DAT from the disc: ${seen.facts.split(' · ')[1]}.`]);
  await page.click('#tray-save');
  await saved('stamps.dsk');
  // A damaged disc is refused in tessly-disk's words, and the tray keeps
  // its disc.
  await upload(page, discs.disc);
  await waitForPictures(page, 5 + discPictures.length);
  await page.click('#pictures > li:nth-child(5) button.take');
  seen = await tray(page);
  const damaged = spawnSync(tesslyDisk, ['-w', 'disc.dsk', `X=${files.mda}`], { cwd: path.dirname(discs.disc) });
  assert.equal(seen.status, damaged.stderr.toString().trim());
  assert.match(seen.status, /^tessly-disk: disc\.dsk: not written: the file system is damaged \(/);
  assert.equal((await tray(page)).save, 'Save stamps.dsk');
  await page.click('#tray-new-720');
  seen = await tray(page);
  assert.deepEqual([seen.facts, seen.files, seen.save],
                   [`New 720K disc · ${roomOf(cliDisc(trayCli, '-n', '--format=pcw720', 'NEW720.DSK').out)}`, [],
                    'Save DISC.DSK']);
  await page.close();
});
await step('a put that waits for its turn goes on the disc it was meant for: a new disc or another image asked ' +
           'for meanwhile asks first, the disc then having changes not saved', async () => {
  const folder = discFolder('queued', { 'ONE.MDA': files.mda, 'TWO.MDA': files.rings }, 'CLEAN.DSK');
  const page = await openPage();
  await allowDownloads(page);
  await upload(page, ...['ONE.MDA', 'TWO.MDA', 'CLEAN.DSK'].map((f) => path.join(folder, f)));
  await waitForPictures(page, 3);
  await page.click('#tray-new-180');
  const put = [];
  for (const [file, other, words] of [['ONE.MDA', '#tray-new-720', 'a new 720K disc'],
                                      ['TWO.MDA', '#pictures button.take', 'CLEAN.DSK']]) {
    const dialogs = answerDialog(page, false);
    // Both pressed in one task: the put's turn has not come when the other
    // is pressed.
    await page.evaluate((file, other) => {
      document.querySelector(`#pictures button.put[aria-label="Put on the disc: ${file}"]`).click();
      document.querySelector(other).click();
    }, file, other);
    const seen = await tray(page);
    put.push(file);
    assert.deepEqual([dialogs, seen.facts.replace(/ · .* · /, ' · '), seen.files.map((f) => f[0]), seen.status], [
      [`The disc in the tray has changes that are not saved (DISC.DSK). Put it away for ${words}?`],
      'New 180K disc · changed, not saved', put, `Put ${file} on the disc: ${seen.facts.split(' · ')[1]}.`,
    ], words);
    await page.click('#tray-save');
    await saved('DISC.DSK');
  }
  await page.close();
});
await step('a picture from a disc image dropped on the page, put on a new 720K disc offered when there is none: ' +
           'tessly-disk\'s image, and cpmcp copies the picture back; a picture from the disc in the tray put back ' +
           'under another name', async () => {
  // U.DSK holds SCREEN.MDA, and PHOTO.MDP in user area 3.
  const folder = discFolder('disc-to-disc', { 'photo.mdp': files.mdp }, 'U.DSK');
  cliDisc(folder, '-w', 'U.DSK', `SCREEN.MDA=${files.mda}`, '3:PHOTO.MDP=photo.mdp');
  const photo = fs.readFileSync(files.mdp);
  const page = await openPage();
  await allowDownloads(page);
  await page.evaluate((data) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], 'U.DSK'));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, toPage(fs.readFileSync(path.join(folder, 'U.DSK'))));
  await waitForPictures(page, 3);
  assert.deepEqual((await cards(page)).map((c) => c.name), ['U.DSK', 'U.DSK: SCREEN.MDA', 'U.DSK: PHOTO.MDP']);
  // No disc: a new one is offered, 720K first, and the picture goes on it
  // under its own name, in user area 0.
  await page.click('#pictures button.put[aria-label="Put on the disc: U.DSK: PHOTO.MDP"]');
  let seen = await tray(page);
  assert.deepEqual([seen.pending.name, seen.focus], ['PHOTO.MDP', 'tray-offer-720']);
  await page.keyboard.press('Enter');
  seen = await tray(page);
  cliDisc(folder, '-n', '--format=pcw720', 'NEW.DSK');
  const line = cliDisc(folder, '-w', 'NEW.DSK', 'PHOTO.MDP=photo.mdp');
  assert.deepEqual([seen.facts, seen.files, seen.pending, seen.status, seen.focus], [
    `New 720K disc · ${roomOf(line.out)} · changed, not saved`, [['PHOTO.MDP', photo.length.toLocaleString('en')]],
    null, `Put PHOTO.MDP on the disc: ${roomOf(line.out)}.`, 'Remove PHOTO.MDP from the disc',
  ]);
  await page.click('#tray-save');
  const disc = await saved('DISC.DSK');
  assert.ok(disc.equals(fs.readFileSync(path.join(folder, 'NEW.DSK'))), 'the disc differs from tessly-disk\'s');
  cpmReads(disc, 'edsk', { 'PHOTO.MDP': photo }, 'pcw720');
  // U.DSK in the tray: its SCREEN.MDA put back, its name taken there, so
  // under another.
  await page.click('#pictures button.take');
  await page.click('#pictures button.put[aria-label="Put on the disc: U.DSK: SCREEN.MDA"]');
  seen = await tray(page);
  assert.deepEqual([seen.pending.why, seen.pending.replace, seen.focus],
                   ['SCREEN.MDA is on the disc already: replace it, or type another name.', 'Replace SCREEN.MDA',
                    'tray-replace']);
  await page.click('#tray-name', { clickCount: 3 });
  await page.keyboard.type('COPY.MDA');
  await page.keyboard.press('Enter');
  seen = await tray(page);
  assert.deepEqual([seen.files.map((f) => f[0]), seen.pending, seen.focus],
                   [['COPY.MDA', 'SCREEN.MDA', '3:PHOTO.MDP'], null, 'Remove COPY.MDA from the disc']);
  await page.click('#tray-save');
  cliDisc(folder, '-w', 'U.DSK', `COPY.MDA=${files.mda}`);
  assert.ok((await saved('U.DSK')).equals(fs.readFileSync(path.join(folder, 'U.DSK'))),
            'the disc differs from tessly-disk\'s');
  await page.close();
});
await trayPage.close();

// axe-core's checks, as the test tools pin it, run in the page: the rules
// it runs by default and the one that a control's name begins with what
// it shows (label-content-name-mismatch, which it keeps apart).
const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
async function axeViolations(page) {
  if (await page.evaluate(() => window.axe === undefined)) {
    await page.evaluate(axeSource);
  }
  return page.evaluate(async () => {
    const found = await window.axe.run(document, { rules: { 'label-content-name-mismatch': { enabled: true } },
                                                   resultTypes: ['violations'] });
    return found.violations.map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
}

// How wide the page is, and what is cut off: each box that passes the
// window or its panel (the controls, the tray, a card, the file made), but
// the pictures in their frames, which scroll.
const cutOff = (page) => page.evaluate(() => {
  const width = document.documentElement.clientWidth;
  const found = [];
  for (const e of document.querySelectorAll('body *')) {
    const box = e.getBoundingClientRect();
    if (box.width === 0 || e.closest('.unseen, .frame, .skip, #drop')) {
      continue;
    }
    const panel = e.parentElement.closest('.controls, .tray, .picture, .made, .modes');
    const room = panel === null ? { left: 0, right: width } : panel.getBoundingClientRect();
    if (box.left < Math.max(0, room.left) - 0.5 || box.right > Math.min(width, room.right) + 0.5) {
      found.push(`${e.tagName.toLowerCase()}${e.id ? `#${e.id}` : ''}.${e.className}: ${Math.round(box.left)} to ` +
                 `${Math.round(box.right)}`);
    }
  }
  return { wide: document.documentElement.scrollWidth, width, found };
});

await step('the page in each of its states, 1280 and 320 pixels wide: no violation that axe-core finds, no wider ' +
           'than the window, nothing cut off; Skip to pictures; the focus after put, replace, cancel and remove',
           async () => {
  const page = await openPage({ width: 1280, height: 900 });
  const states = [
    ['empty', () => {}],
    ['a picture shown', async () => {
      await upload(page, files.mda);
      await waitForPictures(page, 1);
    }],
    ['the make tab with a picture', async () => {
      await page.click('#tab-make');
      await uploadPicture(page, rampFile);
      await madeFile(page, 'GREYRAMP.MDA');
    }],
    ['a disc in the tray, a put waiting', async () => {
      await page.click('#tab-show');
      await page.click('#tray-new-180');
      await page.click('#pictures button.put');
      assert.equal((await tray(page)).pending.name, 'PCW-SCRE.MDA');
    }],
  ];
  for (const [state, reach] of states) {
    await reach();
    for (const width of [1280, 320]) {
      await page.setViewport({ width, height: 900 });
      await viewsDrawn(page);
      assert.deepEqual(await axeViolations(page), [], `${state}, ${width} pixels wide`);
      const { wide, found } = await cutOff(page);
      assert.ok(wide <= width, `${state}: the page is ${wide} pixels wide in a window of ${width}`);
      assert.deepEqual(found, [], `${state}, ${width} pixels wide: cut off`);
    }
  }
  // The name refused: its field says so, and why.
  const field = () => page.$eval('#tray-name', (e) => [e.getAttribute('aria-invalid'),
                                                       e.getAttribute('aria-describedby')]);
  assert.deepEqual([await field(), (await tray(page)).focus], [['true', 'tray-why'], 'tray-name']);
  // Put: the focus goes to the new file's Remove.
  await page.keyboard.type('SCREEN.MDA');
  await page.keyboard.press('Enter');
  let seen = await tray(page);
  assert.deepEqual([seen.files.map((f) => f[0]), seen.focus], [['SCREEN.MDA'], 'Remove SCREEN.MDA from the disc']);
  // Replace: the same name again, taken now.
  await page.click('#pictures button.put');
  await tray(page);
  await page.keyboard.type('SCREEN.MDA');
  await page.keyboard.press('Enter');
  seen = await tray(page);
  assert.deepEqual([seen.pending.replace, seen.focus, await field()],
                   ['Replace SCREEN.MDA', 'tray-replace', ['true', 'tray-why']]);
  await page.keyboard.press('Enter');
  seen = await tray(page);
  assert.deepEqual([seen.pending, seen.status.replace(/:.*/, ''), seen.focus],
                   [null, 'Put SCREEN.MDA on the disc', 'Remove SCREEN.MDA from the disc']);
  // Cancel, with Escape: the focus goes to the tray's heading.
  await page.click('#pictures button.put');
  await tray(page);
  await page.keyboard.press('Escape');
  seen = await tray(page);
  assert.deepEqual([seen.pending, seen.focus], [null, 'tray-title']);
  // Remove the last file: the tray's heading.
  await page.focus('#tray-files button.remove');
  await page.keyboard.press('Enter');
  seen = await tray(page);
  assert.deepEqual([seen.files, seen.focus], [[], 'tray-title']);
  // Before the tabs, first in the page, Skip to pictures leads past the
  // tray.
  await page.focus('#tab-show');
  await page.keyboard.down('Shift');
  await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Skip to pictures');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'zip');
  await page.close();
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

await step('a screenshot of the page: a grid of pictures, some of them on a disc image', async () => {
  const shot = await openPage({ width: 1100, height: 900 });
  const disc = path.join(work, 'files', 'pictures.dsk');
  fs.writeFileSync(path.join(work, 'files', 'notes.txt'), 'Pictures for the PCW.\r\n\x1a');
  execFileSync(path.join(build, 'testkit', 'make_disk'), [disc, `PCW.MDP=${files.mdp}`, `RINGS.MDA=${files.rings}`,
                                                          `NOTES.TXT=${path.join(work, 'files', 'notes.txt')}`]);
  await upload(shot, files.mda, files.broken, disc);
  await waitForPictures(shot, 5);
  assert.deepEqual(await states(shot), ['drawn', 'refused', 'disk', 'drawn', 'drawn']);
  const tops = await shot.$$eval('#pictures > li', (items) => items.map((li) => li.getBoundingClientRect().top));
  assert.ok(tops[0] === tops[1] && tops[1] === tops[2], 'three cards do not stand in a row');
  await shot.screenshot({ path: path.join(work, 'page.png'), fullPage: true });
  await shot.close();
});

await step('a screenshot of make mode: a picture drawn in a canvas, made into an MDA file', async () => {
  const shot = await openPage({ width: 1100, height: 900 });
  await shot.click('#tab-make');
  await shot.evaluate(async () => {
    // A sunset: sky, sun, hills and a tree.
    const canvas = document.createElement('canvas');
    canvas.width = 960;
    canvas.height = 640;
    const c = canvas.getContext('2d');
    const sky = c.createLinearGradient(0, 0, 0, 460);
    sky.addColorStop(0, '#17325e');
    sky.addColorStop(1, '#f4b86a');
    c.fillStyle = sky;
    c.fillRect(0, 0, 960, 640);
    const sun = c.createRadialGradient(640, 380, 10, 640, 380, 120);
    sun.addColorStop(0, '#fffbe6');
    sun.addColorStop(1, 'rgba(245, 155, 60, 0)');
    c.fillStyle = sun;
    c.fillRect(0, 0, 960, 640);
    for (const [colour, base, height, phase] of [['#4b6b45', 430, 60, 0], ['#2c4227', 500, 45, 2]]) {
      c.fillStyle = colour;
      c.beginPath();
      c.moveTo(0, 640);
      for (let x = 0; x <= 960; x += 8) {
        c.lineTo(x, base - height * Math.sin(x / 150 + phase) - 20 * Math.sin(x / 41));
      }
      c.lineTo(960, 640);
      c.fill();
    }
    c.fillStyle = '#141d12';
    c.fillRect(196, 400, 14, 130);
    c.beginPath();
    c.arc(203, 380, 55, 0, 2 * Math.PI);
    c.fill();
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    const transfer = new DataTransfer();
    transfer.items.add(new File([blob], 'sunset.png', { type: 'image/png' }));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  });
  await madeFile(shot, 'SUNSET.MDA');
  await shot.screenshot({ path: path.join(work, 'page-make.png'), fullPage: true });
  await shot.close();
});

await step('the page loads from file:// and asks for no other file', async () => {
  const other = await browser.newPage();
  const asked = [];
  other.on('request', (request) => asked.push(request.url()));
  await other.goto(`file://${pagePath}`);
  await other.evaluate(() => window.tessly.ready);
  await other.click('#sample');
  await waitForPictures(other, 1);
  await other.click('#tab-make');
  const fetched = await other.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name));
  const files = (urls) => urls.filter((url) => !/^(data|blob):/.test(url));
  assert.deepEqual([files(asked), files(fetched)], [[`file://${pagePath}`], []]);
  await other.close();
});

await step('the page made no network request and raised no error', async () => {
  assert.deepEqual(requests, []);
  assert.deepEqual(errors, []);
});

await browser.close();
console.log(`page: ${fs.statSync(pagePath).size} bytes (aim: under 300 KB, the converter, the disk reader and writer and the encoder together); ` +
            `first picture drawn ${firstPictureMs} ms after it was chosen (aim: within 200 ms); ` +
            `longest task of the page's thread while 720 x 16384 drew: ${longestTaskMs} ms`);
console.log(`screenshots: ${path.join(work, 'page.png')}, ${path.join(work, 'page-make.png')}`);
finish();
