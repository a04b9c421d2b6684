// The page's script. tessly's C++ code (the converter, the disk reader and
// the encoder), compiled to WebAssembly, runs in a worker (worker.js, in
// the script element #worker-source); this script hands it the files'
// bytes one at a time, draws the PBM images it returns, writes PNG and ZIP
// files from them and offers them for download; in its second mode it has
// the worker make an MDA file of a picture and shows that file as tessly
// decodes it. Files of both go onto a PCW disc image in the disc tray
// (tray.js). Nothing is sent anywhere.
'use strict';

(() => {
  // The worker.

  // A module's memory never shrinks: a worker whose module holds more than
  // this after a request (a large picture, or one that failed for memory)
  // is ended, and the next request starts a fresh one.
  const workerMemoryKept = 64 << 20;

  const workerUrl = URL.createObjectURL(new Blob([document.getElementById('worker-source').textContent],
                                                 { type: 'text/javascript' }));
  let worker = null;
  let workersStarted = 0;
  let turns = Promise.resolve(); // the requests, one at a time

  function endWorker() {
    if (worker !== null) {
      worker.terminate();
      worker = null;
    }
  }

  // Sends a request to the worker once those before it have been answered;
  // resolves with the answer (with {error} when the worker failed).
  function ask(request, transfer = []) {
    const answer = turns.then(() => new Promise((resolve) => {
      try {
        if (worker === null) {
          worker = new Worker(workerUrl);
          workersStarted += 1;
        }
        worker.onmessage = (event) => {
          if (!(event.data.memory <= workerMemoryKept)) {
            endWorker();
          }
          resolve(event.data);
        };
        worker.onerror = (event) => {
          event.preventDefault();
          endWorker();
          const reason = event.message ? `: ${event.message}` : ' (the browser gave no reason)';
          resolve({ error: `The converter stopped${reason}.` });
        };
        worker.postMessage(request, transfer);
      } catch (error) {
        endWorker();
        resolve({ error: `The converter could not start: ${error.message}` });
      }
    }));
    turns = answer;
    return answer;
  }

  // Converts in the worker: its answer (see worker.js), with either pbm, a
  // Uint8Array, or error.
  function convertBytes(bytes, options, tilePixels = 0) {
    const copy = bytes.slice(); // the worker takes this copy
    return ask({ kind: 'convert', bytes: copy, options, tilePixels }, [copy.buffer]);
  }

  // Bytes given to a script's call as a Uint8Array over them, or null when
  // they are not an ArrayBuffer, a typed array or an array.
  function byteArray(bytes) {
    if (ArrayBuffer.isView(bytes)) {
      return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    }
    if (Object.prototype.toString.call(bytes) === '[object ArrayBuffer]') {
      return new Uint8Array(bytes);
    }
    return Array.isArray(bytes) ? Uint8Array.from(bytes) : null;
  }

  // Converts the bytes of an MDA or MDP file (an ArrayBuffer, a typed
  // array or an array of numbers) as tessly does with -a, -d and -i when
  // ascii, double and invert are true. Resolves with {pbm}, a Uint8Array,
  // or {error}: tessly's message, or what is wrong with the arguments.
  async function convert(bytes, options = {}) {
    if (options === null || typeof options !== 'object') {
      return { error: 'tessly.convert: the options must be an object, such as {double: true}' };
    }
    const data = byteArray(bytes);
    if (data === null) {
      return { error: 'tessly.convert: the bytes must be an ArrayBuffer, a typed array or an array' };
    }
    const answer = await convertBytes(data, { ascii: Boolean(options.ascii), double: Boolean(options.double),
                                              invert: Boolean(options.invert) });
    return answer.pbm ? { pbm: answer.pbm } : { error: answer.error };
  }

  // tessly-encode's dithering methods.
  const ditherMethods = ['floyd-steinberg', 'atkinson', 'ordered', 'threshold'];

  // Encodes in the worker, with tilePixels a preview: its answer (see
  // worker.js), with either mda, a Uint8Array, or error.
  function encodeBytes(rgba, width, height, options, tilePixels = 0) {
    const copy = rgba.slice(); // the worker takes this copy
    return ask({ kind: 'encode', rgba: copy, width, height, options, tilePixels }, [copy.buffer]);
  }

  // Makes an MDA file of `width` x `height` pixels of RGBA, four bytes a
  // pixel as a canvas's ImageData holds them (an ArrayBuffer, a typed
  // array or an array), as tessly-encode does a PAM (RGB_ALPHA) image of
  // them with its options: dither (--dither, 'floyd-steinberg' by
  // default), threshold (--threshold, 0 to 100; given alone it chooses
  // 'threshold'), squash (-s), invert (-i) and byteRuns (-2). Resolves with
  // {mda}, a Uint8Array, or {error}: tessly-encode's message, or what is
  // wrong with the arguments.
  async function encode(rgba, width, height, options = {}) {
    const fail = (text) => ({ error: `tessly.encode: ${text}` });
    if (options === null || typeof options !== 'object') {
      return fail('the options must be an object, such as {dither: \'atkinson\', squash: true}');
    }
    const data = byteArray(rgba);
    if (data === null) {
      return fail('the pixels must be an ArrayBuffer, a typed array or an array');
    }
    if (![width, height].every((n) => Number.isSafeInteger(n) && n >= 0)) {
      return fail('the width and the height must be whole numbers, 0 or more');
    }
    if (data.length !== 4 * width * height) {
      return fail(`${width} × ${height} pixels are ${4 * width * height} bytes of RGBA, not ${data.length}`);
    }
    const { dither = options.threshold === undefined ? 'floyd-steinberg' : 'threshold', threshold = 50 } = options;
    if (!ditherMethods.includes(dither)) {
      return fail(`dither takes ${ditherMethods.join(', ')}, not ${String(dither)}`);
    }
    if (!Number.isInteger(threshold) || threshold < 0 || threshold > 100) {
      return fail(`threshold takes a whole number from 0 to 100, not ${String(threshold)}`);
    }
    if (options.threshold !== undefined && dither !== 'threshold') {
      return fail(`threshold goes with dither 'threshold', not '${dither}'`);
    }
    const answer = await encodeBytes(data, width, height, {
      dither, threshold, squash: Boolean(options.squash), invert: Boolean(options.invert),
      byteRuns: Boolean(options.byteRuns),
    });
    return answer.mda ? { mda: answer.mda } : { error: answer.error };
  }

  // The worker's memory: {memory, inUse} (see worker.js) and how many
  // workers the page has started. The tests read it.
  async function memory() {
    const answer = await ask({ kind: 'memory' });
    return { memory: answer.memory, inUse: answer.inUse, workers: workersStarted };
  }

  let diskMaxBytes = Infinity; // the largest disc image, as the worker says
  const ready = ask({ kind: 'memory' }).then((answer) => {
    if (answer.error) {
      throw new Error(answer.error);
    }
    diskMaxBytes = answer.diskMaxBytes;
  });

  window.tessly = { ready, convert, encode, memory };

  // PNG files, written here; ZIP files and their names by zip.js.
  const { nextTask, crc32, compress, zipMaxEntries, zipFile, safePart, entryNames } = tesslyZip;

  // A PNG's scan lines from a raw PBM, about 256 KB at a time: each row a
  // filter byte (0, none) and the PBM's bits inverted, as PNG's 1-bit grey
  // is 0 for black where PBM has 1.
  function* pngScanLines(pbm, { width, height, offset }) {
    const rowBytes = (width + 7) >> 3;
    const rowsAtOnce = Math.max(1, Math.floor((1 << 18) / (rowBytes + 1)));
    for (let top = 0; top < height; top += rowsAtOnce) {
      const rows = Math.min(rowsAtOnce, height - top);
      const lines = new Uint8Array(rows * (rowBytes + 1));
      for (let y = 0; y < rows; y++) {
        const from = offset + (top + y) * rowBytes;
        const to = y * (rowBytes + 1) + 1;
        for (let x = 0; x < rowBytes; x++) {
          lines[to + x] = ~pbm[from + x];
        }
      }
      yield lines;
    }
  }

  async function pngChunk(type, data) {
    const name = new TextEncoder().encode(type);
    const head = new Uint8Array(8);
    const tail = new Uint8Array(4);
    new DataView(head.buffer).setUint32(0, data.length);
    head.set(name, 4);
    new DataView(tail.buffer).setUint32(0, await crc32(name, data));
    return [head, data, tail];
  }

  // The picture of a raw PBM with at least one row as a PNG: 1-bit
  // greyscale, the same pixels.
  async function pngFile(pbm, image) {
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, image.width);
    view.setUint32(4, image.height);
    header[8] = 1; // bit depth
    header[9] = 0; // colour type: greyscale
    // compression, filter and interlace methods 0
    const data = await compress('deflate', pngScanLines(pbm, image));
    return new Blob([new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
                     ...await pngChunk('IHDR', header), ...await pngChunk('IDAT', data),
                     ...await pngChunk('IEND', new Uint8Array(0))], { type: 'image/png' });
  }

  // The page.

  const $ = (id) => document.getElementById(id);
  const list = $('pictures');
  const currentOptions = () => ({ double: $('double').checked, invert: $('invert').checked });
  const zoom = () => document.querySelector('input[name="zoom"]:checked').value;
  const number = (n) => n.toLocaleString('en');
  const plural = (n, word) => `${number(n)} ${word}${n === 1 ? '' : 's'}`;
  const baseName = (name) => name.replace(/\.[^.]*$/, '') || name;
  const sampleBase64 = '/*SAMPLE*/';

  // The largest picture drawn: as wide as every browser's canvas may be,
  // and no more pixels than a quarter of a gigabyte of canvas holds. A
  // larger one is converted and saved, not drawn.
  const maxDrawnWidth = 32767;
  const maxDrawnPixels = 2 ** 26;
  // A picture is drawn as a column of canvases of about this many pixels
  // (4 MB each), so that none takes the page's thread long to show.
  const tilePixels = 2 ** 20;

  // The entries of the list, in its order: pictures, and disc images with
  // their pictures after them. Each has its card (item); a file's kind,
  // 'picture' or 'disk', is known once its bytes have been read.
  const pictures = [];
  const waiting = []; // the entries to read or convert, in turn
  let working = false; // converting the waiting pictures
  let optionsVersion = 0; // counts the changes of options

  // The one live region: progress, totals, refusals, saves. Each mode has
  // its own text, shown while the mode is.
  const statusText = { show: '', make: '' };
  let mode = 'show';
  const say = (text, about = 'show') => {
    statusText[about] = text;
    if (mode === about) {
      $('status').textContent = text;
    }
  };

  // Whether bytes begin as an MDA or MDP file does.
  const isPicture = (bytes) => bytes.length >= 4 && /^\.MD[AP]$/.test(String.fromCharCode(...bytes.subarray(0, 4)));
  const isDiskName = (name) => /\.dsk$/i.test(name);

  // The picture's size from an MDA header, or null when there is none.
  function headerSize(bytes, double) {
    if (bytes.length < 132 || !isPicture(bytes)) {
      return null;
    }
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const rows = view.getInt16(128, true);
    const rowBytes = view.getInt16(130, true);
    return rows < 0 || rowBytes < 1 ? null : { width: 8 * rowBytes, height: double ? 2 * rows : rows, rows };
  }

  const drawable = ({ width, height }) => width <= maxDrawnWidth && width * height <= maxDrawnPixels;

  // The next frame, so that each canvas added reaches the screen in a
  // frame of its own; in a hidden tab, which draws no frames, the next task.
  function nextFrame() {
    return document.hidden ? nextTask() : new Promise((resolve) => requestAnimationFrame(() => resolve()));
  }

  // Shows the bitmaps, a column of whole rows, in `frame` in place of what
  // it showed, one per frame: each one the page adds costs the page's
  // thread the time to hand it to the screen; placed(canvas) is called on
  // each. Gives up, and closes the bitmaps left, when `stale` says they are
  // no longer wanted.
  async function showTiles(frame, bitmaps, stale, placed) {
    const before = Array.from(frame.children);
    frame.hidden = false;
    for (const [i, bitmap] of bitmaps.entries()) {
      if (stale()) {
        bitmaps.slice(i).forEach((b) => b.close());
        return false;
      }
      const canvas = document.createElement('canvas');
      canvas.width = bitmap.width;
      canvas.height = bitmap.height;
      canvas.getContext('bitmaprenderer').transferFromImageBitmap(bitmap);
      if (i < before.length) {
        before[i].replaceWith(canvas);
      } else {
        frame.append(canvas);
      }
      placed(canvas);
      await nextFrame();
    }
    before.slice(bitmaps.length).forEach((canvas) => canvas.remove());
    return !stale();
  }

  function applyZoom(picture) {
    const frame = picture.item.querySelector('.frame');
    const factor = zoom();
    frame.classList.toggle('fit', factor === 'fit');
    for (const canvas of frame.children) {
      canvas.style.width = factor === 'fit' ? '' : `${canvas.width * Number(factor)}px`;
    }
  }

  function save(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  // Whether the picture's image is the one for the options now chosen.
  const current = (picture) => picture.pbm !== null && picture.optionsVersion === optionsVersion;

  // The path of a picture's file in a ZIP, as parts: a file's name with
  // the format's extension; for a picture on a disc the name tessly-disk -c
  // gives it, in a folder named after the image and, for user area U, in
  // its folder U, as tessly-disk -c places it. Each part has a key that
  // tells one folder from another whatever its name.
  function zipPath(picture, format) {
    if (picture.disk === null) {
      return [{ key: picture, name: safePart(`${baseName(picture.name)}.${format}`) }];
    }
    const path = [{ key: picture.disk, name: safePart(baseName(picture.disk.name)) }];
    if (picture.user !== 0) {
      path.push({ key: `user ${picture.user}`, name: String(picture.user) });
    }
    path.push({ key: picture, name: safePart(picture.saveAs[format]) });
    return path;
  }

  // The name a single picture is saved under: its path in a ZIP, the parts
  // joined with _ (DISC_5_ROSE.png), so that pictures of the same name on
  // two discs or in two user areas are saved under two names.
  const savedName = (picture, format) => safePart(zipPath(picture, format).map((part) => part.name).join('_'));

  async function savePicture(picture, format) {
    const name = savedName(picture, format);
    if (!current(picture)) {
      say(`${picture.name} is being converted with the options now chosen: save it once it is shown.`);
      return;
    }
    try {
      save(format === 'png' ? await pngFile(picture.pbm, picture.image)
                            : new Blob([picture.pbm], { type: 'image/x-portable-bitmap' }), name);
      say(`Saved ${name}.`);
    } catch (error) {
      say(`Could not save ${name}: ${error.message}`);
    }
  }

  let zipping = false;
  async function saveAll() {
    const format = document.querySelector('input[name="format"]:checked').value;
    if (working || zipping) {
      say('Wait until every file is converted, then save them all.');
      return;
    }
    // A PNG has at least one row.
    const converted = pictures.filter((p) => p.pbm !== null);
    const chosen = converted.filter((p) => format === 'pbm' || p.image.height > 0);
    const rowless = converted.length - chosen.length;
    if (chosen.length === 0) {
      say(`There is no picture to save as ${format.toUpperCase()}.`);
      return;
    }
    if (chosen.length > zipMaxEntries) {
      say(`Could not save pictures.zip: ${number(chosen.length)} pictures are more than a ZIP file holds ` +
          `(${number(zipMaxEntries)}); remove some and save the rest, then the others.`);
      return;
    }
    zipping = true;
    let what = `${chosen.length} ${format.toUpperCase()} file${chosen.length === 1 ? '' : 's'}`;
    if (rowless > 0) {
      what += ` (${rowless === 1 ? 'a picture' : `${rowless} pictures`} with no rows left out: PNG needs a row)`;
    }
    say(`Writing a ZIP of ${what}…`);
    try {
      const names = entryNames(chosen.map((picture) => zipPath(picture, format)));
      const entries = [];
      for (const [i, picture] of chosen.entries()) {
        const data = format === 'png'
          ? new Uint8Array(await (await pngFile(picture.pbm, picture.image)).arrayBuffer())
          : picture.pbm;
        entries.push({ name: names[i], data, deflate: format === 'pbm' });
      }
      save(await zipFile(entries), 'pictures.zip');
      say(`Saved pictures.zip: ${what}.`);
    } catch (error) {
      say(`Could not save pictures.zip: ${error.message}`);
    } finally {
      zipping = false;
    }
  }

  function newItem(name) {
    const item = document.createElement('li');
    item.className = 'picture';
    item.innerHTML = `<h2 tabindex="-1"></h2><p class="facts"></p><p class="message" hidden></p>
      <div class="frame" role="img" tabindex="0" hidden></div>
      <div class="actions"><span class="save" hidden><span aria-hidden="true">Save as</span>
      <button type="button" class="png">PNG</button> <button type="button" class="pbm">PBM</button></span>
      <button type="button" class="put quiet" hidden>Put on the disc</button>
      <button type="button" class="remove quiet">Remove</button></div>`;
    item.querySelector('h2').textContent = name;
    item.querySelector('.frame').setAttribute('aria-label', `Picture: ${name}`);
    item.querySelector('.png').setAttribute('aria-label', `Save ${name} as PNG`);
    item.querySelector('.pbm').setAttribute('aria-label', `Save ${name} as PBM`);
    item.querySelector('.put').setAttribute('aria-label', `Put ${name} on the disc`);
    item.querySelector('.remove').setAttribute('aria-label', `Remove ${name}`);
    return item;
  }

  function setMessage(picture, text, kind) {
    const message = picture.item.querySelector('.message');
    message.hidden = text === '';
    message.textContent = text;
    message.className = `message ${kind || ''}`;
  }

  function setFacts(picture, size) {
    picture.item.querySelector('.facts').textContent = size
      ? `${number(picture.size)} bytes · ${number(size.width)} × ${number(size.rows)} pixels`
      : `${number(picture.size)} bytes`;
  }

  // The end of a picture's turn: its state, message and what it offers.
  function settle(picture, state, message, kind) {
    const item = picture.item;
    item.dataset.state = state;
    setMessage(picture, message, kind);
    item.querySelector('.frame').hidden = state !== 'drawn';
    item.querySelector('.save').hidden = picture.pbm === null;
    item.querySelector('.png').hidden = picture.pbm === null || picture.image.height === 0;
    // A loose file that begins as an MDA or MDP file does can go on a disc.
    item.querySelector('.put').hidden = picture.disk !== null || picture.bytes === null || !isPicture(picture.bytes);
    if (state !== 'drawn') {
      item.querySelector('.frame').replaceChildren();
    }
  }

  const tooLarge = (size) => `Too large to show here (${number(size.width)} × ${number(size.height)} pixels); ` +
                             'Save as PNG or PBM keeps all of it.';

  // A new entry of the list, with its card, for a picture or a file.
  function newEntry(fields) {
    const picture = {
      kind: null, name: '', size: 0, file: null, bytes: null, readError: null, disk: null, user: 0, saveAs: null,
      pbm: null, image: null, optionsVersion: -1, removed: false, ...fields,
    };
    picture.item = newItem(picture.name);
    picture.item.querySelector('.png').addEventListener('click', () => savePicture(picture, 'png'));
    picture.item.querySelector('.pbm').addEventListener('click', () => savePicture(picture, 'pbm'));
    picture.item.querySelector('.put').addEventListener('click', () => tray.put(picture.bytes, picture.name));
    picture.item.querySelector('.remove').addEventListener('click', () => remove(picture));
    setFacts(picture, null);
    setMessage(picture, 'Waiting to be converted…', 'note');
    return picture;
  }

  // The card of a disc image, from the worker's answer: its pictures follow
  // it as entries of their own, first in the queue; the other files are
  // listed in it by name and size.
  function openDisk(disk, answer) {
    const image = disk.bytes;
    disk.kind = 'disk';
    disk.bytes = null;
    disk.item.classList.add('disk');
    if (answer.error !== undefined) {
      settle(disk, 'refused', `tessly-disk: ${disk.name}: ${answer.error}`, 'error');
      return;
    }
    const remover = disk.item.querySelector('.remove');
    remover.setAttribute('aria-label', `Remove ${disk.name} and its pictures`);
    // The disc tray takes a copy of the image.
    const taker = document.createElement('button');
    taker.type = 'button';
    taker.className = 'take quiet';
    taker.textContent = 'Put files on this disc';
    taker.setAttribute('aria-label', `Put files on ${disk.name}`);
    taker.addEventListener('click', () => tray.take(disk.name, image));
    remover.before(taker);
    const others = answer.files.filter((f) => !f.picture);
    const found = answer.files.length - others.length;
    disk.item.querySelector('.facts').textContent = `${number(disk.size)} bytes · disc image, ` +
      `${plural(answer.files.length, 'file')}, ${plural(found, 'picture')} among them`;
    settle(disk, 'disk', answer.files.length === 0 ? 'There are no files on this disc.'
      : others.length === 0 ? 'Every file on this disc is a picture.' : '', 'note');
    if (others.length > 0) {
      const table = document.createElement('table');
      table.className = 'files';
      table.innerHTML = '<caption>Other files</caption><thead><tr><th scope="col">Name</th>' +
                        '<th scope="col">Bytes</th></tr></thead><tbody></tbody>';
      for (const file of others) {
        const row = table.tBodies[0].insertRow();
        const name = row.insertCell();
        name.textContent = file.shown;
        if (file.problem !== '') {
          const damage = document.createElement('span');
          damage.className = 'damaged';
          damage.textContent = `damaged: ${file.problem}`;
          name.append(' ', damage);
        }
        row.insertCell().textContent = number(file.size);
      }
      disk.item.querySelector('.actions').before(table);
    }
    const added = answer.files.filter((f) => f.picture).map((file) => newEntry({
      kind: 'picture', name: `${disk.name}: ${file.shown}`, size: file.size, bytes: file.bytes || null,
      readError: file.readError === undefined ? null : `tessly-disk: ${file.listed}: ${file.readError}`,
      disk, user: file.user, saveAs: { png: file.png, pbm: file.pbm },
    }));
    pictures.splice(pictures.indexOf(disk) + 1, 0, ...added);
    disk.item.after(...added.map((p) => p.item));
    for (const picture of added.reverse()) {
      picture.item.dataset.state = 'waiting';
      waiting.unshift(picture);
    }
  }

  // Reads a file whose kind is not yet known: a picture, or a disc image
  // (by its name, .dsk, or by its bytes), which becomes its card. Returns
  // whether the entry is now a picture to convert.
  async function readFile(picture) {
    await ready.catch(() => {});
    if (isDiskName(picture.name) && picture.file.size > diskMaxBytes) {
      // As tessly-disk refuses it, without reading it.
      picture.file = null;
      openDisk(picture, { error: `too large for a disk image (more than ${diskMaxBytes} bytes)` });
      return false;
    }
    try {
      picture.bytes = new Uint8Array(await picture.file.arrayBuffer());
    } catch (error) {
      picture.readError = `This file could not be read: ${error.message || error.name}`;
    }
    picture.file = null;
    if (picture.bytes !== null && !isPicture(picture.bytes) && !picture.removed) {
      const copy = picture.bytes.slice();
      const answer = await ask({ kind: 'disk', bytes: copy, namedAsImage: isDiskName(picture.name) }, [copy.buffer]);
      if (!answer.notImage && !picture.removed) {
        openDisk(picture, answer);
        return false;
      }
    }
    picture.kind = 'picture';
    return true;
  }

  // Reads (the first time), converts and shows one picture with the
  // options now chosen. A disc image, once read, has nothing to convert:
  // it may have been queued again while it was being read.
  async function show(picture) {
    if (picture.kind === 'disk') {
      return;
    }
    const options = currentOptions();
    const turn = optionsVersion;
    const stale = () => picture.removed || turn !== optionsVersion;
    picture.item.dataset.state = 'converting';
    if (picture.optionsVersion === -1) {
      setMessage(picture, 'Converting…', 'note');
    }
    if (picture.kind === null && !await readFile(picture)) {
      return;
    }
    if (picture.removed) {
      return;
    }
    if (picture.readError !== null) {
      settle(picture, 'refused', picture.readError, 'error');
      return;
    }
    // A picture too large to draw says so before it is converted.
    const size = headerSize(picture.bytes, options.double);
    setFacts(picture, size);
    if (size !== null && !drawable(size)) {
      setMessage(picture, `${tooLarge(size)} Converting…`, 'note');
    }
    const result = await convertBytes(picture.bytes, options, size !== null && drawable(size) ? tilePixels : 0);
    const tiles = result.tiles || [];
    if (stale()) {
      tiles.forEach((bitmap) => bitmap.close());
      return; // it is waiting again, or gone
    }
    picture.pbm = result.pbm || null;
    picture.image = result.image || null;
    picture.optionsVersion = turn;
    if (picture.pbm === null) {
      setFacts(picture, null); // what its header claims may mean nothing
      // A picture of another kind belongs in the other mode.
      const other =
        imageKind(picture.bytes) !== '' ? '. To make an MDA file of this picture, use "Make an MDA file".' : '';
      settle(picture, 'refused', `tessly: ${result.error}${other}`, 'error');
      return;
    }
    const { width, height } = picture.image;
    setFacts(picture, { width, rows: options.double ? height / 2 : height });
    if (height === 0) {
      settle(picture, 'empty', 'This picture has no rows, so there is nothing to show; ' +
                               'Save as PBM keeps the empty image.', 'note');
    } else if (!drawable(picture.image)) {
      settle(picture, 'unshown', tooLarge(picture.image), 'note');
    } else {
      const cannotDraw = (reason) => settle(picture, 'unshown', `This picture could not be drawn here (${reason}); ` +
                                                                'Save as PNG or PBM keeps all of it.', 'note');
      if (result.drawError !== undefined) {
        cannotDraw(result.drawError);
        return;
      }
      setMessage(picture, '');
      try {
        if (await showTiles(picture.item.querySelector('.frame'), tiles, stale, () => applyZoom(picture))) {
          settle(picture, 'drawn', '');
        }
      } catch (error) {
        cannotDraw(error.message);
      }
    }
  }

  // The status after the work: the pictures (a disc image's card is none,
  // but one that cannot be read is refused like a file).
  function sayTotals() {
    const count = (state) => pictures.filter((p) => p.item.dataset.state === state).length;
    if (pictures.length === 0) {
      say('No pictures: choose or drop MDA, MDP and DSK files.');
      return;
    }
    const parts = [`${count('drawn')} shown`];
    if (count('unshown') > 0) {
      parts.push(`${count('unshown')} too large to show (they can be saved)`);
    }
    if (count('empty') > 0) {
      parts.push(`${count('empty')} with no rows`);
    }
    const refused = pictures.filter((p) => p.item.dataset.state === 'refused');
    parts.push(`${refused.length} refused`);
    let text = `${parts.join(', ')}.`;
    if (refused.length > 0) {
      const named = refused.slice(0, 3).map((p) => `${p.name} (${p.item.querySelector('.message').textContent})`);
      const more = refused.length > 3 ? ` and ${refused.length - 3} more` : '';
      text += ` Refused: ${named.join('; ')}${more}.`;
    }
    say(text);
  }

  // Converts the waiting pictures one at a time.
  async function work() {
    if (working) {
      return;
    }
    working = true;
    list.setAttribute('aria-busy', 'true');
    let done = 0;
    while (waiting.length > 0) {
      const picture = waiting.shift();
      done += 1;
      say(`Converting file ${done} of ${done + waiting.length}…`);
      try {
        await show(picture);
      } catch (error) {
        picture.pbm = null;
        settle(picture, 'refused', `The page could not show this file: ${error.message}`, 'error');
      }
    }
    working = false;
    list.removeAttribute('aria-busy');
    sayTotals();
  }

  function enqueue(picture) {
    if (picture.kind === 'disk') {
      return;
    }
    if (!waiting.includes(picture)) {
      waiting.push(picture);
    }
    picture.item.dataset.state = 'waiting';
    work();
  }

  function updateEmpty() {
    $('empty').hidden = pictures.length > 0;
    $('batch').hidden = pictures.length === 0;
  }

  // Removes an entry; a disc image's pictures go with it.
  function remove(picture) {
    const at = pictures.indexOf(picture);
    const gone = picture.kind === 'disk' ? pictures.filter((p) => p === picture || p.disk === picture) : [picture];
    for (const p of gone) {
      p.removed = true;
      pictures.splice(pictures.indexOf(p), 1);
      if (waiting.includes(p)) {
        waiting.splice(waiting.indexOf(p), 1);
      }
      p.item.remove();
    }
    updateEmpty();
    // The focus goes to the next card's Remove, else the one before.
    const next = pictures[at] || pictures[at - 1];
    (next ? next.item.querySelector('.remove') : $('choose')).focus();
    if (!working) {
      sayTotals();
    }
  }

  function clear() {
    for (const picture of pictures) {
      picture.removed = true;
    }
    pictures.length = 0;
    waiting.length = 0;
    list.replaceChildren();
    updateEmpty();
    $('choose').focus();
    say('Cleared: no pictures.');
  }

  function open(files) {
    const added = files.map((file) => newEntry({ name: file.name, size: file.size, file }));
    for (const picture of added) {
      pictures.push(picture);
      list.append(picture.item);
    }
    updateEmpty();
    added.forEach(enqueue);
    return added;
  }

  $('choose').addEventListener('click', () => $('files').click());
  $('files').addEventListener('change', (event) => {
    // Taken before the input is cleared, so the same file can be chosen again.
    open(Array.from(event.target.files));
    event.target.value = '';
  });
  $('sample').addEventListener('click', () => {
    const bytes = Uint8Array.from(atob(sampleBase64), (c) => c.charCodeAt(0));
    const [picture] = open([new File([bytes], 'pcw-screen.mda')]);
    picture.item.querySelector('h2').focus();
  });
  $('zip').addEventListener('click', saveAll);
  $('clear').addEventListener('click', clear);
  for (const id of ['double', 'invert']) {
    $(id).addEventListener('change', () => {
      optionsVersion += 1;
      pictures.forEach(enqueue);
    });
  }
  for (const radio of document.querySelectorAll('input[name="zoom"]')) {
    radio.addEventListener('change', () => pictures.filter((p) => p.kind !== 'disk').forEach(applyZoom));
  }

  // The second mode: an MDA file made of a picture.

  const making = {
    source: null, // the picture chosen: {blob, name}
    fitted: null, // its pixels at the width chosen: {source, width, rgba, w, h}
    made: null, // the file made: {mda, name}
    busy: false, // making
    again: false, // the options changed while making
  };

  // The kind of picture the bytes begin as: 'PNG', 'JPEG', 'GIF' or
  // 'WebP', or '' for none of them.
  function imageKind(bytes) {
    const starts = (...values) => values.every((v, k) => bytes[k] === v);
    if (bytes.length >= 8 && starts(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a)) {
      return 'PNG';
    }
    if (bytes.length >= 3 && starts(0xff, 0xd8, 0xff)) {
      return 'JPEG';
    }
    if (bytes.length >= 6 && starts(0x47, 0x49, 0x46, 0x38)) {
      return 'GIF';
    }
    if (bytes.length >= 12 && starts(0x52, 0x49, 0x46, 0x46) && bytes[8] === 0x57 && bytes[9] === 0x45 &&
        bytes[10] === 0x42 && bytes[11] === 0x50) {
      return 'WebP';
    }
    return '';
  }

  // The file's name: the picture's name without its extension, its letters
  // without their accents, upper case, only A-Z and 0-9 kept, at most 8 of
  // them (PICTURE when none are left), and .MDA.
  function mdaName(name) {
    const stem = baseName(name).normalize('NFKD').toUpperCase().replace(/[^A-Z0-9]/g, '').slice(0, 8);
    return `${stem || 'PICTURE'}.MDA`;
  }

  function makeOptions() {
    const dither = $('make-dither').value;
    return {
      dither, threshold: Number($('make-threshold').value), squash: $('make-squash').checked,
      invert: $('make-invert').checked, byteRuns: $('make-byte-runs').checked,
    };
  }

  function setMade(facts, message, kind) {
    $('made-facts').textContent = facts;
    $('made-message').hidden = message === '';
    $('made-message').textContent = message;
    $('made-message').className = `message ${kind || ''}`;
  }

  // Makes the file once with the options now chosen, fitting the picture
  // first when it or its width changed; gives up as soon as the options
  // change again.
  async function makeOnce() {
    const source = making.source;
    const width = document.querySelector('input[name="make-width"]:checked').value === 'own' ? 0 : 720;
    const stale = () => making.again || making.source !== source;
    if (making.fitted === null || making.fitted.source !== source || making.fitted.width !== width) {
      making.fitted = null;
      const fitted = await ask({ kind: 'fit', blob: source.blob, width });
      if (making.source !== source) {
        return;
      }
      if (fitted.error !== undefined) {
        making.made = null;
        $('made-frame').hidden = true;
        $('made-frame').replaceChildren();
        setMade('', fitted.error, 'error');
        $('own-width').textContent = 'Its own';
        say(`${source.name}: ${fitted.error}`, 'make');
        return;
      }
      making.fitted = { source, width, rgba: fitted.rgba, w: fitted.width, h: fitted.height };
      $('own-width').textContent = `Its own (${number(fitted.ownWidth)})`;
      if (stale()) {
        return;
      }
    }
    const { rgba, w, h } = making.fitted;
    const options = makeOptions();
    // The file's picture as tessly -d shows it: the width padded to whole
    // bytes, the rows halved by the squash and doubled again.
    const shown = { width: 8 * Math.ceil(w / 8), height: 2 * (options.squash ? Math.ceil(h / 2) : h) };
    const answer = await encodeBytes(rgba, w, h, options, drawable(shown) ? tilePixels : 0);
    const tiles = answer.tiles || [];
    if (stale()) {
      tiles.forEach((bitmap) => bitmap.close());
      return;
    }
    const name = mdaName(source.name);
    if (answer.mda === undefined) {
      making.made = null;
      $('made-frame').hidden = true;
      $('made-frame').replaceChildren();
      setMade('', `tessly-encode: ${answer.error}`, 'error');
      say(`${name} could not be made: ${answer.error}`, 'make');
      return;
    }
    making.made = { mda: answer.mda, name };
    $('make-save').textContent = `Save ${name}`;
    $('make-save').disabled = false;
    $('make-put').setAttribute('aria-label', `Put ${name} on the disc`);
    $('make-put').disabled = false;
    const facts = `${number(answer.mda.length)} bytes · ${number(shown.width)} × ${number(shown.height / 2)} pixels, ` +
                  'shown with the PCW\'s tall pixels';
    const cannotShow = (reason) => {
      $('made-frame').hidden = true;
      $('made-frame').replaceChildren();
      setMade(facts, `${reason}; Save keeps all of it.`, 'note');
    };
    if (answer.previewError !== undefined) {
      cannotShow(`This file could not be shown here (tessly: ${answer.previewError})`);
    } else if (!drawable(shown)) {
      cannotShow(`Too large to show here (${number(shown.width)} × ${number(shown.height)} pixels)`);
    } else if (answer.drawError !== undefined) {
      cannotShow(`This file could not be shown here (${answer.drawError})`);
    } else {
      setMade(facts, '');
      $('made-frame').setAttribute('aria-label', `${name} as the PCW shows it`);
      if (!await showTiles($('made-frame'), tiles, stale, () => {})) {
        return;
      }
    }
    say(`Made ${name}: ${facts}.`, 'make');
  }

  // Makes the file again; changes that come while it is being made are
  // taken together, once it is.
  async function remake() {
    if (making.source === null) {
      return;
    }
    if (making.busy) {
      making.again = true;
      return;
    }
    making.busy = true;
    $('made').setAttribute('aria-busy', 'true');
    try {
      do {
        making.again = false;
        await makeOnce();
      } while (making.again);
    } catch (error) {
      setMade('', `The page could not make this file: ${error.message}`, 'error');
    } finally {
      making.busy = false;
      $('made').removeAttribute('aria-busy');
    }
  }

  function makeFrom(file) {
    making.source = { blob: file, name: file.name };
    making.made = null;
    $('make-empty').hidden = true;
    $('made').hidden = false;
    $('made-name').textContent = `${mdaName(file.name)}, from ${file.name}`;
    $('make-save').textContent = 'Save MDA';
    $('make-save').disabled = true;
    $('make-put').removeAttribute('aria-label');
    $('make-put').disabled = true;
    setMade(`${number(file.size)} bytes`, 'Making…', 'note');
    say(`Making ${mdaName(file.name)} from ${file.name}…`, 'make');
    making.again = true;
    remake();
  }

  // The file made with the options now chosen, or null when there is none
  // yet; `what` is what the user asked to do with it.
  function madeFile(what) {
    if (making.busy) {
      say(`The file is being made with the options now chosen: ${what} it once it is shown.`, 'make');
      return null;
    }
    if (making.made === null) {
      say(`There is no MDA file to ${what}: choose a picture that can be made into one.`, 'make');
      return null;
    }
    return making.made;
  }

  function saveMade() {
    const made = madeFile('save');
    if (made !== null) {
      save(new Blob([made.mda], { type: 'application/octet-stream' }), made.name);
      say(`Saved ${made.name}.`, 'make');
    }
  }

  function putMade() {
    const made = madeFile('put on the disc');
    if (made !== null) {
      tray.put(made.mda, made.name);
    }
  }

  $('make-choose').addEventListener('click', () => $('make-file').click());
  $('make-file').addEventListener('change', (event) => {
    if (event.target.files.length > 0) {
      makeFrom(event.target.files[0]);
    }
    event.target.value = '';
  });
  $('make-save').addEventListener('click', saveMade);
  $('make-put').addEventListener('click', putMade);
  function thresholdShown() {
    const threshold = $('make-threshold');
    threshold.disabled = $('make-dither').value !== 'threshold';
    $('make-threshold-value').textContent = `${threshold.value} %`;
    threshold.setAttribute('aria-valuetext', `${threshold.value} %`);
  }
  $('make-dither').addEventListener('change', () => {
    thresholdShown();
    remake();
  });
  $('make-threshold').addEventListener('input', () => {
    thresholdShown();
    remake();
  });
  for (const id of ['make-squash', 'make-invert', 'make-byte-runs']) {
    $(id).addEventListener('change', remake);
  }
  for (const radio of document.querySelectorAll('input[name="make-width"]')) {
    radio.addEventListener('change', remake);
  }
  thresholdShown();

  // The modes, as tabs: the arrow keys, Home and End move between them.

  const tabs = [$('tab-show'), $('tab-make')];
  function selectMode(chosen, focus) {
    mode = chosen;
    for (const tab of tabs) {
      const selected = tab.id === `tab-${chosen}`;
      tab.setAttribute('aria-selected', String(selected));
      tab.tabIndex = selected ? 0 : -1;
      if (selected && focus) {
        tab.focus();
      }
    }
    $('show-panel').hidden = chosen !== 'show';
    $('show-content').hidden = chosen !== 'show';
    $('make-panel').hidden = chosen !== 'make';
    $('make-content').hidden = chosen !== 'make';
    document.body.dataset.mode = chosen;
    $('status').textContent = statusText[chosen];
  }
  for (const [i, tab] of tabs.entries()) {
    tab.addEventListener('click', () => selectMode(tab.id.slice(4), false));
    tab.addEventListener('keydown', (event) => {
      const to = { ArrowRight: i + 1, ArrowLeft: i - 1, Home: 0, End: tabs.length - 1 }[event.key];
      if (to !== undefined) {
        event.preventDefault();
        selectMode(tabs[(to + tabs.length) % tabs.length].id.slice(4), true);
      }
    });
  }
  document.body.dataset.mode = mode;

  // Files dropped anywhere on the page: opened, or in the second mode the
  // picture to make a file of.
  window.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  window.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) {
      document.body.classList.remove('dragging');
    }
  });
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    if (event.dataTransfer && event.dataTransfer.files.length > 0) {
      if (mode === 'make') {
        makeFrom(event.dataTransfer.files[0]);
      } else {
        open(Array.from(event.dataTransfer.files));
      }
    }
  });

  // The disc tray, in both modes: it speaks in the mode chosen.
  const tray = tesslyTray.start({ ask, say: (text) => say(text, mode), save, safePart, number });

  ready.then(() => {
    if (pictures.length === 0) {
      say('Ready: choose or drop MDA, MDP and DSK files.');
    }
    say('Ready: choose or drop a PNG, JPEG, GIF or WebP picture.', 'make');
  }, (error) => {
    say(error.message);
    say(error.message, 'make');
  });
})();
