// The page in the browser, the disc tray: the discs it saves against
// tessly-disk making the same changes and against cpmtools, its refusals,
// files waiting to go on, and pictures from one disc put on another.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { step } from './steps.mjs';
import {
  tessly, tesslyDisk, mda, files, discs, run, discPictures, rampFile, cliDisc, roomOf, discFolder, work,
} from './kit.mjs';
import {
  openPage, toPage, cards, status, waitForPictures, upload, allowDownloads, saved, focusRings, madeFile, saveMade,
  uploadPicture, tray, answerDialog,
} from './browser.mjs';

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
