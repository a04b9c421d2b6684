// The page in the browser, drawing: pictures at the screen's pixels, drawn
// near the window and let go away from it, too large or empty ones, no long
// task, Remove and Clear.
import fs from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';
import { step } from './steps.mjs';
import { mda, noise, files, commandLine, pngAsPbm, pagePath, work } from './kit.mjs';
import {
  launchOptions, openPage, viewsDrawn, drawnBits, cards, states, status, waitForPictures, upload, allowDownloads,
  saved, measured,
} from './browser.mjs';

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
  measured.longestTaskMs = Math.round(Math.max(0, ...tasks));
  assert.deepEqual(await states(other), ['drawn']);
  assert.ok((await drawnBits(other, 0)).equals(commandLine(files.tall, { double: true, invert: true }).pbm),
            'the picture drawn differs from tessly -d -i');
  // A freeze, not a speed: the conversion took seconds on the page's
  // thread before the worker.
  assert.ok(measured.longestTaskMs < 400,
            `a task of ${measured.longestTaskMs} ms (long tasks: ${tasks.map(Math.round).join(', ')})`);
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
