// The page in the browser, "Show pictures": window.tessly.convert against
// tessly, cards and their messages, the options, saving as PNG, PBM and ZIP,
// files that cannot be read, and the limits.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { step } from './steps.mjs';
import {
  tessly, tesslyDisk, mda, fills, files, tooLarge, commandLine, pixels, pngAsPbm, unzip, withPillow, changeOnDisk,
  build, work,
} from './kit.mjs';
import {
  openPage, toPage, convertInPage, viewsDrawn, drawnBits, cards, states, status, waitForPictures, upload,
  allowDownloads, saved, focusRings, measured,
} from './browser.mjs';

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
  measured.firstPictureMs = Date.now() - start;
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
