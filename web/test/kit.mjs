// The page's tests' kit, without the browser: the command-line programs,
// the files given to the page (MDA files, pictures to make MDA files of,
// disc images), what the programs give for them, and readers of the PNG
// and ZIP files the page saves.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import assert from 'node:assert/strict';

export const [pagePath, build, examples, work] = process.argv.slice(2).map((p) => path.resolve(p));
export const tessly = path.join(build, 'tessly');
export const tesslyDisk = path.join(build, 'tessly-disk');
export const tesslyEncode = path.join(build, 'tessly-encode');
export const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(path.join(work, 'files'), { recursive: true });
fs.mkdirSync(path.join(work, 'downloads'));

// An MDA file: the magic, the revision ('0' byte runs, '3' row packets),
// H, W and the body.
export function mda(rows, rowBytes, revision, body) {
  const header = Buffer.alloc(132);
  header.write('.MDA', 0, 'latin1');
  header.write(revision, 21, 'latin1');
  header.writeInt16LE(rows, 128);
  header.writeInt16LE(rowBytes, 130);
  return Buffer.concat([header, Buffer.from(body)]);
}

// A row-packet body that fills every row with byte v (two bytes a row).
export const fills = (rows, v) => Buffer.alloc(2 * rows).map((_, i) => (i % 2 === 0 ? 0 : v));

// A row-packet body of H rows of W pseudo-random bytes, each row one
// literal packet (W at most 129).
export function noise(rows, rowBytes) {
  const body = Buffer.alloc(rows * (rowBytes + 2));
  let seed = 12345;
  for (let y = 0; y < rows; y++) {
    const at = y * (rowBytes + 2);
    body[at] = 1;
    body[at + 1] = rowBytes - 1;
    for (let x = 0; x < rowBytes; x++) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      body[at + 2 + x] = seed >>> 24;
    }
  }
  return body;
}

// Rings around the middle of a 720 x 256 screen, for the screenshot.
export function rings() {
  const body = Buffer.alloc(256 * 92);
  for (let y = 0; y < 256; y++) {
    body[y * 92] = 1;
    body[y * 92 + 1] = 89;
    for (let x = 0; x < 720; x++) {
      const d = Math.hypot((x - 360) / 2, y - 128);
      if (Math.floor(d / 9) % 2 === 0 || (x + y) % 4 === 0) {
        body[y * 92 + 2 + (x >> 3)] |= 0x80 >> (x & 7);
      }
    }
  }
  return body;
}

// The files the page is given.
export const files = {
  mda: path.join(examples, 'pcw-screen.mda'),
  mdp: path.join(examples, 'pcw-screen.mdp'),
  broken: path.join(work, 'files', 'BROKEN.MDA'),
  huge: path.join(work, 'files', 'HUGE.MDA'),
  over: path.join(work, 'files', 'OVER.MDA'),
  empty: path.join(work, 'files', 'empty.mdp'),
  norows: path.join(work, 'files', 'NOROWS.MDA'),
  wide: path.join(work, 'files', 'WIDE.MDA'),
  tall: path.join(work, 'files', 'TALL.MDA'),
  rings: path.join(work, 'files', 'RINGS.MDA'),
  checks: path.join(work, 'files', 'CHECKS.MDA'),
  unread: path.join(work, 'files', 'GONE.MDA'),
};
fs.writeFileSync(files.broken, fs.readFileSync(files.mda).subarray(0, 300));
// 4096 rows of 32767 bytes, a fill and then repeats: 4.2 KB that asks for
// 2 G pixels with double height, more than the page's module may hold.
fs.writeFileSync(files.huge, mda(4096, 32767, '3', [0, 0xff, ...Buffer.alloc(4095, 3)]));
// With double height 537 M pixels: a plane that the module could hold, past
// the page's pixel limit.
fs.writeFileSync(files.over, mda(8191, 4096, '3', fills(8191, 0x0f)));
// What the page says of each: tessly-disk -c's refusal at its default pixel
// limit.
export const tooLarge = {
  [files.huge]: 'Picture too large: 262136 x 8192 pixels, more than the limit of 67108864 pixels',
  [files.over]: 'Picture too large: 32768 x 16382 pixels, more than the limit of 67108864 pixels',
};
fs.writeFileSync(files.empty, Buffer.alloc(0));
fs.writeFileSync(files.norows, mda(0, 90, '0', []));
// 32,768 pixels wide: more than a canvas may be in every browser.
fs.writeFileSync(files.wide, mda(64, 4096, '3', fills(64, 0x3c)));
// 720 x 16384, 1.5 MB of noise, 720 x 32768 with double height.
fs.writeFileSync(files.tall, mda(16384, 90, '3', noise(16384, 90)));
fs.writeFileSync(files.rings, mda(256, 90, '3', rings()));
// A fine checkerboard, 720 x 256: rows of 0xAA and 0x55 in turn.
fs.writeFileSync(files.checks,
                 mda(256, 90, '3', fills(256, 0).map((v, i) => (i % 4 === 1 ? 0xaa : i % 4 === 3 ? 0x55 : v))));
fs.writeFileSync(files.unread, fs.readFileSync(files.mdp));

// Disc images: the test kit's disc (pictures in user areas 0 and 3,
// SCREEN.MDA in both, other files, a picture cut short, a file whose block
// lies past the end of the disc), the same under a name that does not say
// what it is, cut short in its directory, not a disc at all, and too large.
export const discs = {
  disc: path.join(work, 'files', 'disc.dsk'),
  renamed: path.join(work, 'files', 'DISC.IMG'),
  cut: path.join(work, 'files', 'cut.dsk'),
  text: path.join(work, 'files', 'notes.dsk'),
  large: path.join(work, 'files', 'large.dsk'),
  other: path.join(work, 'files', 'notes.bin'),
};
execFileSync(path.join(build, 'testkit', 'make_disk'), [discs.disc]);
fs.copyFileSync(discs.disc, discs.renamed);
fs.writeFileSync(discs.cut, fs.readFileSync(discs.disc).subarray(0, 1000));
fs.writeFileSync(discs.text, 'Not a disc at all.\n');
fs.writeFileSync(discs.large, Buffer.alloc((4 << 20) + 1));
fs.writeFileSync(discs.other, 'Not a disc at all.\n');

// A program's output: {out, stdout} or, when it fails, {error, stdout},
// error its message without the newline. `input` is its standard input,
// when given.
export function run(program, args, input, cwd) {
  const result = spawnSync(program, args, { input, cwd, maxBuffer: 1 << 28 });
  assert.ok(result.error === undefined, `${program}: ${result.error}`);
  return result.status === 0 ? { out: result.stdout, stdout: result.stdout }
                             : { error: result.stderr.toString().replace(/\n$/, ''), stdout: result.stdout };
}

// What tessly gives for a file, or for bytes on its standard input: {pbm}
// or {error}, the message without "tessly: " and the newline.
export function commandLine(file, { ascii, double, invert } = {}) {
  const args = [ascii && '-a', double && '-d', invert && '-i'].filter(Boolean);
  const result = Buffer.isBuffer(file) ? run(tessly, args, file) : run(tessly, [...args, file]);
  return result.out ? { pbm: result.out } : { error: result.error.replace(/^tessly: /, '') };
}

// RGBA pixels as a PAM image (P7, RGB_ALPHA), as tessly-encode reads it.
export const pam = (rgba, width, height) => Buffer.concat([
  Buffer.from(`P7\nWIDTH ${width}\nHEIGHT ${height}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n`),
  Buffer.from(rgba.buffer, rgba.byteOffset, rgba.byteLength)]);

// CRC-32 as PNG and ZIP use it (node's own from 20.15 on).
export const crc32 = zlib.crc32 || ((bytes) => {
  let crc = -1;
  for (const b of bytes) {
    crc ^= b;
    for (let k = 0; k < 8; k++) {
      crc = crc & 1 ? 0xedb88320 ^ (crc >>> 1) : crc >>> 1;
    }
  }
  return (crc ^ -1) >>> 0;
});

// RGBA pixels as a PNG: 8 bits a sample, colour type 6, no filter, and
// unless given (as [type, data]) no other chunk.
export function pngOf(rgba, width, height, chunks = []) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 6;
  const lines = Buffer.alloc(height * (4 * width + 1));
  for (let y = 0; y < height; y++) {
    Buffer.from(rgba.buffer, rgba.byteOffset + 4 * width * y, 4 * width).copy(lines, y * (4 * width + 1) + 1);
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
                        ...chunks.map(([type, data]) => chunk(type, data)), chunk('IDAT', zlib.deflateSync(lines)),
                        chunk('IEND', Buffer.alloc(0))]);
}

// width x height RGBA pixels, each from pixel(x, y): [r, g, b, a].
export function pixels(width, height, pixel) {
  const rgba = new Uint8ClampedArray(4 * width * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      rgba.set(pixel(x, y), 4 * (y * width + x));
    }
  }
  return rgba;
}

// A PNG as a raw PBM, with its header fields and its pHYs chunk's bytes (or
// null); every chunk's CRC checked.
export function pngAsPbm(png) {
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.ok(png.subarray(0, 8).equals(signature), 'no PNG signature');
  const chunks = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.subarray(at + 4, at + 8).toString('latin1');
    const data = png.subarray(at + 8, at + 8 + length);
    assert.equal(png.readUInt32BE(at + 8 + length), crc32(png.subarray(at + 4, at + 8 + length)),
                 `the CRC of ${type}`);
    chunks.push({ type, data });
    at += 12 + length;
  }
  // A pHYs chunk, when there is one, right after IHDR.
  const phys = chunks[1] && chunks[1].type === 'pHYs' ? Array.from(chunks[1].data) : null;
  assert.deepEqual(chunks.map((c) => c.type).filter((t, i, all) => t !== all[i - 1]),
                   ['IHDR', ...(phys ? ['pHYs'] : []), 'IDAT', 'IEND']);
  const ihdr = chunks[0].data;
  const header = {
    width: ihdr.readUInt32BE(0), height: ihdr.readUInt32BE(4), depth: ihdr[8], colour: ihdr[9],
    methods: [ihdr[10], ihdr[11], ihdr[12]], phys,
  };
  const lines = zlib.inflateSync(Buffer.concat(chunks.filter((c) => c.type === 'IDAT').map((c) => c.data)));
  const rowBytes = (header.width + 7) >> 3;
  assert.equal(lines.length, header.height * (rowBytes + 1));
  const bits = Buffer.alloc(header.height * rowBytes);
  for (let y = 0; y < header.height; y++) {
    assert.equal(lines[y * (rowBytes + 1)], 0, `row ${y} is filtered`);
    for (let x = 0; x < rowBytes; x++) {
      bits[y * rowBytes + x] = ~lines[y * (rowBytes + 1) + 1 + x]; // PNG's 0 is black, PBM's 1
    }
    if (header.width % 8 !== 0) {
      bits[y * rowBytes + rowBytes - 1] &= 0xff00 >> (header.width % 8);
    }
  }
  return { header, pbm: Buffer.concat([Buffer.from(`P4\n${header.width} ${header.height}\n`), bits]) };
}

// A ZIP's entries, {name, method, data}, each checked against its CRC,
// sizes and local header.
export function unzip(zip) {
  const end = zip.length - 22;
  assert.equal(zip.readUInt32LE(end), 0x06054b50, 'no end of central directory');
  const count = zip.readUInt16LE(end + 10);
  let at = zip.readUInt32LE(end + 16);
  assert.equal(at + zip.readUInt32LE(end + 12), end, 'the central directory ends where the end record starts');
  const entries = [];
  for (let i = 0; i < count; i++) {
    assert.equal(zip.readUInt32LE(at), 0x02014b50);
    const [flags, method, crc, size, full, nameLength] = [zip.readUInt16LE(at + 8), zip.readUInt16LE(at + 10),
      zip.readUInt32LE(at + 16), zip.readUInt32LE(at + 20), zip.readUInt32LE(at + 24), zip.readUInt16LE(at + 28)];
    const extra = zip.readUInt16LE(at + 30) + zip.readUInt16LE(at + 32);
    const name = zip.subarray(at + 46, at + 46 + nameLength).toString('utf8');
    const local = zip.readUInt32LE(at + 42);
    assert.equal(zip.readUInt32LE(local), 0x04034b50, `${name}: local header`);
    assert.ok(zip.subarray(local + 6, local + 30).equals(zip.subarray(at + 8, at + 32)),
              `${name}: the local header and the directory differ`);
    const start = local + 30 + nameLength + zip.readUInt16LE(local + 28);
    const stored = zip.subarray(start, start + size);
    const data = method === 8 ? zlib.inflateRawSync(stored) : stored;
    assert.ok(method === 0 || method === 8, `${name}: method ${method}`);
    assert.equal(data.length, full, `${name}: size`);
    assert.equal(crc32(data), crc, `${name}: CRC-32`);
    assert.equal(flags & 0x0800, 0x0800, `${name}: the name is not marked UTF-8`);
    entries.push({ name, method, data });
    at += 46 + nameLength + extra;
  }
  return entries;
}

// WCAG's contrast ratio of two colours given as "rgb(...)".
export function contrast(a, b) {
  const luminance = (colour) => {
    const [r, g, bl] = colour.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// A Python 3 that has Pillow (Debian's python3-pil is in /usr/bin), or
// null, said once, when there is none; under CI there must be one.
export let pillowFound;
export function withPillow() {
  if (pillowFound === undefined) {
    pillowFound = ['python3', '/usr/bin/python3'].find((python) =>
      spawnSync(python, ['-c', 'import PIL']).status === 0) || null;
    if (pillowFound === null) {
      assert.notEqual(process.env.CI, 'true', 'Pillow (python3-pil) is not installed, and CI must run every check');
      console.log('skipped: the PNG read back by Pillow (python3-pil is not installed)');
    }
  }
  return pillowFound;
}


// Changes a file the page has been given, so that the browser refuses to
// read it. The browser knows a change by the file's time, which the file
// system keeps only to a few milliseconds: moved on by a minute, the change
// cannot be missed.
export function changeOnDisk(file) {
  const chosen = fs.statSync(file).mtime;
  fs.appendFileSync(file, 'changed');
  fs.utimesSync(file, chosen, new Date(chosen.getTime() + 60000));
}

// What `tessly-disk IMAGE NAME` gives: {out}, the file's bytes, or {error}.
export const discFile = (image, name) => run(tesslyDisk, [image, name]);

// The pictures of the test kit's disc, as the page titles them: by the name
// that tessly-disk finds each by, the user area only where two share a name.
export const discPictures = ['A:B*C?.MDA', 'AUX.MDA', 'CON.MDA', 'CUT.MDA', '0:SCREEN.MDA', 'SCREEN.MDP', 'PAGE.MDP',
                      '3:SCREEN.MDA', 'BROKEN.MDA'];

// Pictures to make MDA files of, as PNG files: a ramp from white at the
// top to black at the bottom, 720 wide (the width the page fits to, so
// its pixels are the page's), and one 100 x 60 whose left half is
// transparent and right half black.
export const ramp = pixels(720, 400, (x, y) => {
  const g = Math.round(255 * (1 - y / 399));
  return [g, g, g, 255];
});
export const rampFile = path.join(work, 'files', 'grey ramp-1.png');
fs.writeFileSync(rampFile, pngOf(ramp, 720, 400));
export const halfFile = path.join(work, 'files', 'half clear.png');
fs.writeFileSync(halfFile, pngOf(pixels(100, 60, (x) => [0, 0, 0, x < 50 ? 0 : 255]), 100, 60));

// What tessly-encode makes of RGBA pixels given as a PAM file, with `args`.
export function encoded(rgba, width, height, args) {
  const file = path.join(work, 'files', 'pixels.pam');
  fs.writeFileSync(file, pam(rgba, width, height));
  return run(tesslyEncode, [...args, file]);
}


// tessly-disk ARGS, run in `folder` on the files named: {out} (the line it
// says) or {error}.
export const cliDisc = (folder, ...args) => run(tesslyDisk, args, undefined, folder);
export const roomOf = (line) => line.toString().replace(/^.*; /, '').trim();

// A folder of a test's own, holding copies of files ({NAME: path}) and the
// blank disc `disc` that tessly-disk -n makes there.
export function discFolder(name, copies, disc) {
  const folder = path.join(work, name);
  fs.mkdirSync(folder);
  for (const [to, from] of Object.entries(copies)) {
    fs.copyFileSync(from, path.join(folder, to));
  }
  cliDisc(folder, '-n', disc);
  return folder;
}
