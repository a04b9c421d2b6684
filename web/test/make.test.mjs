// The page in the browser, "Make an MDA file": the files made against
// tessly-encode on the same pixels, the controls, the names, and
// window.tessly.encode.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { step } from './steps.mjs';
import {
  tessly, tesslyEncode, files, commandLine, pam, pngOf, pixels, contrast, changeOnDisk, ramp, rampFile, halfFile,
  encoded, work,
} from './kit.mjs';
import {
  openPage, convertInPage, frameBits, status, waitForPictures, allowDownloads, focusRings, watchLongTasks, noLongTask,
  madeFile, saveMade, uploadPicture, madeFacts,
} from './browser.mjs';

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
