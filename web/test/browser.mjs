// The page's tests' browser: headless Chromium, driven by puppeteer-core,
// the page opened in it from file://, and what the tests read of the page
// (its cards, the pictures drawn, its downloads, the focus ring, the disc
// tray).
import fs from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';
import { chromium, contrast, pagePath, work } from './kit.mjs';

export const launchOptions = {
  executablePath: chromium,
  headless: true,
  userDataDir: path.join(work, 'profile'),
  args: [
    ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []),
    '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
  ],
};
export const browser = await puppeteer.launch(launchOptions);

// What the tests measured, printed at the end.
export const measured = { firstPictureMs: NaN, longestTaskMs: NaN };

export const requests = [];
export const errors = [];
export async function openPage(viewport = { width: 1100, height: 900 }) {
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
export const toPage = (buffer) => Buffer.from(buffer).toString('base64');
export async function convertInPage(page, file, options) {
  const result = await page.evaluate(async (data, options) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const r = await window.tessly.convert(bytes, options);
    return r.pbm ? { pbm: btoa(Array.from(r.pbm, (b) => String.fromCharCode(b)).join('')) } : r;
  }, toPage(fs.readFileSync(file)), options);
  return result.pbm ? { pbm: Buffer.from(result.pbm, 'base64') } : result;
}

// The picture drawn in a frame (a column of canvases), as a raw PBM.
export async function frameBits(page, frame) {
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
export const viewsDrawn = (page) => page.evaluate(() => new Promise((resolve) => {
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
export async function drawnBits(page, index) {
  const card = `#pictures > li:nth-child(${index + 1})`;
  if (await page.$eval('input[name="zoom"][value="1"]', (radio) => !radio.checked)) {
    await page.click('input[name="zoom"][value="1"]');
  }
  await page.$eval(card, (li) => li.scrollIntoView());
  await viewsDrawn(page);
  return frameBits(page, `${card} .frame`);
}

export const cards = (page) => page.$$eval('#pictures > li', (items) => items.map((li) => ({
  name: li.querySelector('h2').textContent,
  state: li.dataset.state,
  message: li.querySelector('.message').hidden ? '' : li.querySelector('.message').textContent,
  canvases: li.querySelectorAll('canvas').length,
  frame: !li.querySelector('.frame').hidden,
  png: !li.querySelector('.save').hidden && !li.querySelector('.png').hidden,
  pbm: !li.querySelector('.save').hidden && !li.querySelector('.pbm').hidden,
})));
export const states = async (page) => (await cards(page)).map((c) => c.state);
export const status = (page) => page.$eval('#status', (p) => p.textContent);

// Waits until the page has `count` cards and has finished with all of them.
export async function waitForPictures(page, count, timeout = 30000) {
  await page.waitForFunction((count) => {
    const items = document.querySelectorAll('#pictures > li');
    return items.length === count && !document.getElementById('pictures').hasAttribute('aria-busy') &&
           Array.from(items).every((li) => !['waiting', 'converting'].includes(li.dataset.state));
  }, { timeout }, count);
}

export async function upload(page, ...paths) {
  await (await page.$('#files')).uploadFile(...paths);
}

// Where the page's downloads land, and the bytes of one when it has come.
export const downloads = path.join(work, 'downloads');
export async function allowDownloads(page) {
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
}
export async function saved(name) {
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
export async function focusRings(page, presses) {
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


// Watches the page's long tasks: window.longTasks, their durations.
export const watchLongTasks = (page) => page.evaluate(() => {
  window.longTasks = [];
  new PerformanceObserver((entries) => {
    window.longTasks.push(...entries.getEntries().map((e) => e.duration));
  }).observe({ type: 'longtask' });
});
export async function noLongTask(page) {
  await new Promise((r) => setTimeout(r, 300));
  const tasks = await page.evaluate(() => window.longTasks);
  assert.ok(Math.max(0, ...tasks) < 400, `long tasks of ${tasks.map(Math.round).join(', ')} ms`);
}


// Waits until the page has made the file named `name` with the options
// now chosen, or said why it cannot.
export async function madeFile(page, name) {
  await page.waitForFunction((name) => !document.getElementById('made').hasAttribute('aria-busy') &&
    document.getElementById('made-name').textContent.startsWith(`${name},`) &&
    document.getElementById('made-message').textContent !== 'Making…', { timeout: 30000 }, name);
}
export async function saveMade(page, name) {
  await page.click('#make-save');
  return saved(name);
}
export const uploadPicture = async (page, file) => (await page.$('#make-file')).uploadFile(file);
export const madeFacts = (page) => page.$eval('#made-facts', (p) => p.textContent);


// The tray as the page shows it, once it has finished its changes.
export async function tray(page) {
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
export function answerDialog(page, accept, seen = []) {
  page.once('dialog', (dialog) => {
    seen.push(dialog.message());
    return accept ? dialog.accept() : dialog.dismiss();
  });
  return seen;
}
