// The page's worker: the converter (createTesslyModule, from
// web/entry.cpp, just above in the same script) away from the page's own
// thread, so that a long conversion never freezes the page; it also turns
// the picture into the bitmaps the page shows. The page sends it one
// request at a time and waits for the answer:
//   {kind: 'convert', bytes, options: {ascii, double, invert}, tilePixels}
//     -> {pbm, memory, image, tiles or drawError} or {error, memory}
//   {kind: 'memory'} -> {memory, inUse}
// memory is the size of the module's memory in bytes, inUse the bytes its
// allocator has handed out. A raw PBM's image is its {width, height,
// offset}, and tiles, with tilePixels, its rows as ImageBitmaps of about
// that many pixels each (none without).
'use strict';

let tessly = null;
const started = createTesslyModule().then((module) => {
  tessly = module;
});

function convert(bytes, options) {
  const at = tessly._malloc(Math.max(bytes.length, 1));
  if (at === 0) {
    return { error: 'Not enough memory for conversion.' };
  }
  try {
    tessly.HEAPU8.set(bytes, at);
    const status = tessly._tessly_convert(at, bytes.length, options.ascii ? 1 : 0, options.double ? 1 : 0,
                                          options.invert ? 1 : 0);
    if (status !== 0) {
      return { error: tessly.UTF8ToString(tessly._tessly_message()) };
    }
    const out = tessly._tessly_output();
    return { pbm: tessly.HEAPU8.slice(out, out + tessly._tessly_output_size()) };
  } finally {
    tessly._free(at);
    tessly._tessly_release();
  }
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

self.onmessage = async (event) => {
  const { kind, bytes, options, tilePixels } = event.data;
  try {
    await started;
  } catch (error) {
    self.postMessage({ error: `The converter could not start: ${error}` });
    return;
  }
  if (kind === 'convert') {
    let answer;
    try {
      answer = convert(bytes, options);
    } catch (error) {
      // JavaScript's own refusal, such as no room for the copy of the image.
      answer = { error: `The conversion failed: ${error.message}` };
    }
    answer.memory = tessly.HEAPU8.buffer.byteLength;
    if (answer.pbm && !options.ascii) {
      answer.image = pbmHeader(answer.pbm);
      try {
        answer.tiles = tilePixels ? await tiles(answer.pbm, answer.image, tilePixels) : [];
      } catch (error) {
        answer.drawError = error.message;
      }
    }
    self.postMessage(answer, answer.pbm ? [answer.pbm.buffer, ...(answer.tiles || [])] : []);
  } else {
    self.postMessage({ memory: tessly.HEAPU8.buffer.byteLength, inUse: tessly._tessly_heap_in_use() });
  }
};
