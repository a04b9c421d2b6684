// The page's worker: tessly's C++ code (createTesslyModule, from
// web/entry.cpp, just above in the same script) away from the page's own
// thread, so that long work never freezes the page; it also turns pictures
// into the bitmaps the page shows, at the screen's pixels, and decodes the
// pictures that the page makes MDA files from. The page sends it one
// request at a time and waits for the answer:
//   {kind: 'convert', bytes, options: {ascii, double, invert, maxPixels},
//    tilePixels, view}
//     -> {pbm, memory, image, tiles or drawError} or {error, memory}
//   {kind: 'draw', pbm, tilePixels, view} -> {tiles or drawError, memory}
//   {kind: 'disk', bytes, namedAsImage}
//     -> {files, memory}, {notImage: true, memory} or {error, memory}
//   {kind: 'decode', blob, maxPixels}
//     -> {rgba, width, height, memory} or {error, memory}
//   {kind: 'encode', rgba, width, height, options: {byteRuns, squash,
//     invert, dither, threshold, light, brightness, contrast, fit,
//     maxPixels}, preview}
//     -> {mda, memory, and with preview: preview and image, or
//        previewError} or {error, memory}
//   {kind: 'memory'} -> {memory, inUse, diskMaxBytes, batchMaxPixels}
//   {kind: 'disc', action: 'new', format}  (180 or 720)
//   {kind: 'disc', action: 'take', disc}
//   {kind: 'disc', action: 'put', disc, file, name, replace, clock: {year,
//     month, day, hour, minute}}
//   {kind: 'disc', action: 'remove', disc, index}
//     -> {disc (the new image, after a change), room, files, memory} or
//        {error, refusal: 'taken', 'name' or 'refused', memory}
// memory is the size of the module's memory in bytes, inUse the bytes its
// allocator has handed out. maxPixels is a pixel limit, 0 for none. A raw
// PBM's image is its {width, height, offset}, and tiles, with tilePixels,
// the picture drawn as bitmaps of whole rows of about that many pixels each
// (none without): with `view` null at its own pixels, else as view.cols x
// view.rows pixels of the screen, each the average in light of what it
// covers (entry.cpp: tessly_reduce). A preview is the PBM of the file
// made, as tessly -d shows it. A disc's files are {user, listed, shown,
// size, picture, png, pbm, problem}, and a picture's also its bytes or,
// when they cannot be read, readError; decode's rgba is the picture's
// pixels at its own size, as a canvas holds them. The disc tray's disc is
// the page's, sent with every request: room is what is left on it ("121K
// and 58 directory entries free"), files its files, {user, name, size,
// readOnly}.
'use strict';

let tessly = null;
const started = createTesslyModule().then((module) => {
  tessly = module;
});

// The bytes at tessly_output, copied out.
function output() {
  const at = tessly._tessly_output();
  return tessly.HEAPU8.slice(at, at + tessly._tessly_output_size());
}

const message = () => tessly.UTF8ToString(tessly._tessly_message());

// Runs call(at) with the bytes copied into the module at `at`, and returns
// what it returns; {error} when the module has no room for them.
function withBytes(bytes, call, noRoom) {
  const at = tessly._malloc(Math.max(bytes.length, 1));
  if (at === 0) {
    return { error: noRoom };
  }
  try {
    tessly.HEAPU8.set(bytes, at);
    return call(at);
  } finally {
    tessly._free(at);
    tessly._tessly_release();
  }
}

// The pixel limit asked for, or the one that tessly-disk -c has by default.
const pixelLimit = (maxPixels) => (maxPixels === undefined ? tessly._tessly_batch_max_pixels() : maxPixels);

function convert(bytes, options) {
  return withBytes(bytes, (at) => {
    const status = tessly._tessly_convert(at, bytes.length, options.ascii ? 1 : 0, options.double ? 1 : 0,
                                          options.invert ? 1 : 0, pixelLimit(options.maxPixels));
    return status === 0 ? { pbm: output() } : { error: message() };
  }, 'Not enough memory for conversion.');
}

// The dithering methods and the light models, in the order of
// encoder/dither.h's and encoder/light.h's numbers.
const ditherMethods = ['floyd-steinberg', 'atkinson', 'ordered', 'threshold'];
const lightModels = ['linear', 'gamma'];

function encode(rgba, width, height, options) {
  const fit = options.fit || { width: 0, height: 0 };
  return withBytes(rgba, (at) => {
    const status = tessly._tessly_encode(at, width, height, options.byteRuns ? 1 : 0, options.squash ? 1 : 0,
                                         options.invert ? 1 : 0, ditherMethods.indexOf(options.dither),
                                         options.threshold, lightModels.indexOf(options.light || 'linear'),
                                         options.brightness || 0, options.contrast || 0, fit.width, fit.height,
                                         pixelLimit(options.maxPixels));
    return status === 0 ? { mda: output() } : { error: message() };
  }, 'Not enough memory for encoding.');
}

// The disc's files, each picture's bytes read.
function disk(bytes, namedAsImage) {
  return withBytes(bytes, (at) => {
    const status = tessly._tessly_disk_open(at, bytes.length, namedAsImage ? 1 : 0);
    if (status === 1) {
      return { notImage: true };
    }
    if (status !== 0) {
      return { error: message() };
    }
    try {
      const lines = new TextDecoder('latin1').decode(output()).split('\n').slice(0, -1);
      const files = lines.map((line) => {
        const [user, listed, shown, size, picture, png, pbm, problem] = line.split('\t');
        return { user: Number(user), listed, shown, size: Number(size), picture: picture === '1', png, pbm, problem };
      });
      files.forEach((file, index) => {
        if (file.picture) {
          if (tessly._tessly_disk_read(index) === 0) {
            file.bytes = output();
          } else {
            file.readError = message();
          }
          tessly._tessly_release();
        }
      });
      return { files };
    } finally {
      tessly._tessly_disk_close();
    }
  }, 'Not enough memory for the disc image.');
}

// The disc tray's requests: the disc writer's answer, with the disc's
// listing after a success.
function disc(request) {
  const answer = (status, refusals) => {
    if (status !== 0) {
      return { error: message(), refusal: refusals[-status] || 'refused' };
    }
    const [room, ...lines] = tessly.UTF8ToString(tessly._tessly_disc_listing()).split('\n').slice(0, -1);
    const files = lines.map((line) => {
      const [user, name, size, readOnly] = line.split('\t');
      return { user: Number(user), name, size: Number(size), readOnly: readOnly === '1' };
    });
    return { room, files };
  };
  const changed = (status, refusals = {}) => {
    const result = answer(status, refusals);
    if (status === 0) {
      result.disc = output();
    }
    tessly._tessly_release();
    return result;
  };
  const noRoom = 'Not enough memory for the disc image.';
  const { action, disc: image } = request;
  if (action === 'new') {
    return changed(tessly._tessly_disc_new(request.format));
  }
  if (action === 'take') {
    return withBytes(image, (at) => answer(tessly._tessly_disc_take(at, image.length), {}), noRoom);
  }
  if (action === 'remove') {
    return withBytes(image, (at) => changed(tessly._tessly_disc_remove(at, image.length, request.index)), noRoom);
  }
  // A file larger than the whole image cannot fit: its bytes stay here.
  const { file, name, replace, clock } = request;
  const sent = file.length > image.length ? new Uint8Array(0) : file;
  // A NUL would end the name early: as U+FFFD it is refused, as any
  // character outside ASCII is.
  const nameBytes = new TextEncoder().encode(`${name.replace(/\0/g, '\ufffd')}\0`);
  return withBytes(image, (at) => withBytes(sent, (fileAt) => withBytes(nameBytes, (nameAt) => changed(
    tessly._tessly_disc_put(at, image.length, sent === file ? fileAt : 0, file.length, nameAt, replace ? 1 : 0,
                            clock.year, clock.month, clock.day, clock.hour, clock.minute),
    { 2: 'taken', 3: 'name' }), noRoom), noRoom), noRoom);
}

// A raw PBM's header: width, height and where the pixels start.
function pbmHeader(pbm) {
  const text = new TextDecoder('ascii').decode(pbm.subarray(0, 40));
  const match = /^P4\n(\d+) (\d+)\n/.exec(text);
  return { width: Number(match[1]), height: Number(match[2]), offset: match[0].length };
}

// Eight pixels for each byte value, as RGBA words (0xAABBGGRR in memory):
// a set bit black.
const eightPixels = (() => {
  const table = new Uint32Array(256 * 8);
  for (let b = 0; b < 256; b++) {
    for (let k = 0; k < 8; k++) {
      table[8 * b + k] = b & (0x80 >> k) ? 0xff000000 : 0xffffffff;
    }
  }
  return table;
})();

// The rows of a raw PBM as bitmaps of whole rows, about tilePixels each.
async function tiles(pbm, { width, height, offset }, tilePixels) {
  const rowBytes = (width + 7) >> 3;
  const tileRows = Math.max(1, Math.floor(tilePixels / width));
  const bitmaps = [];
  for (let top = 0; top < height; top += tileRows) {
    const rows = Math.min(tileRows, height - top);
    const pixels = new Uint32Array(width * rows);
    for (let y = 0; y < rows; y++) {
      const row = offset + (top + y) * rowBytes;
      const at = y * width;
      for (let x = 0; x < width; x++) {
        pixels[at + x] = eightPixels[8 * pbm[row + (x >> 3)] + (x & 7)];
      }
    }
    bitmaps.push(await createImageBitmap(new ImageData(new Uint8ClampedArray(pixels.buffer), width, rows)));
  }
  return bitmaps;
}

// The greys of a picture drawn at the screen's pixels (view.cols x
// view.rows, 8-bit sRGB), made by the C++ reduction from the PBM's pixels.
function reduce(pbm, { width, height, offset }, view) {
  return withBytes(pbm.subarray(offset), (at) => {
    const status = tessly._tessly_reduce(at, width, height, view.cols, view.rows);
    if (status !== 0) {
      throw new Error(message());
    }
    return output();
  }, 'Not enough memory to draw the picture.');
}

// Greys as bitmaps of whole rows, about tilePixels each.
async function greyTiles(grey, cols, rows, tilePixels) {
  const tileRows = Math.max(1, Math.floor(tilePixels / cols));
  const bitmaps = [];
  for (let top = 0; top < rows; top += tileRows) {
    const n = Math.min(tileRows, rows - top);
    const pixels = new Uint32Array(cols * n);
    const from = top * cols;
    for (let i = 0; i < pixels.length; i++) {
      pixels[i] = 0xff000000 | (grey[from + i] * 0x010101);
    }
    bitmaps.push(await createImageBitmap(new ImageData(new Uint8ClampedArray(pixels.buffer), cols, n)));
  }
  return bitmaps;
}

// A raw PBM's image and, with tilePixels, its tiles drawn as `view` says
// (or why they could not be made) into the answer.
async function addTiles(answer, pbm, tilePixels, view) {
  answer.image = pbmHeader(pbm);
  try {
    if (!tilePixels || answer.image.height === 0) {
      answer.tiles = [];
    } else if (view) {
      const grey = reduce(pbm, answer.image, view);
      if (grey.error !== undefined) {
        throw new Error(grey.error);
      }
      answer.tiles = await greyTiles(grey, view.cols, view.rows, tilePixels);
    } else {
      answer.tiles = await tiles(pbm, answer.image, tilePixels);
    }
  } catch (error) {
    answer.drawError = error.message;
  }
}

// The picture in `blob` (PNG, JPEG, GIF, WebP: whatever the browser
// decodes) at its own size, its samples as they are stored: no colour
// conversion, no premultiplied alpha, no resampling; turned as its EXIF
// orientation says, as viewers show it. A picture of more than maxPixels
// pixels (0 for none) is refused in TESSLY_MAX_PIXELS's words before its
// pixels are read out.
async function decode(blob, maxPixels) {
  // A PCW file given to make a picture of belongs in the other mode.
  let head;
  try {
    head = new Uint8Array(await blob.slice(0, 34).arrayBuffer());
  } catch (error) {
    return { error: `This picture could not be read: ${error.message || error.name}` };
  }
  const text = String.fromCharCode(...head);
  if (text.startsWith('.MDA') || text.startsWith('.MDP')) {
    return { error: 'This is an MDA file already: open it in "Show pictures".' };
  }
  if (text.startsWith('MV - CPC') || text.startsWith('EXTENDED CPC DSK File')) {
    return { error: 'This is a PCW disk image: open it in "Show pictures" to see its pictures.' };
  }
  let bitmap;
  try {
    bitmap = await createImageBitmap(blob, {
      colorSpaceConversion: 'none', premultiplyAlpha: 'none', imageOrientation: 'from-image',
    });
  } catch (error) {
    return { error: `This picture could not be read: ${error.message || error.name}` };
  }
  try {
    const { width, height } = bitmap;
    const limit = pixelLimit(maxPixels);
    if (limit > 0 && width * height > limit) {
      return { error: `Picture too large: ${width} x ${height} pixels, more than the limit of ${limit} pixels` };
    }
    // A canvas of the picture's own size: drawn 1:1, nothing is resampled,
    // and opaque pixels (and transparent ones, white either way) come out
    // as they were stored.
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    if (context === null) {
      return { error: `The browser gave no canvas of ${width} × ${height} pixels for this picture.` };
    }
    context.drawImage(bitmap, 0, 0);
    const rgba = context.getImageData(0, 0, width, height).data;
    return { rgba, width, height };
  } catch (error) {
    return { error: `This picture could not be read out: ${error.message || error.name}` };
  } finally {
    bitmap.close();
  }
}

async function answer(request) {
  const { kind } = request;
  if (kind === 'convert') {
    let result;
    try {
      result = convert(request.bytes, request.options);
    } catch (error) {
      // JavaScript's own refusal, such as no room for the copy of the image.
      result = { error: `The conversion failed: ${error.message}` };
    }
    if (result.pbm && !request.options.ascii) {
      await addTiles(result, result.pbm, request.tilePixels, request.view);
    }
    return result;
  }
  if (kind === 'draw') {
    const result = {};
    await addTiles(result, request.pbm, request.tilePixels, request.view);
    return result;
  }
  if (kind === 'disk') {
    try {
      return disk(request.bytes, request.namedAsImage);
    } catch (error) {
      return { error: `The disc image could not be read: ${error.message}` };
    }
  }
  if (kind === 'decode') {
    return decode(request.blob, request.maxPixels);
  }
  if (kind === 'encode') {
    let result;
    try {
      result = encode(request.rgba, request.width, request.height, request.options);
    } catch (error) {
      result = { error: `The encoding failed: ${error.message}` };
    }
    // The preview: the file made, as tessly -d shows it.
    if (result.mda && request.preview) {
      let shown;
      try {
        shown = convert(result.mda, { double: true });
      } catch (error) {
        shown = { error: error.message };
      }
      if (shown.pbm) {
        result.preview = shown.pbm;
        result.image = pbmHeader(shown.pbm);
      } else {
        result.previewError = shown.error;
      }
    }
    return result;
  }
  if (kind === 'disc') {
    try {
      return disc(request);
    } catch (error) {
      return { error: `The disc could not be changed: ${error.message}`, refusal: 'refused' };
    }
  }
  return {
    inUse: tessly._tessly_heap_in_use(), diskMaxBytes: tessly._tessly_disk_max_bytes(),
    batchMaxPixels: tessly._tessly_batch_max_pixels(),
  };
}

// What an answer hands over rather than copies.
function transferable(result) {
  return [result.pbm, result.mda, result.rgba, result.preview, result.disc].filter(Boolean)
    .map((bytes) => bytes.buffer)
    .concat(result.tiles || [], (result.files || []).filter((f) => f.bytes).map((f) => f.bytes.buffer));
}

// Every request gets an answer, whatever fails on the way: the page waits
// for one before it sends the next.
self.onmessage = async (event) => {
  try {
    await started;
  } catch (error) {
    self.postMessage({ error: `The converter could not start: ${error}` });
    return;
  }
  let result;
  try {
    result = await answer(event.data);
  } catch (error) {
    result = { error: `The page's worker failed: ${(error && error.message) || error}` };
  }
  result.memory = tessly.HEAPU8.buffer.byteLength;
  try {
    self.postMessage(result, transferable(result));
  } catch (error) {
    self.postMessage({ error: `The page's worker could not answer: ${error.message}`, memory: result.memory });
  }
};
