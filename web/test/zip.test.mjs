// The page's ZIP writer and the names of its entries (web/zip.js), run in
// Node.js as the page runs them: hostile names made safe, names that meet
// marked as tessly-disk marks them, and the most entries a ZIP holds
// without ZIP64, read back by Python's zipfile, as are the time of its
// entries and a deflated one.
//
//   node zip.test.mjs ZIP_JS WORK
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { step, finish } from './steps.mjs';

const [zipJs, work] = process.argv.slice(2).map((p) => path.resolve(p));
const { safePart, entryNames, zipFile, zipMaxEntries } =
  new Function(`${fs.readFileSync(zipJs, 'utf8')}\nreturn tesslyZip;`)();
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });

await step('a name from outside, made safe as a part of a path', () => {
  const cases = [
    ['SCREEN.png', 'SCREEN.png'], ['..', '__'], ['.', '_'], ['', '_'], ['...', '_._'], ['.hidden.png', '_hidden.png'],
    ['a/b\\c:d*e?f"g<h>i|j.png', 'a_b_c_d_e_f_g_h_i_j.png'], ['x\u0001y\u007f\u0085\u202ez\u2028.png', 'x_y___z_.png'],
    ['\ud800x.png', '_x.png'], ['trail. ', 'trail._'], ['dot.', 'dot_'], ['Café ß.png', 'Café ß.png'],
    // Windows devices, with any extension, take a _.
    ['CON.png', 'CON_.png'], ['con', 'con_'], ['Aux.tar.png', 'Aux_.tar.png'], ['com1 .png', 'com1 _.png'],
    ['LPT9', 'LPT9_'], ['nul.txt.png', 'nul_.txt.png'], ['PRN.png', 'PRN_.png'], ['COM10.png', 'COM10.png'],
    ['CONSOLE.png', 'CONSOLE.png'], ['XCON.png', 'XCON.png'],
    // At most 255 bytes of UTF-8, the extension kept.
    [`${'L'.repeat(300)}.png`, `${'L'.repeat(251)}.png`], [`${'é'.repeat(200)}.png`, `${'é'.repeat(125)}.png`],
    [`${'L'.repeat(254)} .png`, `${'L'.repeat(251)}.png`], ['L'.repeat(256), 'L'.repeat(255)],
  ];
  for (const [name, expected] of cases) {
    assert.equal(safePart(name), expected, JSON.stringify(name));
  }
});

await step('names that meet in a folder, letter case aside, take ~2, ~3 as tessly-disk\'s do; folders before ' +
           'files; no name both a file and a folder', () => {
  const file = (key, name) => [{ key, name }];
  const cases = [
    [[file(1, 'SCREEN.png'), file(2, 'screen.png'), file(3, 'SCREEN.png')],
     ['SCREEN.png', 'screen~2.png', 'SCREEN~3.png']],
    // The first number that no other name takes: A_B~2.png is a file's own.
    [[file(1, 'A_B.png'), file(2, 'A_B.png'), file(3, 'A_B~2.png')], ['A_B.png', 'A_B~3.png', 'A_B~2.png']],
    // A disc x.png.dsk and a file x.mda: a folder x.png and a file x.png.
    [[[{ key: 'd', name: 'x.png' }, { key: 'p', name: 'S.png' }], file(2, 'x.png')], ['x.png/S.png', 'x~2.png']],
    [[file(2, 'x.png'), [{ key: 'd', name: 'x.png' }, { key: 'p', name: 'S.png' }]], ['x~2.png', 'x.png/S.png']],
    // Two discs of one name: two folders, whose files never meet.
    [[[{ key: 'd1', name: 'disc' }, { key: 'a', name: 'A.png' }], [{ key: 'd2', name: 'DISC' }, { key: 'b', name: 'A.png' }],
      [{ key: 'd1', name: 'disc' }, { key: 'u3', name: '3' }, { key: 'c', name: 'A.png' }],
      [{ key: 'd1', name: 'disc' }, { key: 'e', name: '3' }]],
     ['disc/A.png', 'DISC~2/A.png', 'disc/3/A.png', 'disc/3~2']],
    // A mark keeps the name within 255 bytes.
    [[file(1, `${'L'.repeat(251)}.png`), file(2, `${'l'.repeat(251)}.png`)],
     [`${'L'.repeat(251)}.png`, `${'l'.repeat(249)}~2.png`]],
  ];
  for (const [paths, expected] of cases) {
    assert.deepEqual(entryNames(paths), expected);
  }
});

await step(`a ZIP of ${zipMaxEntries} entries, the most without ZIP64, read by Python's zipfile; one more refused`,
           async () => {
  const data = new Uint8Array([0x50, 0x34]);
  const entries = Array.from({ length: zipMaxEntries }, (_, i) => ({ name: `d/${i}.pbm`, data, deflate: false }));
  const zip = path.join(work, 'most.zip');
  fs.writeFileSync(zip, Buffer.from(await (await zipFile(entries)).arrayBuffer()));
  const python = spawnSync('python3', ['-c', `import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(len(z.namelist()), z.read('d/65534.pbm').decode(), z.testzip())`, zip], { encoding: 'utf8' });
  assert.equal(python.stdout.trim(), `${zipMaxEntries} P4 None`, python.stderr);
  entries.push({ name: 'one more.pbm', data, deflate: false });
  await assert.rejects(zipFile(entries), { message: `${zipMaxEntries + 1} files are more than a ZIP file holds ` +
                                                    `(${zipMaxEntries}); save fewer at once` });
});

await step('an entry deflated and one stored, with the time they were written, as Python\'s zipfile reads them: ' +
           'the same bytes, the methods, and the local time to the even second below', async () => {
  // The page's clock at 07:08:59 on 6 May 2024, local time: DOS keeps the
  // seconds halved, so 58.
  const RealDate = Date;
  globalThis.Date = class extends RealDate {
    constructor(...args) {
      super(...(args.length > 0 ? args : [2024, 4, 6, 7, 8, 59]));
    }
  };
  let zip;
  const pbm = Buffer.concat([Buffer.from('P4\n720 256\n'),
                             Buffer.from(Array.from({ length: 23040 }, (_, i) => (i % 90 < 30 ? 0xff : i & 0x0f)))]);
  const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]);
  try {
    zip = await zipFile([{ name: 'd/deflated.pbm', data: new Uint8Array(pbm), deflate: true },
                         { name: 'stored.png', data: new Uint8Array(png), deflate: false }]);
  } finally {
    globalThis.Date = RealDate;
  }
  const file = path.join(work, 'two.zip');
  fs.writeFileSync(file, Buffer.from(await zip.arrayBuffer()));
  fs.writeFileSync(path.join(work, 'deflated.pbm'), pbm);
  fs.writeFileSync(path.join(work, 'stored.png'), png);
  const python = spawnSync('python3', ['-c', `import json, os, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
expected = {'d/deflated.pbm': 'deflated.pbm', 'stored.png': 'stored.png'}
print(json.dumps([[i.filename, i.compress_type, list(i.date_time), i.compress_size < i.file_size,
                   z.read(i) == open(os.path.join(sys.argv[2], expected[i.filename]), 'rb').read()]
                  for i in z.infolist()] + [z.testzip()]))`, file, work], { encoding: 'utf8' });
  assert.equal(python.status, 0, python.stderr);
  assert.deepEqual(JSON.parse(python.stdout), [
    // Methods 8, deflated, and 0, stored.
    ['d/deflated.pbm', 8, [2024, 5, 6, 7, 8, 58], true, true],
    ['stored.png', 0, [2024, 5, 6, 7, 8, 58], false, true], null]);
});

finish();
