// The page in the browser, as a whole: axe-core's checks and the layout in
// each of its states at 1280 and 320 pixels, Skip to pictures and the
// focus, a phone's screen, the screenshots, and nothing asked for or sent.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import assert from 'node:assert/strict';
import { step } from './steps.mjs';
import { files, rampFile, pagePath, build, work } from './kit.mjs';
import {
  browser, requests, errors, openPage, viewsDrawn, states, waitForPictures, upload, madeFile, uploadPicture, tray,
} from './browser.mjs';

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
  const ofFiles = (urls) => urls.filter((url) => !/^(data|blob):/.test(url));
  assert.deepEqual([ofFiles(asked), ofFiles(fetched)], [[`file://${pagePath}`], []]);
  await other.close();
});

await step('the page made no network request and raised no error', async () => {
  assert.deepEqual(requests, []);
  assert.deepEqual(errors, []);
});
