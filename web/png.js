// PNG files of the pictures, written from tessly's raw PBM bytes as
// tessly-png writes them: 1-bit greyscale, the same pixels, compressed with
// the browser's CompressionStream (zip.js's compress).
//   pngFile(pbm, image, double) -> a Blob
'use strict';

const tesslyPng = (() => {
  const { crc32, compress } = tesslyZip;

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

  // The picture of a raw PBM (its image {width, height, offset}) with at
  // least one row as a PNG: 1-bit greyscale, the same pixels. Without
  // double height the PCW's pixels are twice as tall as wide, and a pHYs
  // chunk right after IHDR says so (twice as many pixels a unit across as
  // down, the unit unknown), as tessly-png writes it; with double height
  // they are square, and there is none.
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

  return { pngFile };
})();
