// The page in a real browser: headless Chromium, driven by puppeteer-core,
// loads build-web/tessly.html from file:// and is checked against the
// command-line tessly.
//
//   node page.test.mjs PAGE TESSLY EXAMPLES WORK
//
// PAGE the built page, TESSLY the command-line program, EXAMPLES the
// bundled samples, WORK a scratch folder (downloads, the screenshot).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';

const [pagePath, tessly, examples, work] = process.argv.slice(2).map((p) => path.resolve(p));
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(path.join(work, 'files'), { recursive: true });
fs.mkdirSync(path.join(work, 'downloads'));

// The files the page is given.
const files = {
  mda: path.join(examples, 'pcw-screen.mda'),
  mdp: path.join(examples, 'pcw-screen.mdp'),
  broken: path.join(work, 'files', 'BROKEN.MDA'),
  huge: path.join(work, 'files', 'HUGE.MDA'),
  empty: path.join(work, 'files', 'empty.mdp'),
};
fs.writeFileSync(files.broken, fs.readFileSync(files.mda).subarray(0, 300));
// 4096 rows of 32767 bytes, a fill and then repeats: 4.2 KB that asks for
// a 2 GB plane with double height, more than the page may have.
const huge = Buffer.alloc(132 + 2 + 4095, 3);
huge.fill(0, 0, 132);
huge.write('.MDA', 0, 'latin1');
huge[21] = 0x33;
huge.writeInt16LE(4096, 128);
huge.writeInt16LE(32767, 130);
huge[132] = 0;
huge[133] = 0xff;
fs.writeFileSync(files.huge, huge);
fs.writeFileSync(files.empty, Buffer.alloc(0));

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
  const result = await page.evaluate((data, options) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const r = window.tessly.convert(bytes, options);
    return r.pbm ? { pbm: btoa(Array.from(r.pbm, (b) => String.fromCharCode(b)).join('')) } : r;
  }, toPage(fs.readFileSync(file)), options);
  return result.pbm ? { pbm: Buffer.from(result.pbm, 'base64') } : result;
}

// The picture drawn in a canvas, as the rows of a raw PBM.
async function canvasBits(page, index) {
  const data = await page.evaluate((index) => {
    const canvas = document.querySelectorAll('#pictures canvas')[index];
    const { width, height } = canvas;
    const pixels = canvas.getContext('2d').getImageData(0, 0, width, height).data;
    const rowBytes = (width + 7) >> 3;
    const bits = new Uint8Array(rowBytes * height);
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        if (pixels[4 * (y * width + x)] === 0) {
          bits[y * rowBytes + (x >> 3)] |= 0x80 >> (x & 7);
        }
      }
    }
    return { width, height, bits: btoa(Array.from(bits, (b) => String.fromCharCode(b)).join('')) };
  }, index);
  return Buffer.concat([Buffer.from(`P4\n${data.width} ${data.height}\n`), Buffer.from(data.bits, 'base64')]);
}

const states = (page) => page.$$eval('#pictures li', (items) => items.map((li) => li.dataset.state || ''));
async function waitForPictures(page, count) {
  await page.waitForFunction((count) => {
    const items = document.querySelectorAll('#pictures li');
    return items.length === count && Array.from(items).every((li) => li.dataset.state);
  }, { timeout: 20000 }, count);
}

let firstPictureMs = NaN;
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
  // batch recipe's test shows it); the page has 1 GB at most.
  assert.equal((await convertInPage(page, files.huge, { double: true })).error, 'Not enough memory for conversion.');
  const again = await convertInPage(page, files.mda, { double: true });
  assert.ok(again.pbm && again.pbm.equals(commandLine(files.mda, { double: true }).pbm));
});

await step('a sample chosen through the file input is drawn, double height by default', async () => {
  const input = await page.$('#files');
  const start = Date.now();
  await input.uploadFile(files.mda);
  await waitForPictures(page, 1);
  firstPictureMs = Date.now() - start;
  assert.deepEqual(await states(page), ['drawn']);
  const drawn = await canvasBits(page, 0);
  assert.ok(drawn.equals(commandLine(files.mda, { double: true }).pbm), 'the canvas differs from tessly -d');
  const facts = await page.$eval('#pictures li .facts', (p) => p.textContent);
  assert.equal(facts, '7,969 bytes · 720 × 256 pixels');
});

await step('refused files show tessly\'s message in place of the picture; the others still convert', async () => {
  await (await page.$('#files')).uploadFile(files.broken, files.huge, files.mdp);
  await waitForPictures(page, 4);
  assert.deepEqual(await states(page), ['drawn', 'refused', 'refused', 'drawn']);
  const messages = await page.$$eval('#pictures .error', (ps) => ps.map((p) => (p.hidden ? '' : p.textContent)));
  assert.deepEqual(messages, ['', 'tessly: Unexpected end of MDA file', 'tessly: Not enough memory for conversion.', '']);
  const canvases = await page.$$eval('#pictures .frame', (fs) => fs.map((f) => !f.hidden));
  assert.deepEqual(canvases, [true, false, false, true]);
  assert.ok((await canvasBits(page, 3)).equals(commandLine(files.mdp, { double: true }).pbm));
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
  assert.ok((await canvasBits(page, 0)).equals(commandLine(files.mda, { double: true, invert: true }).pbm));
  await page.focus('#double');
  await page.keyboard.press('Space');
  assert.ok((await canvasBits(page, 0)).equals(commandLine(files.mda, { invert: true }).pbm));
  assert.ok((await canvasBits(page, 3)).equals(commandLine(files.mdp, { invert: true }).pbm));
  assert.equal(await page.$eval('#pictures li .facts', (p) => p.textContent), '7,969 bytes · 720 × 256 pixels');
});

await step('every control is reached with the Tab key', async () => {
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  const reached = new Set();
  for (let i = 0; i < 30; i++) {
    await page.keyboard.press('Tab');
    reached.add(await page.evaluate(() => {
      const e = document.activeElement;
      return e.id || (e.name === 'zoom' ? `zoom-${e.value}` : e.className);
    }));
  }
  for (const control of ['choose', 'double', 'invert', 'png', 'pbm']) {
    assert.ok(reached.has(control), `${control} is not reached (reached: ${[...reached].join(', ')})`);
  }
  assert.ok([...reached].some((c) => c.startsWith('zoom-')), 'the zoom is not reached');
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

await step('Save PBM and Save PNG download what the command line gives', async () => {
  const downloads = path.join(work, 'downloads');
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  const saved = async (name) => {
    for (let i = 0; i < 100 && !fs.existsSync(path.join(downloads, name)); i++) {
      await new Promise((r) => setTimeout(r, 100));
    }
    return fs.readFileSync(path.join(downloads, name));
  };
  await page.click('#pictures li:first-child button.pbm');
  const pbm = await saved('pcw-screen.pbm');
  assert.ok(pbm.equals(commandLine(files.mda, { invert: true }).pbm), 'the saved PBM differs from tessly -i');
  await page.click('#pictures li:first-child button.png');
  const png = await saved('pcw-screen.png');
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [720, 256]);
});

await step('on a phone-sized screen nothing is wider than the screen', async () => {
  const phone = await openPage({ width: 390, height: 844, isMobile: true, hasTouch: true });
  await (await phone.$('#files')).uploadFile(files.mda, files.broken);
  await waitForPictures(phone, 2);
  const widths = await phone.evaluate(() => ({
    page: document.documentElement.scrollWidth,
    canvas: document.querySelector('#pictures canvas').getBoundingClientRect().right,
  }));
  assert.ok(widths.page <= 390, `the page is ${widths.page} px wide`);
  assert.ok(widths.canvas <= 390, `the picture reaches ${widths.canvas} px`);
  await phone.screenshot({ path: path.join(work, 'phone.png'), fullPage: true });
  await phone.close();
});

await step('a screenshot of the page showing the sample', async () => {
  const shot = await openPage({ width: 960, height: 820 });
  await (await shot.$('#files')).uploadFile(files.mda);
  await waitForPictures(shot, 1);
  await shot.screenshot({ path: path.join(work, 'page.png'), fullPage: true });
  await shot.close();
});

await step('the page made no network request and raised no error', async () => {
  assert.deepEqual(requests, []);
  assert.deepEqual(errors, []);
});

await browser.close();
console.log(`page: ${fs.statSync(pagePath).size} bytes (aim: under 150 KB); ` +
            `first picture drawn ${firstPictureMs} ms after it was chosen (aim: within 200 ms)`);
console.log(`screenshot: ${path.join(work, 'page.png')}`);
if (failures > 0) {
  console.log(`${failures} failed`);
  process.exit(1);
}
