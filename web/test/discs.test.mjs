// The page in the browser, disc images: their pictures against tessly-disk
// and tessly, damaged discs, the ZIP of a disc's pictures and of hostile
// names.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { step } from './steps.mjs';
import {
  tessly, tesslyDisk, files, discs, run, commandLine, pngAsPbm, unzip, discFile, discPictures, work,
} from './kit.mjs';
import {
  openPage, drawnBits, cards, status, waitForPictures, upload, allowDownloads, saved, watchLongTasks, noLongTask,
} from './browser.mjs';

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
