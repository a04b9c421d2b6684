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

  // Converts in the worker, with tilePixels drawn as `view` says: its
  // answer (see worker.js), with either pbm, a Uint8Array, or error.
  function convertBytes(bytes, options, tilePixels = 0, view = null) {
    const copy = bytes.slice(); // the worker takes this copy
    return ask({ kind: 'convert', bytes: copy, options, tilePixels, view }, [copy.buffer]);
  }

  // The limits of what the page converts (see setLimits): the most pixels
  // a picture may have, and the most bytes of converted pictures the page
  // keeps, each 0 for none. The pixel limit is tessly-disk -c's, as the
  // worker says once it has started.
  //
  // The output limit: 256 MiB. A full 720K disc of the largest pictures
  // Microdesign makes, 720 x 8192 areas shown with double height, is about
  // 103 MB of PBM; a PCW screen 46 KB. So two such discs, or five thousand
  // screens, are held at once, and a tab never holds gigabytes of them,
  // whatever their headers claim.
  const limits = { maxPixels: 2 ** 26, maxOutput: 256 * 2 ** 20 };

  // A limit given by a script: a whole number, 0 for none.
  const isLimit = (n) => Number.isSafeInteger(n) && n >= 0;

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
  // ascii, double and invert are true, refusing a picture of more than
  // maxPixels pixels (the page's limit unless given; 0 for none). Resolves
  // with {pbm}, a Uint8Array, or {error}: tessly's message, or what is
  // wrong with the arguments.
  async function convert(bytes, options = {}) {
    if (options === null || typeof options !== 'object') {
      return { error: 'tessly.convert: the options must be an object, such as {double: true}' };
    }
    const data = byteArray(bytes);
    if (data === null) {
      return { error: 'tessly.convert: the bytes must be an ArrayBuffer, a typed array or an array' };
    }
    const { maxPixels = limits.maxPixels } = options;
    if (!isLimit(maxPixels)) {
      return {
        error: `tessly.convert: maxPixels takes a whole number of pixels (0 for no limit), not ${String(maxPixels)}`,
      };
    }
    const answer = await convertBytes(data, { ascii: Boolean(options.ascii), double: Boolean(options.double),
                                              invert: Boolean(options.invert), maxPixels });
    return answer.pbm ? { pbm: answer.pbm } : { error: answer.error };
  }

  // tessly-encode's dithering methods and light models.
  const ditherMethods = ['floyd-steinberg', 'atkinson', 'ordered', 'threshold'];
  const lightModels = ['linear', 'gamma'];

  // Encodes in the worker: its answer (see worker.js), with either mda, a
  // Uint8Array, or error; with preview, the file as tessly -d shows it.
  function encodeBytes(rgba, width, height, options, preview = false) {
    const copy = rgba.slice(); // the worker takes this copy
    return ask({ kind: 'encode', rgba: copy, width, height, options, preview }, [copy.buffer]);
  }

  // Makes an MDA file of `width` x `height` pixels of RGBA, four bytes a
  // pixel as a canvas's ImageData holds them (an ArrayBuffer, a typed
  // array or an array), as tessly-encode does a PAM (RGB_ALPHA) image of
  // them with its options: dither (--dither, 'floyd-steinberg' by
  // default), threshold (--threshold, 0 to 100; given alone it chooses
  // 'threshold'), light (--light, 'linear' by default), brightness and
  // contrast (--brightness and --contrast, -100 to 100), fit ({width,
  // height}: --fit=WxH), squash (-s), invert (-i) and byteRuns (-2); a
  // picture of more than maxPixels pixels (the page's limit unless given; 0
  // for none) is refused. Resolves with {mda}, a Uint8Array, or {error}:
  // tessly-encode's message, or what is wrong with the arguments.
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
    const {
      dither = options.threshold === undefined ? 'floyd-steinberg' : 'threshold', threshold = 50, light = 'linear',
      brightness = 0, contrast = 0, fit = null, maxPixels = limits.maxPixels,
    } = options;
    if (!ditherMethods.includes(dither)) {
      return fail(`dither takes ${ditherMethods.join(', ')}, not ${String(dither)}`);
    }
    if (!Number.isInteger(threshold) || threshold < 0 || threshold > 100) {
      return fail(`threshold takes a whole number from 0 to 100, not ${String(threshold)}`);
    }
    if (options.threshold !== undefined && dither !== 'threshold') {
      return fail(`threshold goes with dither 'threshold', not '${dither}'`);
    }
    if (!lightModels.includes(light)) {
      return fail(`light takes ${lightModels.join(', ')}, not ${String(light)}`);
    }
    if (options.light === 'linear' && dither === 'threshold') {
      return fail('light \'linear\' goes with floyd-steinberg, atkinson or ordered: the threshold compares the ' +
                  'encoded grey');
    }
    for (const [name, value] of [['brightness', brightness], ['contrast', contrast]]) {
      if (!Number.isInteger(value) || value < -100 || value > 100) {
        return fail(`${name} takes a whole number from -100 to 100, not ${String(value)}`);
      }
    }
    // --fit's sizes: 1 to 1000000 each.
    const fitSize = (n) => Number.isInteger(n) && n >= 1 && n <= 1e6;
    if (fit !== null && (typeof fit !== 'object' || !fitSize(fit.width) || !fitSize(fit.height))) {
      return fail('fit takes {width, height}, each a whole number of pixels from 1 to 1000000, such as ' +
                  '{width: 720, height: 512}');
    }
    if (!isLimit(maxPixels)) {
      return fail(`maxPixels takes a whole number of pixels (0 for no limit), not ${String(maxPixels)}`);
    }
    const answer = await encodeBytes(data, width, height, {
      dither, threshold, light, brightness, contrast, fit: fit && { width: fit.width, height: fit.height },
      maxPixels, squash: Boolean(options.squash), invert: Boolean(options.invert),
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
  let limitsSet = false; // a script has set the limits
  const ready = ask({ kind: 'memory' }).then((answer) => {
    if (answer.error) {
      throw new Error(answer.error);
    }
    diskMaxBytes = answer.diskMaxBytes;
    if (!limitsSet) {
      limits.maxPixels = answer.batchMaxPixels;
    }
  });

  // The page's limits, {maxPixels, maxOutput}, and the bytes of converted
  // pictures it keeps now, held.
  const getLimits = () => ({ ...limits, held: heldBytes(null) });

  // Sets the page's limits from {maxPixels, maxOutput} (either may be left
  // out; 0 lifts one) and converts every picture again with them. Returns
  // getLimits(), or {error} with what is wrong with the arguments.
  function setLimits(changes) {
    if (changes === null || typeof changes !== 'object') {
      return { error: 'tessly.setLimits: give an object, such as {maxOutput: 0}' };
    }
    for (const name of ['maxPixels', 'maxOutput']) {
      if (changes[name] !== undefined && !isLimit(changes[name])) {
        return {
          error: `tessly.setLimits: ${name} takes a whole number (0 for no limit), not ${String(changes[name])}`,
        };
      }
    }
    limitsSet = true;
    limits.maxPixels = changes.maxPixels === undefined ? limits.maxPixels : changes.maxPixels;
    limits.maxOutput = changes.maxOutput === undefined ? limits.maxOutput : changes.maxOutput;
    convertAllAgain();
    return getLimits();
  }

  window.tessly = { ready, convert, encode, memory, limits: getLimits, setLimits };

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
  // greyscale, the same pixels. Without double height the PCW's pixels are
  // twice as tall as wide, and a pHYs chunk right after IHDR says so (twice
  // as many pixels a unit across as down, the unit unknown), as tessly-png
  // writes it; with double height they are square, and there is none.
  async function pngFile(pbm, image, double) {
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, image.width);
    view.setUint32(4, image.height);
    header[8] = 1; // bit depth
    header[9] = 0; // colour type: greyscale
    // compression, filter and interlace methods 0
    const tall = double ? [] : await pngChunk('pHYs', new Uint8Array([0, 0, 0, 2, 0, 0, 0, 1, 0]));
    const data = await compress('deflate', pngScanLines(pbm, image));
    return new Blob([new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
                     ...await pngChunk('IHDR', header), ...tall, ...await pngChunk('IDAT', data),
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
  // A picture did not fit in what was left of the output limit: no further
  // one is converted until the pictures change (a removal, new options or
  // limits).
  let budgetSpent = false;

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

  // The view: how each picture is drawn in its frame. The screen has
  // devicePixelRatio of its pixels to a CSS pixel; a picture is drawn so
  // that the browser never resamples it. Enlarged a whole number of times
  // (1x and 2x on a screen of one or two pixels to a CSS pixel), it is
  // drawn at its own pixels and the browser repeats them ('pixels',
  // image-rendering: pixelated, as crisp as they are). At any other size (fitted into a narrow card, or
  // 1x at 150 %) it is drawn at the screen's own pixels, each the average
  // in light of the picture's pixels it covers (the C++ reduction, in the
  // worker): a fine pattern shows as the grey of its light, not as moiré.
  // A frame is drawn again when its size or the screen's pixels change.

  // The frame's room across, in CSS pixels: its box's content width, less
  // its own border.
  function frameRoom(frame) {
    const box = frame.parentElement;
    const px = (style, ...names) => names.reduce((sum, name) => sum + (parseFloat(style[name]) || 0), 0);
    const outer = getComputedStyle(box);
    return box.getBoundingClientRect().width - px(outer, 'paddingLeft', 'paddingRight', 'borderLeftWidth',
                                                  'borderRightWidth') -
      px(getComputedStyle(frame), 'borderLeftWidth', 'borderRightWidth');
  }

  // The width of a scroll bar in CSS pixels (0 where they lie over the
  // content), measured once per change of the window.
  let scrollbarWidth = null;
  function scrollbar() {
    if (scrollbarWidth === null) {
      const probe = document.createElement('div');
      probe.style.cssText = 'position: absolute; visibility: hidden; overflow: scroll; width: 100px; height: 100px';
      document.body.append(probe);
      scrollbarWidth = probe.offsetWidth - probe.clientWidth;
      probe.remove();
    }
    return scrollbarWidth;
  }

  // How a picture, target.image in target.frame, is drawn now:
  // {key, cssWidth, view}, view null for its own pixels (enlarged by the
  // browser) or {cols, rows} for the screen's pixels (see worker.js); null
  // while its card is not laid out (in the other mode).
  function planFor(target, factor) {
    const { width, height } = target.image;
    if (target.frame.parentElement.getBoundingClientRect().width === 0) {
      return null;
    }
    const dpr = window.devicePixelRatio || 1;
    let cols;
    if (factor === 'fit') {
      // As wide as the frame's room, never wider than 1x; a picture taller
      // than the frame leaves room for its scroll bar.
      const room = frameRoom(target.frame);
      const fitted = (space) => Math.max(1, Math.min(Math.round(width * dpr), Math.floor(space * dpr + 1e-6)));
      cols = fitted(room);
      const frameStyle = getComputedStyle(target.frame);
      const most = parseFloat(frameStyle.maxHeight) - parseFloat(frameStyle.borderTopWidth) -
                   parseFloat(frameStyle.borderBottomWidth);
      if (height * cols / width / dpr > most) {
        cols = fitted(room - scrollbar());
      }
    } else {
      cols = Math.max(1, Math.round(width * Number(factor) * dpr));
    }
    const cssWidth = cols / dpr;
    const rows = Math.max(1, Math.round(height * cols / width));
    // Enlarged a whole number of times, its own pixels; so too past what a
    // canvas holds, where the browser repeats them unevenly (a rare case: a
    // wide picture at 2x on a screen of 1.25 or 1.5 pixels to a CSS pixel).
    if (cols % width === 0 || cols > maxDrawnWidth || cols * rows > maxDrawnPixels) {
      return { key: 'pixels', cssWidth, view: null };
    }
    return { key: `${cols}x${rows}`, cssWidth, view: { cols, rows } };
  }

  // A canvas drawn as `plan` says.
  function placeCanvas(canvas, plan) {
    canvas.className = plan.view === null ? 'pixels' : 'screen';
    canvas.style.width = `${plan.cssWidth}px`;
  }

  // A frame's child as large as `plan` draws target.image: a canvas, or
  // the blank that stands in for a picture not drawn now.
  function sizeChild(child, target, plan) {
    child.style.width = `${plan.cssWidth}px`;
    if (child.tagName !== 'CANVAS') {
      child.style.height = `${target.image.height * plan.cssWidth / target.image.width}px`;
    }
  }

  // The pictures near the window, within its height of it, are drawn; the
  // canvases of those away from it are let go, the farthest first, once
  // all of them together pass this many pixels (256 MB), and drawn again
  // as they come near. At 1x a picture's canvases take 32 times the bytes
  // of its PBM: so the drawings too stay bounded, however many pictures
  // the page holds.
  const maxKeptDrawn = 2 ** 26;
  const near = (item) => {
    const { top, bottom, width } = item.getBoundingClientRect();
    // A card of the mode not shown has no box: it is drawn once shown.
    return width > 0 && bottom > -window.innerHeight && top < 2 * window.innerHeight;
  };

  // The picture of a frame let go, or not yet drawn: a blank of its size
  // stands in for it.
  function blank(target) {
    const stand = document.createElement('div');
    const plan = planFor(target, factorOf(target));
    if (plan !== null) {
      sizeChild(stand, target, plan);
    }
    target.frame.replaceChildren(stand);
    target.viewKey = '';
    target.drawTurn += 1;
  }

  function trimDrawings() {
    const pixels = (p) => Array.from(p.frame.children).reduce((sum, c) => sum + (c.width || 0) * (c.height || 0), 0);
    const kept = pictures.filter((p) => p.item.dataset.state === 'drawn' && p.viewKey !== '');
    let total = kept.reduce((sum, p) => sum + pixels(p), 0);
    const distance = (p) => {
      const { top, height } = p.item.getBoundingClientRect();
      return Math.abs(top + height / 2 - window.innerHeight / 2);
    };
    for (const p of kept.filter((q) => !near(q.item)).sort((a, b) => distance(b) - distance(a))) {
      if (total <= maxKeptDrawn) {
        return;
      }
      total -= pixels(p);
      blank(p);
    }
  }

  // What is drawn: the pictures shown, and the file made in the other mode.
  const drawnTargets = () => pictures.filter((p) => p.item.dataset.state === 'drawn' && p.pbm !== null)
    .concat(making.shown !== null && !making.shown.frame.hidden ? [making.shown] : []);
  const factorOf = (target) => (target === making.shown ? 'fit' : zoom());

  const redraws = []; // the frames to draw again, in turn
  let redrawing = false;
  let viewsScheduled = false;

  // The list is busy while pictures are converted or drawn again.
  function markBusy() {
    if (working || redrawing) {
      list.setAttribute('aria-busy', 'true');
    } else {
      list.removeAttribute('aria-busy');
    }
  }

  // Checks every frame against the window as it is now, on the next frame
  // (many changes of the window's size come together): the canvases take
  // their new CSS size at once, and a frame whose pixels no longer match
  // the screen's is drawn again.
  function scheduleViews() {
    if (!viewsScheduled) {
      viewsScheduled = true;
      requestAnimationFrame(() => {
        viewsScheduled = false;
        updateViews();
      });
    }
  }

  function updateViews() {
    scrollbarWidth = null;
    for (const target of drawnTargets()) {
      const plan = planFor(target, factorOf(target));
      if (plan === null) {
        continue;
      }
      target.frame.classList.toggle('fit', factorOf(target) === 'fit');
      for (const child of target.frame.children) {
        sizeChild(child, target, plan);
      }
      if (plan.key !== target.viewKey && (target === making.shown || near(target.item)) &&
          !redraws.includes(target)) {
        redraws.push(target);
      }
    }
    redrawViews();
  }

  // Draws the frames in `redraws` again, one at a time, each as its plan
  // says when its turn comes.
  async function redrawViews() {
    if (redrawing || redraws.length === 0) {
      return;
    }
    redrawing = true;
    markBusy();
    while (redraws.length > 0) {
      const target = redraws.shift();
      const away = target !== making.shown && !near(target.item);
      const plan = target.removed || target.pbm === null || away ? null : planFor(target, factorOf(target));
      if (plan === null || plan.key === target.viewKey) {
        continue;
      }
      const turn = ++target.drawTurn;
      const stale = () => turn !== target.drawTurn || target.removed;
      const copy = target.pbm.slice();
      const answer = await ask({ kind: 'draw', pbm: copy, tilePixels, view: plan.view }, [copy.buffer]);
      const tiles = answer.tiles || [];
      if (stale()) {
        tiles.forEach((bitmap) => bitmap.close()); // another drawing has taken its place
      } else if (answer.tiles === undefined) {
        target.viewKey = plan.key; // it could not be drawn so: the frame keeps what it shows, scaled
      } else if (await showTiles(target.frame, tiles, stale, (canvas) => placeCanvas(canvas, plan))) {
        target.viewKey = plan.key;
        trimDrawings();
      }
    }
    redrawing = false;
    markBusy();
    scheduleViews(); // the window may have changed meanwhile
  }

  // The frames are checked when the window's size, the pictures' room or
  // the screen's pixels (the browser's zoom, another screen) change, and
  // as cards come near the window.
  window.addEventListener('resize', scheduleViews);
  const nearby = new IntersectionObserver(scheduleViews, { rootMargin: '100% 0px' });
  const widths = new WeakMap();
  const resized = new ResizeObserver((entries) => {
    let changed = false;
    for (const { target, contentRect } of entries) {
      changed = changed || widths.get(target) !== contentRect.width;
      widths.set(target, contentRect.width);
    }
    if (changed) {
      scheduleViews();
    }
  });
  function watchResolution() {
    matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`).addEventListener('change', () => {
      scheduleViews();
      watchResolution();
    }, { once: true });
  }
  watchResolution();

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

  // The bytes of converted pictures that the page keeps, which the output
  // limit bounds, but for those of `except`: the PBM of every picture
  // converted with the options now chosen (one converted with others is
  // about to be replaced).
  const heldBytes = (except) => pictures.reduce((sum, p) => sum + (p !== except && current(p) ? p.pbm.length : 0), 0);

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
      save(format === 'png' ? await pngFile(picture.pbm, picture.image, picture.double)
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
          ? new Uint8Array(await (await pngFile(picture.pbm, picture.image, picture.double)).arrayBuffer())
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
      pbm: null, image: null, double: false, optionsVersion: -1, removed: false, viewKey: '', drawTurn: 0, ...fields,
    };
    picture.item = newItem(picture.name);
    picture.frame = picture.item.querySelector('.frame');
    nearby.observe(picture.item);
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

  // What a card says of a picture left out by the output limit, in
  // tessly-disk -c's words where they apply: the one that did not fit, and
  // each one after it.
  const notKept = (bytes, left) => `Not kept: its ${bytes} bytes would pass the output limit of ` +
    `${limits.maxOutput} bytes (${left} left; removing pictures makes room)`;
  const notConverted = () => `Not converted: the output limit of ${limits.maxOutput} bytes was reached ` +
    '(removing pictures makes room)';

  // A picture that the page keeps nothing of.
  function dropImage(picture) {
    picture.pbm = null;
    picture.image = null;
    picture.viewKey = '';
    picture.drawTurn += 1;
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
    if (budgetSpent && limits.maxOutput > 0) {
      dropImage(picture);
      settle(picture, 'left', notConverted(), 'error');
      return;
    }
    // A picture too large to draw says so before it is converted; one that
    // is drawn comes back drawn for its frame as it is now.
    const size = headerSize(picture.bytes, options.double);
    setFacts(picture, size);
    if (size !== null && !drawable(size)) {
      setMessage(picture, `${tooLarge(size)} Converting…`, 'note');
    }
    const plan = size === null || !drawable(size) || !near(picture.item) ? null
      : planFor({ frame: picture.frame, image: size }, zoom()) || { key: 'pixels', cssWidth: size.width, view: null };
    const drawTurn = ++picture.drawTurn;
    const result = await convertBytes(picture.bytes, { ...options, maxPixels: limits.maxPixels },
                                      plan === null ? 0 : tilePixels, plan === null ? null : plan.view);
    const tiles = result.tiles || [];
    if (stale()) {
      tiles.forEach((bitmap) => bitmap.close());
      return; // it is waiting again, or gone
    }
    picture.optionsVersion = turn;
    if (result.pbm !== undefined && limits.maxOutput > 0) {
      const left = Math.max(0, limits.maxOutput - heldBytes(picture));
      if (result.pbm.length > left) {
        tiles.forEach((bitmap) => bitmap.close());
        dropImage(picture);
        budgetSpent = true;
        settle(picture, 'over', notKept(result.pbm.length, left), 'error');
        return;
      }
    }
    picture.pbm = result.pbm || null;
    picture.image = result.image || null;
    picture.double = options.double;
    picture.viewKey = '';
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
      picture.frame.classList.toggle('fit', zoom() === 'fit');
      if (plan === null) {
        // Away from the window: drawn as it comes near.
        blank(picture);
        settle(picture, 'drawn', '');
        return;
      }
      try {
        if (await showTiles(picture.frame, tiles, () => stale() || drawTurn !== picture.drawTurn,
                            (canvas) => placeCanvas(canvas, plan))) {
          picture.viewKey = plan.key;
          settle(picture, 'drawn', '');
          trimDrawings();
          scheduleViews(); // its frame may have changed meanwhile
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
    const left = count('over') + count('left');
    if (left > 0) {
      parts.push(`${left} left out at the output limit of ${limits.maxOutput} bytes (removing pictures makes room)`);
    }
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
    markBusy();
    let done = 0;
    while (waiting.length > 0) {
      const picture = waiting.shift();
      done += 1;
      say(`Converting file ${done} of ${done + waiting.length}…`);
      try {
        await show(picture);
      } catch (error) {
        dropImage(picture);
        settle(picture, 'refused', `The page could not show this file: ${error.message}`, 'error');
      }
    }
    working = false;
    markBusy();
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

  // Every picture converted again, in the order of the list: the options
  // or the limits have changed.
  function convertAllAgain() {
    optionsVersion += 1;
    budgetSpent = false;
    waiting.length = 0;
    pictures.forEach(enqueue);
  }

  // Room was made under the output limit: the pictures left out are
  // converted again, in the order of the list, before any added later.
  function makeRoom() {
    const left = pictures.filter((p) => ['over', 'left'].includes(p.item.dataset.state));
    if (!budgetSpent || left.length === 0) {
      return;
    }
    budgetSpent = false;
    left.forEach(enqueue);
    const order = new Map(pictures.map((p, i) => [p, i]));
    waiting.sort((a, b) => order.get(a) - order.get(b));
  }

  function updateEmpty() {
    $('empty').hidden = pictures.length > 0;
    $('batch').hidden = pictures.length === 0;
  }

  // Removes an entry; a disc image's pictures go with it.
  function remove(picture) {
    const at = pictures.indexOf(picture);
    const gone = picture.kind === 'disk' ? pictures.filter((p) => p === picture || p.disk === picture) : [picture];
    const freed = gone.some(current);
    for (const p of gone) {
      p.removed = true;
      pictures.splice(pictures.indexOf(p), 1);
      if (waiting.includes(p)) {
        waiting.splice(waiting.indexOf(p), 1);
      }
      nearby.unobserve(p.item);
      p.item.remove();
    }
    updateEmpty();
    // The focus goes to the next card's Remove, else the one before.
    const next = pictures[at] || pictures[at - 1];
    (next ? next.item.querySelector('.remove') : $('choose')).focus();
    if (freed) {
      makeRoom();
    }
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
    budgetSpent = false;
    nearby.disconnect();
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
    $(id).addEventListener('change', convertAllAgain);
  }
  for (const radio of document.querySelectorAll('input[name="zoom"]')) {
    radio.addEventListener('change', updateViews);
  }

  // The second mode: an MDA file made of a picture.

  const making = {
    source: null, // the picture chosen: {blob, name}
    decoded: null, // its pixels: {source, rgba, w, h}
    made: null, // the file made: {mda, name}
    shown: null, // and as tessly -d shows it: {frame, pbm, image, viewKey, drawTurn, removed}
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

  // The options chosen, as window.tessly.encode takes them. Fitted to the
  // PCW screen, the picture's square pixels fit within 720 x 512 and are
  // squashed to 720 x 256; without Squash its pixels are taken as the
  // PCW's own, and fit within 720 x 256.
  function makeOptions() {
    const squash = $('make-squash').checked;
    const screen = document.querySelector('input[name="make-size"]:checked').value === 'screen';
    return {
      dither: $('make-dither').value, threshold: Number($('make-threshold').value), light: $('make-light').value,
      brightness: Number($('make-brightness').value), contrast: Number($('make-contrast').value),
      fit: screen ? { width: 720, height: squash ? 512 : 256 } : null, maxPixels: limits.maxPixels, squash,
      invert: $('make-invert').checked, byteRuns: $('make-byte-runs').checked,
    };
  }

  function setMade(facts, message, kind) {
    $('made-facts').textContent = facts;
    $('made-message').hidden = message === '';
    $('made-message').textContent = message;
    $('made-message').className = `message ${kind || ''}`;
  }

  // The file made is no longer shown (or there is none).
  function hideMade() {
    if (making.shown !== null) {
      making.shown.removed = true;
      making.shown = null;
    }
    $('made-frame').hidden = true;
    $('made-frame').replaceChildren();
  }

  // Makes the file once with the options now chosen, decoding the picture
  // first when it changed; gives up as soon as the options change again.
  async function makeOnce() {
    const source = making.source;
    const stale = () => making.again || making.source !== source;
    if (making.decoded === null || making.decoded.source !== source) {
      making.decoded = null;
      const decoded = await ask({ kind: 'decode', blob: source.blob, maxPixels: limits.maxPixels });
      if (making.source !== source) {
        return;
      }
      if (decoded.error !== undefined) {
        making.made = null;
        hideMade();
        setMade('', decoded.error, 'error');
        $('own-size').textContent = 'Its own';
        say(`${source.name}: ${decoded.error}`, 'make');
        return;
      }
      making.decoded = { source, rgba: decoded.rgba, w: decoded.width, h: decoded.height };
      $('own-size').textContent = `Its own (${number(decoded.width)} × ${number(decoded.height)})`;
      if (stale()) {
        return;
      }
    }
    const { rgba, w, h } = making.decoded;
    const answer = await encodeBytes(rgba, w, h, makeOptions(), true);
    if (stale()) {
      return;
    }
    const name = mdaName(source.name);
    if (answer.mda === undefined) {
      making.made = null;
      hideMade();
      setMade('', `tessly-encode: ${answer.error}`, 'error');
      say(`${name} could not be made: ${answer.error}`, 'make');
      return;
    }
    making.made = { mda: answer.mda, name };
    $('make-save').textContent = `Save ${name}`;
    $('make-save').disabled = false;
    $('make-put').setAttribute('aria-label', `Put ${name} on the disc`);
    $('make-put').disabled = false;
    // The file's picture, as tessly -d shows it.
    const shown = headerSize(answer.mda, true);
    const facts = `${number(answer.mda.length)} bytes · ${number(shown.width)} × ${number(shown.rows)} pixels, ` +
                  'shown with the PCW\'s tall pixels';
    const cannotShow = (reason) => {
      hideMade();
      setMade(facts, `${reason}; Save keeps all of it.`, 'note');
    };
    if (answer.previewError !== undefined) {
      cannotShow(`This file could not be shown here (tessly: ${answer.previewError})`);
    } else if (!drawable(shown) || shown.height === 0) {
      cannotShow(`Too large to show here (${number(shown.width)} × ${number(shown.height)} pixels)`);
    } else {
      // The file shown before stays until the new one takes its place.
      const frame = $('made-frame');
      if (making.shown !== null) {
        making.shown.removed = true;
        making.shown = null;
      }
      const target = { frame, pbm: answer.preview, image: answer.image, viewKey: '', drawTurn: 0, removed: false };
      const plan = planFor(target, 'fit') || { key: 'pixels', cssWidth: shown.width, view: null };
      const copy = target.pbm.slice();
      const drawn = await ask({ kind: 'draw', pbm: copy, tilePixels, view: plan.view }, [copy.buffer]);
      const tiles = drawn.tiles || [];
      if (stale()) {
        tiles.forEach((bitmap) => bitmap.close());
        return;
      }
      if (drawn.tiles === undefined) {
        cannotShow(`This file could not be shown here (${drawn.drawError || drawn.error})`);
      } else {
        setMade(facts, '');
        frame.setAttribute('aria-label', `${name} as the PCW shows it`);
        if (!await showTiles(frame, tiles, stale, (canvas) => placeCanvas(canvas, plan))) {
          return;
        }
        target.viewKey = plan.key;
        making.shown = target; // drawn again as the window changes
        scheduleViews();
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
  // The sliders' values shown beside them; the threshold goes with its
  // method, the light model with the others (the threshold compares the
  // encoded grey).
  function slidersShown() {
    const threshold = $('make-dither').value === 'threshold';
    $('make-threshold').disabled = !threshold;
    $('make-light').disabled = threshold;
    for (const [id, unit] of [['make-threshold', ' %'], ['make-brightness', ''], ['make-contrast', '']]) {
      const text = `${$(id).value}${unit}`;
      $(`${id}-value`).textContent = text;
      $(id).setAttribute('aria-valuetext', text);
    }
  }
  $('make-dither').addEventListener('change', () => {
    slidersShown();
    remake();
  });
  for (const id of ['make-threshold', 'make-brightness', 'make-contrast']) {
    $(id).addEventListener('input', () => {
      slidersShown();
      remake();
    });
  }
  for (const id of ['make-squash', 'make-invert', 'make-byte-runs', 'make-light']) {
    $(id).addEventListener('change', remake);
  }
  for (const radio of document.querySelectorAll('input[name="make-size"]')) {
    radio.addEventListener('change', remake);
  }
  slidersShown();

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
    updateViews(); // the frames of the mode shown, laid out again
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

  resized.observe(list);
  resized.observe($('made'));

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
