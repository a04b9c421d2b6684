// The page in a real browser: headless Chromium, driven by puppeteer-core,
// loads build-web/tessly.html from file:// and is checked against the
// command-line programs. The checks are in the *.test.mjs files beside this
// one, run in turn, each on pages of its own; kit.mjs (the files and the
// programs) and browser.mjs (the browser and what is read of the page) hold
// what they share.
//
//   node page.test.mjs PAGE BUILD EXAMPLES WORK
//
// PAGE the built page, BUILD the native build folder (tessly, tessly-disk,
// tessly-encode and the test kit's make_disk), EXAMPLES the bundled
// samples, WORK a scratch folder (the files given to the page, downloads,
// the screenshots).
import fs from 'node:fs';
import path from 'node:path';
import { finish } from './steps.mjs';
import { pagePath, work } from './kit.mjs';
import { browser, measured } from './browser.mjs';

for (const part of ['show', 'drawing', 'discs', 'make', 'tray', 'whole']) {
  await import(`./${part}.test.mjs`);
}

await browser.close();
console.log(`page: ${fs.statSync(pagePath).size} bytes (aim: under 300 KB, the converter, the disk reader and writer ` +
            `and the encoder together); first picture drawn ${measured.firstPictureMs} ms after it was chosen (aim: ` +
            `within 200 ms); longest task of the page's thread while 720 x 16384 drew: ${measured.longestTaskMs} ms`);
console.log(`screenshots: ${path.join(work, 'page.png')}, ${path.join(work, 'page-make.png')}`);
finish();
